// From a sweep folder's tables to the SVG text of its picture: the choice of chart, its
// title and subtitle, and the data it shows. Files are read through a function, so that
// the fuzzer can hand in any text without a folder.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "plot_tables.h"

namespace trelvash::sweep {

struct TPlotRequest {
  std::string dir;  ///< the sweep folder; its last part names the experiment
  TMetric metric = TMetric::kMarked;
  bool overTime = false;
};

/// Gives the text of the file at a path, or throws EPlotError naming it.
using TFileReader = std::function<std::string(const std::string& path)>;

/// "DIR/name", with one slash between.
std::string SweepFile(const std::string& dir, std::string_view name);

/// Reads experiment.toml and runs.csv (and steps.csv for a picture over time) and draws:
/// a heat map for two varied parameters, the mean against the parameter for one, the mean
/// against the step with --over-time. Throws EPlotError for a damaged table and for a
/// number of varied parameters the chosen picture cannot show.
std::string DrawSweepPicture(const TPlotRequest& request, const TFileReader& read);

/// Reads DIR/analysis-NAME.csv (what `trelvash-sweep analyse` wrote) and draws its indices
/// as bars with their intervals: S1 and ST for a Sobol analysis, mu_star (with its interval)
/// and sigma for Morris's, the partial rank correlations (their p-values in the tooltips)
/// for the others. Throws EPlotError for a file that is no such analysis.
std::string DrawIndicesPicture(const std::string& dir, const std::string& name,
                               const TFileReader& read);

}  // namespace trelvash::sweep
