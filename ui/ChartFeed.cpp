#include "ui/ChartFeed.h"

namespace trelvash {

void TChartFeed::PlotMarked(std::int32_t markedCount) {
  // A reset every kChartResetSteps steps keeps the chart within its 1000 items.
  if (world_.stepCount % kChartResetSteps == 0) ResetChart();
  const double count = markedCount;
  if (count + kChartHeadroom > chart_.Scale1Y().RangeHigh()) {
    chart_.Scale1Y().SetRangeHigh(count + kChartRangeStep);
  }
  chart_.SelectLayer(1);
  chart_.DataColor(Qt::red);
  const double step = world_.stepCount;
  chart_.AddLine(step - 1, lastPlotted, step, count);
  lastPlotted = count;
}

void TChartFeed::ResetChart() {
  chart_.ClearData();
  chart_.MovePen(0, 0);
  chart_.Scale1Y().SetRangeLow(0);
  chart_.Scale1Y().SetRangeHigh(kChartRangeStep);
  const double step = world_.stepCount;
  chart_.Scale1X().SetRangeLow(step);
  chart_.Scale1X().SetRangeHigh(step + kChartStepsShown);
}

}  // namespace trelvash
