// `trelvash-sweep plot`: pictures of a sweep's results as SVG, drawn from the folder that
// `trelvash-sweep run` wrote (experiment.toml, runs.csv and steps.csv). Its command line is
// the sweep program's (tools/sweep/sweep_command.h).
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "experiment/schema.h"

namespace trelvash::sweep {

/// What to plot, and where.
struct TPlotOptions {
  std::string dir;  ///< the sweep folder
  TMetric metric = TMetric::kMarked;
  /// The picture's file; "-" for `out`; none for DIR/<metric>.svg (DIR/<metric>-over-time.svg
  /// with overTime).
  std::optional<std::string> out;
  bool overTime = false;
  /// Draw DIR/analysis-NAME.csv's indices instead (default out: DIR/analysis-NAME.svg).
  std::optional<std::string> indices;
};

/// Draws the picture of the sweep in options.dir and writes it.
///
/// With two varied parameters the picture is a heat map of the metric's mean over the
/// repetitions at the last step (first parameter across, second up); with one, that mean
/// against the parameter with the band from the smallest to the largest run; with
/// overTime, the mean against the step, one line per combination. A file is written under a
/// temporary name and renamed, so it is never left half written, and never onto one of the
/// sweep's own files (refused before anything is written). Says "wrote PATH" on `out`.
/// Returns the exit status (0 ok, 2 unreadable/damaged tables or a refused output, one line
/// on err).
int PlotSweep(const TPlotOptions& options, std::ostream& out, std::ostream& err);

}  // namespace trelvash::sweep
