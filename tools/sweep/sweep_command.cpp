#include "tools/sweep/sweep_command.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <new>
#include <ostream>
#include <vector>

#include "experiment/experiment.h"
#include "experiment/folder.h"
#include "experiment/shard.h"
#include "experiment/text.h"
#include "platform/one_line.h"
#include "plot/plot.h"
#include "tools/sweep/command_line.h"

namespace trelvash::sweep {

namespace {

constexpr std::string_view kProgram = "trelvash-sweep: ";
constexpr std::int32_t kMaxJobs = 1024;

std::string Quoted(std::string_view text) {
  return QuotedOnOneLine(text);
}

/// A command line's error in the words of `run` and `collect`: "--jobs: ...", "unknown
/// option '--fast'".
std::string Said(const TCommandLineError& error) {
  using TKind = TCommandLineError::TKind;
  switch (error.kind) {
    case TKind::UnknownOption:
      return "unknown option " + Quoted(error.argument);
    case TKind::MissingValue:
      return error.option + ": missing value" +
             (error.next ? " before " + Quoted(*error.next) : std::string());
    case TKind::TakesNoValue:
      return error.option + ": takes no value";
    case TKind::Refused:
      break;
  }
  return error.option.empty() ? error.reason : error.option + ": " + error.reason;
}

/// The `run` command.
int Run(std::span<const std::string_view> args, std::ostream& out, TSweepIo& io) {
  TRunCommand command = ParseRunArgs(args);
  if (command.help) {
    out << UsageText() << std::flush;
    return out ? kExitOk : kExitFailure;
  }
  // Inside a Slurm array task the task's place in the array is the shard, unless --shard
  // says otherwise.
  if (command.Ok() && !command.options.shard) {
    const TShardResult fromArray = ShardFromSlurmArray(io.environment);
    if (!fromArray.Ok()) command.error = fromArray.error;
    command.options.shard = fromArray.shard;
  }
  if (!command.Ok()) {
    io.err << kProgram << "run: " << command.error << '\n' << std::flush;
    return kExitUsage;
  }
  const TExperimentResult read = ReadExperimentFile(command.experiment, io.interrupted);
  if (read.stopped) {
    io.err << kProgram << "interrupted while checking the experiment; nothing written\n"
           << std::flush;
    return kExitInterrupted;
  }
  if (!read.Ok()) {
    io.err << kProgram << read.error << '\n' << std::flush;
    return kExitUsage;
  }
  return RunSweep(read.experiment, command.options, io);
}

constexpr std::string_view kCollectUsage =
    "Usage: trelvash-sweep collect DIR\n"
    "\n"
    "Writes DIR/runs.csv and DIR/steps.csv from the run files that the parts of an experiment\n"
    "wrote into DIR; if runs are missing, names them, prints the command that runs only them,\n"
    "and writes no table.\n";

/// The `collect` command: the tables from the run files, or what is missing and the command
/// that runs only that.
int CollectCommand(std::span<const std::string_view> args, std::ostream& out, TSweepIo& io) {
  const std::string prefix = std::string(kProgram) + "collect: ";
  std::optional<std::string> dir;
  bool help = false;
  const auto folder = [&dir](std::string_view arg) -> std::string {
    if (dir) return "a second folder " + Quoted(arg) + " (collect takes one)";
    if (arg.empty()) return "'' is no folder";
    dir = std::string(arg);
    return {};
  };
  if (const auto error = ReadCommandArguments(args, {}, folder, help)) {
    io.err << prefix << Said(*error) << '\n' << std::flush;
    return kExitUsage;
  }
  if (help) {
    out << kCollectUsage << std::flush;
    return out ? kExitOk : kExitFailure;
  }
  if (!dir) {
    io.err << prefix << "no folder (trelvash-sweep collect DIR)\n" << std::flush;
    return kExitUsage;
  }
  const TCollectResult result = Collect(*dir, io.interrupted);
  if (result.Ok()) return kExitOk;
  if (result.stopped) {
    io.err << prefix << "interrupted; no table written\n" << std::flush;
    return kExitInterrupted;
  }
  io.err << prefix << result.error << '\n';
  if (!result.experimentRead || result.busy) {
    io.err << std::flush;
    return kExitUsage;
  }
  // The damaged files by name: the run again replaces them.
  constexpr std::size_t kNamed = 20;
  for (std::size_t i = 0; i < result.damaged.size() && i < kNamed; ++i) {
    io.err << prefix << result.damaged[i] << '\n';
  }
  if (result.damaged.size() > kNamed) {
    io.err << prefix << "and " << result.damaged.size() - kNamed << " more damaged run files\n";
  }
  if (!result.missing.empty()) {
    const std::string experiment = dir->back() == '/' ? *dir + std::string(kExperimentFile)
                                                      : *dir + "/" + std::string(kExperimentFile);
    io.err << prefix << "no table written; run only the missing runs, then collect again:\n  "
           << ShellCommand("trelvash-sweep",
                           std::vector<std::string>{"run", experiment, "--out", *dir, "--only",
                                                    RunRanges(result.missing)})
           << '\n';
  }
  io.err << std::flush;
  return kExitFailure;
}

/// The `plot` command.
int Plot(std::span<const std::string_view> args, std::ostream& out, TSweepIo& io) {
  return PlotMain(args, out, io.err);
}

/// The commands, by name; each gets the arguments after its name.
struct TCommand {
  std::string_view name;
  int (*run)(std::span<const std::string_view> args, std::ostream& out, TSweepIo& io);
};

constexpr TCommand kCommands[] = {
    {"run", Run},
    {"collect", CollectCommand},
    {"plot", Plot},
};

}  // namespace

TRunCommand ParseRunArgs(std::span<const std::string_view> args) {
  TRunCommand command;
  bool haveOut = false;
  TSweepOptions& options = command.options;
  const TCommandOption kOptions[] = {
      {"--out", "DIR",
       [&](std::string_view dir) -> std::string {
         if (dir.empty()) return "'' is no folder";
         options.out = std::string(dir);
         haveOut = true;
         return {};
       }},
      {"--jobs", "N",
       [&](std::string_view text) -> std::string {
         std::int32_t jobs = 0;
         const auto result = std::from_chars(text.data(), text.data() + text.size(), jobs);
         if (result.ec != std::errc() || result.ptr != text.data() + text.size() || jobs < 1 ||
             jobs > kMaxJobs) {
           return Quoted(text) + " is not a number of jobs 1.." + std::to_string(kMaxJobs);
         }
         options.jobs = jobs;
         return {};
       }},
      {"--png-every-run", "",
       [&](std::string_view) -> std::string {
         options.pngEveryRun = true;
         return {};
       }},
      {"--shard", "K/N",
       [&](std::string_view text) -> std::string {
         TShardResult shard = ParseShard(text);
         if (!shard.Ok()) return std::move(shard.error);
         options.shard = shard.shard;
         return {};
       }},
      {"--only", "RUNS",
       [&](std::string_view text) -> std::string {
         TRunListResult list = ParseRunList(text, kMaxRuns);
         if (!list.Ok()) return std::move(list.error);
         if (options.only) {
           // Given again: the runs of both.
           std::vector<std::int64_t> both;
           std::set_union(options.only->begin(), options.only->end(), list.runs.begin(),
                          list.runs.end(), std::back_inserter(both));
           options.only = std::move(both);
         } else {
           options.only = std::move(list.runs);
         }
         return {};
       }},
  };
  const auto experiment = [&](std::string_view arg) -> std::string {
    if (!command.experiment.empty()) {
      return "a second experiment file " + Quoted(arg) + " (one run takes one)";
    }
    if (arg.empty()) return "'' is no experiment file";
    command.experiment = std::string(arg);
    return {};
  };
  if (const auto error = ReadCommandArguments(args, kOptions, experiment, command.help)) {
    command.error = Said(*error);
  } else if (command.help) {
    // Nothing more is needed.
  } else if (command.experiment.empty()) {
    command.error = "no experiment file (trelvash-sweep run EXPERIMENT.toml --out DIR)";
  } else if (!haveOut) {
    command.error = "no --out DIR (the folder for the results)";
  }
  return command;
}

std::string UsageText() {
  return R"(Usage: trelvash-sweep run EXPERIMENT.toml --out DIR [--jobs N] [--png-every-run]
                          [--shard K/N] [--only RUNS]
       trelvash-sweep collect DIR
       trelvash-sweep plot DIR [--metric M] [--out FILE.svg] [--over-time]
       trelvash-sweep --help

Runs an experiment: every combination of the values an experiment file varies, each repeated
with seeds of its own, as trelvash-batch runs them, and writes tables of trail metrics.

Commands:
  run EXPERIMENT.toml  runs the experiment's runs that DIR does not hold yet, then writes
                       DIR/runs.csv (a row per run) and DIR/steps.csv (a row per run and
                       recorded step); interrupted and given again, it goes on where it stopped
  collect DIR          writes DIR/runs.csv and DIR/steps.csv from the run files that the
                       parts of an experiment wrote; if runs are missing, it names them,
                       prints the command that runs only them, and writes no table
  plot DIR             draws the tables in DIR as an SVG picture (trelvash-sweep plot --help
                       tells more)

Options of run:
  --out DIR            the folder for the results (created; a folder of another experiment
                       is refused)
  --jobs N             runs at a time, 1..1024 (default: the number of cores)
  --png-every-run      also saves each run's field after its last step as DIR/png/run-NNNNNN.png
  --shard K/N          runs only shard K of N, counted from 0: the runs r with r % N == K
                       (with --only, every N-th of the listed runs from the K-th on). Inside a
                       Slurm array task the shard is the task's place in the array
                       (SLURM_ARRAY_TASK_ID, _MIN, _STEP, _COUNT) unless --shard is given
  --only RUNS          runs only these runs, e.g. 3,17-20 (what collect names as missing)

A part of an experiment (--shard, --only, or an array task) writes its run files into DIR
beside the other parts, at the same time if need be, and no table: `trelvash-sweep collect
DIR` writes them once every part has ended, the same bytes as one `run` of the whole. A whole
run works alone in DIR: it is refused while another process works there, and parts and
collect are refused while it does (the lock of DIR/.trelvash-sweep.lock).

A value follows its option or is joined to it with "=" (--out DIR, --out=DIR), in every
command, as in trelvash-batch; --help after a command prints that command's usage.

A bad command, option or experiment file prints one line on stderr and exits with status 2
without writing anything; so do a folder in use, and an experiment whose runs would not fit
in memory or whose results would not fit on the disk. A failure on the way exits with 1, an
interruption (Ctrl+C, SIGTERM, a closed terminal) with 130.
)";
}

std::string_view PlotUsage() {
  return "usage: trelvash-sweep plot DIR [--metric M] [--out FILE.svg] [--over-time]\n"
         "\n"
         "Draws the results of a sweep that `trelvash-sweep run` wrote into DIR as an SVG "
         "picture.\n"
         "Two varied parameters give a heat map of the metric's mean at the last step, one "
         "gives\n"
         "the mean against the parameter with the range of the runs; --over-time draws the "
         "mean\n"
         "against the step, one line per combination, for any number of varied parameters.\n"
         "\n"
         "  --metric M      marked (default), trails, largest or on_trail\n"
         "  --out FILE.svg  where to write the picture; - for standard output\n"
         "                  (default DIR/M.svg, or DIR/M-over-time.svg with --over-time)\n"
         "  --over-time     the mean against the step, from steps.csv\n"
         "  --help          this text\n";
}

int PlotMain(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  constexpr std::string_view kPlot = "trelvash-sweep plot: ";
  TPlotOptions options;
  bool sawDir = false;
  bool sawMetric = false;
  const TCommandOption kOptions[] = {
      {"--metric", "M",
       [&](std::string_view value) -> std::string {
         if (sawMetric) return "--metric is given twice";
         sawMetric = true;
         const std::optional<TMetric> metric = MetricFromName(value);
         if (!metric) {
           return "--metric: " + Quoted(value) + " is not one of marked, trails, largest, on_trail";
         }
         options.metric = *metric;
         return {};
       }},
      {"--out", "FILE.svg",
       [&](std::string_view value) -> std::string {
         if (options.out) return "--out is given twice";
         if (value.empty()) return "--out needs a file name";
         options.out = std::string(value);
         return {};
       }},
      {"--over-time", "",
       [&](std::string_view) -> std::string {
         options.overTime = true;
         return {};
       }},
  };
  const auto folder = [&](std::string_view arg) -> std::string {
    if (sawDir) return "unexpected argument " + Quoted(arg);
    if (arg.empty()) return "the folder is an empty text";
    options.dir = std::string(arg);
    sawDir = true;
    return {};
  };
  bool help = false;
  if (const auto error = ReadCommandArguments(args, kOptions, folder, help)) {
    using TKind = TCommandLineError::TKind;
    std::string message;
    switch (error->kind) {
      case TKind::UnknownOption:
        message = "unknown option " + Quoted(error->option) + " (see --help)";
        break;
      case TKind::MissingValue:
        message = error->option + " needs a value";
        break;
      case TKind::TakesNoValue:
        message = error->option + ": takes no value";
        break;
      case TKind::Refused:
        message = error->reason;
        break;
    }
    err << kPlot << ShownOnOneLine(message) << '\n' << std::flush;
    return kExitUsage;
  }
  if (help) {
    out << PlotUsage() << std::flush;
    return out ? kExitOk : kExitFailure;
  }
  if (!sawDir) {
    err << kPlot << "which sweep? Give the folder that trelvash-sweep run wrote\n" << std::flush;
    return kExitUsage;
  }
  return PlotSweep(options, out, err);
}

namespace {

int RunCommandLine(int argc, const char* const* argv, std::ostream& out, TSweepIo& io) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  if (args.empty()) {
    io.err << kProgram << "no command (trelvash-sweep --help lists them)\n" << std::flush;
    return kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "help") {
    out << UsageText() << std::flush;
    return out ? kExitOk : kExitFailure;
  }
  for (const TCommand& command : kCommands) {
    if (args[0] == command.name) {
      return command.run(std::span(args).subspan(1), out, io);
    }
  }
  io.err << kProgram << "unknown command " << Quoted(args[0])
         << " (trelvash-sweep --help lists them)\n"
         << std::flush;
  return kExitUsage;
}

}  // namespace

int SweepMain(int argc, const char* const* argv, std::ostream& out, TSweepIo& io) {
  try {
    return RunCommandLine(argc, argv, out, io);
  } catch (const std::bad_alloc&) {
    // Wherever an allocation failed that no step reports with more to say.
    io.err << kProgram << "out of memory\n" << std::flush;
    return kExitUsage;
  }
}

}  // namespace trelvash::sweep
