#include "tools/sweep/sweep_command.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <ostream>
#include <vector>

#include "experiment/experiment.h"
#include "experiment/folder.h"
#include "experiment/shard.h"
#include "experiment/text.h"
#include "platform/one_line.h"
#include "plot/plot.h"

namespace trelvash::sweep {

namespace {

constexpr std::string_view kProgram = "trelvash-sweep: ";
constexpr std::int32_t kMaxJobs = 1024;

std::string Quoted(std::string_view text) {
  return "'" + ShownOnOneLine(text) + "'";
}

/// The `run` command.
int Run(std::span<const std::string_view> args, std::ostream& out, TSweepIo& io) {
  if (args.size() == 1 && args[0] == "--help") {
    out << UsageText() << std::flush;
    return out ? kExitOk : kExitFailure;
  }
  TRunCommand command = ParseRunArgs(args);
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

/// The `collect` command: the tables from the run files, or what is missing and the command
/// that runs only that.
int CollectCommand(std::span<const std::string_view> args, std::ostream& out, TSweepIo& io) {
  const std::string prefix = std::string(kProgram) + "collect: ";
  if (args.size() == 1 && args[0] == "--help") {
    out << "Usage: trelvash-sweep collect DIR\n" << std::flush;
    return out ? kExitOk : kExitFailure;
  }
  std::string_view dir;
  for (const std::string_view arg : args) {
    if (arg.starts_with("-") && arg != "-") {
      io.err << prefix << "unknown option " << Quoted(arg) << '\n' << std::flush;
      return kExitUsage;
    }
    if (!dir.empty()) {
      io.err << prefix << "a second folder " << Quoted(arg) << " (collect takes one)\n"
             << std::flush;
      return kExitUsage;
    }
    dir = arg;
  }
  if (dir.empty()) {
    io.err << prefix << "no folder (trelvash-sweep collect DIR)\n" << std::flush;
    return kExitUsage;
  }
  const std::string folder(dir);
  const TCollectResult result = Collect(folder);
  if (result.Ok()) return kExitOk;
  io.err << prefix << result.error << '\n';
  if (!result.experimentRead) {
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
    const std::string experiment = folder.back() == '/'
                                       ? folder + std::string(kExperimentFile)
                                       : folder + "/" + std::string(kExperimentFile);
    io.err << prefix << "no table written; run only the missing runs, then collect again:\n  "
           << ShellCommand("trelvash-sweep",
                           std::vector<std::string>{"run", experiment, "--out", folder, "--only",
                                                    RunRanges(result.missing)})
           << '\n';
  }
  io.err << std::flush;
  return kExitFailure;
}

/// The `plot` command (plot/plot.h).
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
  for (std::size_t i = 0; i < args.size() && command.Ok(); ++i) {
    // A value is the argument after its option, or joined to it with "=": --out=DIR.
    std::string_view arg = args[i];
    std::optional<std::string_view> joined;
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals > 2 &&
                                                  equals != std::string_view::npos) {
      joined = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    }
    const auto value = [&](std::string_view option) -> std::optional<std::string_view> {
      if (joined) return joined;
      if (i + 1 == args.size() || args[i + 1].starts_with("--")) {
        command.error = std::string(option) + ": missing value";
        return std::nullopt;
      }
      return args[++i];
    };
    if (arg == "--out") {
      if (const auto dir = value(arg)) {
        if (dir->empty()) {
          command.error = "--out: '' is no folder";
        } else {
          command.options.out = std::string(*dir);
          haveOut = true;
        }
      }
    } else if (arg == "--jobs") {
      if (const auto text = value(arg)) {
        std::int32_t jobs = 0;
        const auto result = std::from_chars(text->data(), text->data() + text->size(), jobs);
        if (result.ec != std::errc() || result.ptr != text->data() + text->size() || jobs < 1 ||
            jobs > kMaxJobs) {
          command.error = "--jobs: " + Quoted(*text) + " is not a number of jobs 1.." +
                          std::to_string(kMaxJobs);
        } else {
          command.options.jobs = jobs;
        }
      }
    } else if (arg == "--png-every-run") {
      if (joined) {
        command.error = "--png-every-run: takes no value";
      } else {
        command.options.pngEveryRun = true;
      }
    } else if (arg == "--shard") {
      if (const auto text = value(arg)) {
        const TShardResult shard = ParseShard(*text);
        if (!shard.Ok()) {
          command.error = "--shard: " + shard.error;
        } else {
          command.options.shard = shard.shard;
        }
      }
    } else if (arg == "--only") {
      if (const auto text = value(arg)) {
        const TRunListResult list = ParseRunList(*text, kMaxRuns);
        if (!list.Ok()) {
          command.error = "--only: " + list.error;
        } else if (command.options.only) {
          // Given again: the runs of both.
          std::vector<std::int64_t> both;
          std::set_union(command.options.only->begin(), command.options.only->end(),
                         list.runs.begin(), list.runs.end(), std::back_inserter(both));
          command.options.only = std::move(both);
        } else {
          command.options.only = list.runs;
        }
      }
    } else if (arg.starts_with("-") && arg != "-") {
      command.error = "unknown option " + Quoted(args[i]);
    } else if (!command.experiment.empty()) {
      command.error = "a second experiment file " + Quoted(arg) + " (one run takes one)";
    } else {
      command.experiment = std::string(arg);
    }
  }
  if (command.Ok() && command.experiment.empty()) {
    command.error = "no experiment file (trelvash-sweep run EXPERIMENT.toml --out DIR)";
  } else if (command.Ok() && !haveOut) {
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
DIR` writes them once every part has ended, the same bytes as one `run` of the whole.

A bad command, option or experiment file prints one line on stderr and exits with status 2
without writing anything; so does an experiment whose runs would not fit in memory or whose
results would not fit on the disk. A failure on the way exits with 1, an interruption (Ctrl+C,
SIGTERM) with 130.
)";
}

int SweepMain(int argc, const char* const* argv, std::ostream& out, TSweepIo& io) {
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

}  // namespace trelvash::sweep
