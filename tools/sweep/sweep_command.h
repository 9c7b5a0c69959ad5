// The command line of trelvash-sweep: a command and its arguments.
//
//   trelvash-sweep run EXPERIMENT.toml --out DIR [--jobs N] [--png-every-run] [--shard K/N]
//                      [--only RUNS]
//   trelvash-sweep collect DIR
//   trelvash-sweep plot DIR [--metric M] [--out FILE.svg] [--over-time]   (plot/plot.h)
//   trelvash-sweep --help
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "experiment/sweep_run.h"

namespace trelvash::sweep {

/// The arguments of `run`, or the one-line error.
struct TRunCommand {
  std::string experiment;  ///< the experiment file
  TSweepOptions options;
  std::string error;
  bool help = false;  ///< --help was given (and the arguments before it were good)
  bool Ok() const { return error.empty(); }
};

/// Reads the arguments after "run" (tools/sweep/command_line.h). Options and the file may
/// come in any order; --jobs takes 1..1024; --only given again adds its runs, any other
/// option given again counts as given last. The environment is not read here.
TRunCommand ParseRunArgs(std::span<const std::string_view> args);

/// The text --help prints.
std::string UsageText();

/// The usage of `trelvash-sweep plot`, several lines ending in a line break.
std::string_view PlotUsage();

/// trelvash-sweep plot DIR [--metric M] [--out FILE.svg] [--over-time]: args are those after
/// "plot" (plot/plot.h draws the picture). --help prints the usage on `out`. Returns the exit
/// status (0 ok, 1 the usage could not be written to `out`, 2 bad arguments or
/// unreadable/damaged tables, one line on err).
int PlotMain(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

/// The whole program but for its streams and signals: reads the command and its arguments
/// and runs it. Returns the exit status.
int SweepMain(int argc, const char* const* argv, std::ostream& out, TSweepIo& io);

}  // namespace trelvash::sweep
