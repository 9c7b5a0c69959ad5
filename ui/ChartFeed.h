// The feed of the marked-cells chart: one red segment per step, joining the previous step's
// count to this step's, taken at the world's observation points; the chart emptied every 999
// steps and at every setup, and a y range that only grows between two resets.
#pragma once

#include <cstdint>

#include "live/controller.h"
#include "model/world.h"
#include "session/recorder.h"
#include "ui/chart/linechart.h"

namespace trelvash {

class TChartFeed final : public TWorldObserver {
 public:
  /// The chart is emptied every this many steps: its pen move and 999 segments fill the
  /// 1000 items it holds.
  /// The controller's rules of the chart (live::TController), which the page's chart takes
  /// too.
  static constexpr std::int32_t kChartResetSteps = live::TController::kChartPageSteps;
  /// The y range grows when a count comes within this many cells of its top...
  static constexpr double kChartHeadroom = live::TController::kChartHeadroom;
  /// ...to the count plus this many; a reset puts it back to 0..this.
  static constexpr double kChartRangeStep = live::TController::kChartRangeStep;
  /// A reset shows the x range stepCount..stepCount + this.
  static constexpr double kChartStepsShown = live::TController::kChartStepsShown;

  /// Feeds `chart` with the steps of `world` (x is its stepCount). Both must outlive the feed.
  TChartFeed(TLineChart& chart, const TWorld& world) : chart_(chart), world_(&world) {}
  /// Feeds the chart with the steps of `world` from now on (a world that replaced the one
  /// before).
  void SetWorld(const TWorld& world) { world_ = &world; }

  double lastPlotted = 0;  ///< the chart's previous value; 0 after every setup

  /// Plots every `stride`-th step only (those whose step count is a multiple of it), each
  /// segment joining it to the one `stride` steps before, the chart emptied every 999
  /// plotted steps: a page of 999 * stride steps. At 1 (the default) every step, as at the
  /// default pace; the window plots every 10th step at 10,000 steps a second and every
  /// 100th as fast as possible, so that a page stays in view a second or more. A change
  /// empties the chart. Values below 1 count as 1.
  void SetStride(std::int32_t stride);
  std::int32_t Stride() const { return stride_; }

  /// Adds the step's segment to the chart; resets it every 999 steps.
  void PlotMarked(std::int32_t markedCount);
  /// Empties the chart and puts its ranges back to x stepCount..stepCount + 1000, y 0..100.
  void ResetChart();
  /// Plots what the chart would show had it followed the steps since the setup at the
  /// current stride: the page since its latest reset, from the counts of those steps
  /// (`counts`, its steps being the world's). Counts no longer kept are left out. For a
  /// world put back at an earlier step, whose steps the feed did not all see.
  void Replot(const session::TStepCounts& counts);

  // --- TWorldObserver ----------------------------------------------------------------------
  void FieldCreated(const TWorld&) override { lastPlotted = 0; }
  void Observe(const TWorld&, const RunParams&, std::int32_t markedCount) override {
    PlotMarked(markedCount);
  }

 private:
  /// Empties the chart and shows x from `step`.
  void ResetChartAt(double step);
  /// The segment of step `step`, from the count plotted before.
  void PlotAt(double step, double count);

  std::int32_t stride_ = 1;
  TLineChart& chart_;
  const TWorld* world_;
};

}  // namespace trelvash
