/*
 * Draws the marked-cell counts as joined chart segments. While the world runs, PlotMarked drops
 * steps off the stride, empties the chart where a page begins and hands the count to PlotAt;
 * Replot rebuilds the current page from stored counts through the same PlotAt. Both chain segments
 * through lastPlotted, so steps must come in ascending order.
 */
#include "ui/ChartFeed.h"

namespace trelvash {

void TChartFeed::SetStride(std::int32_t stride) {
  stride = stride < 1 ? 1 : stride;
  if (stride == stride_) return;
  stride_ = stride;
  ResetChart();
}

void TChartFeed::PlotMarked(std::int32_t markedCount) {
  if (stride_ > 1 && world_->stepCount % stride_ != 0) return;
  // A reset every kChartResetSteps plotted steps keeps the chart within its 1000 items.
  if (world_->stepCount % (static_cast<std::int64_t>(kChartResetSteps) * stride_) == 0) {
    ResetChart();
  }
  // ResetChart leaves lastPlotted alone, so a new page's first segment still starts from the
  // previous page's last count.
  PlotAt(world_->stepCount, markedCount);
}

void TChartFeed::PlotAt(double step, double count) {
  if (count + kChartHeadroom > chart_.Scale1Y().RangeHigh()) {
    chart_.Scale1Y().SetRangeHigh(count + kChartRangeStep);
  }
  chart_.SelectLayer(1);
  chart_.DataColor(Qt::red);
  chart_.AddLine(step - stride_, lastPlotted, step, count);
  lastPlotted = count;
}

void TChartFeed::ResetChart() {
  ResetChartAt(world_->stepCount);
}

void TChartFeed::ResetChartAt(double step) {
  chart_.ClearData();
  chart_.MovePen(0, 0);
  chart_.Scale1Y().SetRangeLow(0);
  chart_.Scale1Y().SetRangeHigh(kChartRangeStep);
  chart_.Scale1X().SetRangeLow(step);
  chart_.Scale1X().SetRangeHigh(step + kChartStepsShown * stride_);
}

void TChartFeed::Replot(const session::TStepCounts& counts) {
  const std::int64_t steps = counts.Steps();
  lastPlotted = 0;
  if (steps == 0) {
    ResetChartAt(0);
    return;
  }
  // The steps plotted are the multiples of the stride; the latest reset was at the latest
  // multiple of a page among them.
  const std::int64_t page = static_cast<std::int64_t>(kChartResetSteps) * stride_;
  // With stride 10 and 12345 steps, the last step is 12344, so last = 12340, page = 9990 and first
  // = 9990.
  const std::int64_t last = (steps - 1) / stride_ * stride_;
  const std::int64_t first = last / page * page;
  ResetChartAt(static_cast<double>(first));
  const std::int64_t kept = counts.FirstKept();
  // Restores the count carried over from the page before; it stays 0 when the page starts at step
  // 0.
  if (first >= stride_ && first - stride_ >= kept) lastPlotted = counts.At(first - stride_);
  for (std::int64_t step = first; step <= last; step += stride_) {
    if (step >= kept) PlotAt(static_cast<double>(step), counts.At(step));
  }
}

}  // namespace trelvash
