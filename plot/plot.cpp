#include "plot/plot.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "experiment/schema.h"
#include "platform/atomic_file.h"
#include "plot_picture.h"
#include "plot_tables.h"

namespace trelvash::sweep {

namespace {

constexpr std::string_view kProgram = "trelvash-sweep plot: ";
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "usage: trelvash-sweep plot DIR [--metric M] [--out FILE.svg] [--over-time]\n"
    "\n"
    "Draws the results of a sweep that `trelvash-sweep run` wrote into DIR as an SVG picture.\n"
    "Two varied parameters give a heat map of the metric's mean at the last step, one gives\n"
    "the mean against the parameter with the range of the runs; --over-time draws the mean\n"
    "against the step, one line per combination, for any number of varied parameters.\n"
    "\n"
    "  --metric M      marked (default), trails, largest or on_trail\n"
    "  --out FILE.svg  where to write the picture; - for standard output\n"
    "                  (default DIR/M.svg, or DIR/M-over-time.svg with --over-time)\n"
    "  --over-time     the mean against the step, from steps.csv\n"
    "  --help          this text\n";

struct TPlotOptions {
  std::string dir;
  TMetric metric = TMetric::kMarked;
  std::optional<std::string> out;
  bool overTime = false;
  bool help = false;
};

/// Reads the arguments; throws EPlotError for a bad one.
TPlotOptions ParseArgs(std::span<const std::string_view> args) {
  TPlotOptions options;
  bool sawDir = false;
  bool sawMetric = false;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      if (sawDir) throw EPlotError("unexpected argument '" + std::string(arg) + "'");
      if (arg.empty()) throw EPlotError("the folder is an empty text");
      options.dir = arg;
      sawDir = true;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return options;
    }
    if (arg == "--over-time") {
      options.overTime = true;
      continue;
    }
    // --metric and --out take a value, as the next argument or after '='.
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    if (name != "--metric" && name != "--out") {
      throw EPlotError("unknown option '" + std::string(name) + "' (see --help)");
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      throw EPlotError(std::string(name) + " needs a value");
    }
    if (name == "--metric") {
      if (sawMetric) throw EPlotError("--metric is given twice");
      sawMetric = true;
      const auto metric = MetricFromName(value);
      if (!metric) {
        throw EPlotError("--metric: '" + std::string(value) +
                         "' is not one of marked, trails, largest, on_trail");
      }
      options.metric = *metric;
    } else {
      if (options.out) throw EPlotError("--out is given twice");
      if (value.empty()) throw EPlotError("--out needs a file name");
      options.out = std::string(value);
    }
  }
  if (!sawDir) throw EPlotError("which sweep? Give the folder that trelvash-sweep run wrote");
  return options;
}

std::string ReadWholeFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    throw EPlotError("cannot read '" + path + "': " + std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) throw EPlotError("cannot read '" + path + "': it is a folder");
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw EPlotError("cannot read '" + path + "': " + std::strerror(errno));
  std::ostringstream text;
  text << stream.rdbuf();
  if (stream.bad()) throw EPlotError("cannot read '" + path + "': read error");
  return std::move(text).str();
}

/// Whether two paths name one existing file (a link, another mount of the same folder).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

/// Refuses a picture onto one of the sweep's own files (experiment.toml, the tables, the run
/// files and pictures), however the path names it (`.`, `..`, symbolic links), before
/// anything is written.
void RefuseTheSweepsOwnFiles(const std::string& dir, const std::string& out) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path target = fs::weakly_canonical(fs::absolute(out, error), error);
  if (error) return;  // the write reports a path it cannot reach
  for (const std::string_view name : {kExperimentFile, kRunsTable, kStepsTable}) {
    const fs::path own = fs::weakly_canonical(fs::absolute(fs::path(dir) / name, error), error);
    if ((!error && own == target) || SameFile(fs::path(dir) / name, out)) {
      throw EPlotError("--out: '" + out + "' is the sweep's own " + std::string(name) +
                       "; give another file");
    }
  }
  for (const std::string_view name : {kRunFolder, kPngFolder}) {
    const fs::path own = fs::weakly_canonical(fs::absolute(fs::path(dir) / name, error), error);
    if (error) continue;
    const auto [ownEnd, targetAt] =
        std::mismatch(own.begin(), own.end(), target.begin(), target.end());
    if (ownEnd == own.end() || SameFile(fs::path(dir) / name, out)) {
      throw EPlotError("--out: '" + out + "' is in the sweep's own folder " + std::string(name) +
                       "/; give another file");
    }
  }
}

/// An error message on one line, whatever the file names in it hold.
std::string OneLine(std::string message) {
  for (char& c : message) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return message;
}

}  // namespace

std::string_view PlotUsage() {
  return kUsage;
}

int PlotMain(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  try {
    const TPlotOptions options = ParseArgs(args);
    if (options.help) {
      out << kUsage << std::flush;
      return out ? kExitOk : kExitFailure;
    }
    struct stat info {};
    if (::stat(options.dir.c_str(), &info) != 0) {
      throw EPlotError("cannot read '" + options.dir + "': " + std::strerror(errno));
    }
    if (!S_ISDIR(info.st_mode)) throw EPlotError("'" + options.dir + "' is not a folder");
    if (options.out && *options.out != "-") RefuseTheSweepsOwnFiles(options.dir, *options.out);

    const TPlotRequest request{options.dir, options.metric, options.overTime};
    const std::string svg = DrawSweepPicture(request, ReadWholeFile);

    if (options.out && *options.out == "-") {
      out << svg << std::flush;
      if (!out) throw EPlotError("cannot write the picture to standard output");
      return kExitOk;
    }
    const std::string path =
        options.out ? *options.out
                    : SweepFile(options.dir, std::string(MetricName(options.metric)) +
                                                 (options.overTime ? "-over-time.svg" : ".svg"));
    try {
      WriteFileAtomically(path, [&svg](std::ostream& file) { file << svg; });
    } catch (const EFileError& e) {
      // "Cannot write ...": lower case, as the plot's other messages begin.
      std::string message = e.what();
      if (!message.empty()) message[0] = static_cast<char>(std::tolower(message[0]));
      throw EPlotError(message);
    }
    out << "wrote " << path << '\n';
    return kExitOk;
  } catch (const EPlotError& e) {
    err << kProgram << OneLine(e.what()) << '\n';
  } catch (const std::bad_alloc&) {
    err << kProgram << "out of memory\n";
  } catch (const std::exception& e) {
    err << kProgram << OneLine(e.what()) << '\n';
  }
  return kExitUsage;
}

}  // namespace trelvash::sweep
