#include "ui/ChartFeed.h"

namespace trelvash {

void TChartFeed::SetStride(std::int32_t stride) {
  stride = stride < 1 ? 1 : stride;
  if (stride == stride_) return;
  stride_ = stride;
  ResetChart();
}

void TChartFeed::PlotMarked(std::int32_t markedCount) {
  if (stride_ > 1 && world_.stepCount % stride_ != 0) return;
  // A reset every kChartResetSteps plotted steps keeps the chart within its 1000 items.
  if (world_.stepCount % (static_cast<std::int64_t>(kChartResetSteps) * stride_) == 0) {
    ResetChart();
  }
  const double count = markedCount;
  if (count + kChartHeadroom > chart_.Scale1Y().RangeHigh()) {
    chart_.Scale1Y().SetRangeHigh(count + kChartRangeStep);
  }
  chart_.SelectLayer(1);
  chart_.DataColor(Qt::red);
  const double step = world_.stepCount;
  chart_.AddLine(step - stride_, lastPlotted, step, count);
  lastPlotted = count;
}

void TChartFeed::ResetChart() {
  chart_.ClearData();
  chart_.MovePen(0, 0);
  chart_.Scale1Y().SetRangeLow(0);
  chart_.Scale1Y().SetRangeHigh(kChartRangeStep);
  const double step = world_.stepCount;
  chart_.Scale1X().SetRangeLow(step);
  chart_.Scale1X().SetRangeHigh(step + kChartStepsShown * stride_);
}

}  // namespace trelvash
