// `trelvash-sweep plot`: pictures of a sweep's results as SVG, drawn from the folder that
// `trelvash-sweep run` wrote (experiment.toml, runs.csv and steps.csv).
#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace trelvash::sweep {

/// The usage of `trelvash-sweep plot`, several lines ending in a line break.
std::string_view PlotUsage();

/// trelvash-sweep plot DIR [--metric M] [--out FILE.svg] [--over-time]: args are those after
/// "plot".
///
/// With two varied parameters the picture is a heat map of the metric's mean over the
/// repetitions at the last step (first parameter across, second up); with one, that mean
/// against the parameter with the band from the smallest to the largest run; with
/// --over-time, the mean against the step, one line per combination. The picture goes to
/// FILE.svg, to `out` for `--out -`, and by default to DIR/<metric>.svg (DIR/<metric>-over-
/// time.svg with --over-time); a file is written under a temporary name and renamed, so it
/// is never left half written. --help prints the usage on `out`.
/// Returns the exit status (0 ok, 1 the usage could not be written to `out`, 2 bad arguments
/// or unreadable/damaged tables, one line on err).
int PlotMain(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace trelvash::sweep
