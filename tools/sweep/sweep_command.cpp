#include "tools/sweep/sweep_command.h"

#include <charconv>
#include <ostream>
#include <vector>

#include "tools/sweep/experiment.h"
#include "tools/sweep/plot.h"

namespace trelvash::sweep {

namespace {

constexpr std::string_view kProgram = "trelvash-sweep: ";
constexpr std::int32_t kMaxJobs = 1024;

std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "'";
}

/// The `run` command.
int Run(std::span<const std::string_view> args, std::ostream& out, TSweepIo& io) {
  (void)out;
  const TRunCommand command = ParseRunArgs(args);
  if (!command.Ok()) {
    io.err << kProgram << "run: " << command.error << '\n' << std::flush;
    return kExitUsage;
  }
  const TExperimentResult read = ReadExperimentFile(command.experiment);
  if (!read.Ok()) {
    io.err << kProgram << read.error << '\n' << std::flush;
    return kExitUsage;
  }
  return RunSweep(read.experiment, command.options, io);
}

/// The `plot` command (tools/sweep/plot.h).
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
    {"plot", Plot},
};

}  // namespace

TRunCommand ParseRunArgs(std::span<const std::string_view> args) {
  TRunCommand command;
  bool haveOut = false;
  for (std::size_t i = 0; i < args.size() && command.Ok(); ++i) {
    const std::string_view arg = args[i];
    const auto value = [&](std::string_view option) -> std::optional<std::string_view> {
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
      command.options.pngEveryRun = true;
    } else if (arg.starts_with("-") && arg != "-") {
      command.error = "unknown option " + Quoted(arg);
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
       trelvash-sweep plot DIR [--metric M] [--out FILE.svg] [--over-time]
       trelvash-sweep --help

Runs an experiment: every combination of the values an experiment file varies, each repeated
with seeds of its own, as trelvash-batch runs them, and writes tables of trail metrics.

Commands:
  run EXPERIMENT.toml  runs the experiment's runs that DIR does not hold yet, then writes
                       DIR/runs.csv (a row per run) and DIR/steps.csv (a row per run and
                       recorded step); interrupted and given again, it goes on where it stopped
  plot DIR             draws the tables in DIR as an SVG picture (trelvash-sweep plot --help
                       tells more)

Options of run:
  --out DIR            the folder for the results (created; a folder of another experiment
                       is refused)
  --jobs N             runs at a time, 1..1024 (default: the number of cores)
  --png-every-run      also saves each run's field after its last step as DIR/png/run-NNNNNN.png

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
