/*
 * Turns the folder of a finished sweep into one SVG picture. PlotMain parses the arguments, reads
 * experiment.toml and then runs.csv, whose reading needs the experiment, and has DrawPicture
 * choose a chart and return its text. Only then is anything written, either to the output stream
 * or through a temporary file, so a failure in reading or drawing leaves an older picture as it
 * was. The helpers report failure by throwing, and PlotMain turns what they throw into one message
 * line and an exit status.
 */
#include "tools/sweep/plot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "plot_charts.h"
#include "plot_tables.h"

namespace trelvash::sweep {

namespace {

constexpr std::string_view kProgram = "trelvash-sweep plot: ";
constexpr int kExitOk = 0;
// Returned for every failure PlotMain catches, an unreadable file as much as a bad argument.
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
  // Unset means the default name inside `dir`; "-" means standard output. ParseArgs also uses it
  // to notice a second --out.
  std::optional<std::string> out;
  bool overTime = false;
  // When set, parsing stopped early and `dir` may still be empty, so it must be tested before the
  // other fields are used.
  bool help = false;
};

/// Reads the arguments; throws EPlotError for a bad one.
TPlotOptions ParseArgs(std::span<const std::string_view> args) {
  TPlotOptions options;
  bool sawDir = false;
  // Needed because `metric` starts with a default, so its value cannot tell whether --metric was
  // given.
  bool sawMetric = false;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // The folder is any argument after "--", or one that does not start with a dash. The empty
    // test must precede arg[0], and the empty text is let in here to get its own message below.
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
      // Returning here skips the check for a missing folder, so --help works alone; bad arguments
      // before it have already been refused.
      options.help = true;
      return options;
    }
    if (arg == "--over-time") {
      options.overTime = true;
      continue;
    }
    // --metric and --out take a value, as the next argument or after '='.
    const std::size_t equals = arg.find('=');
    // Without '=', `equals` is npos and substr keeps the whole argument. Only the first '='
    // splits: "--out=a=b.svg" gives the name "--out" and the value "a=b.svg".
    const std::string_view name = arg.substr(0, equals);
    if (name != "--metric" && name != "--out") {
      throw EPlotError("unknown option '" + std::string(name) + "' (see --help)");
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The increment consumes the value, so the loop does not take it for the folder.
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

// Accepts a folder with or without its trailing slash: "d" and "d/" both give "d/runs.csv". `dir`
// must not be empty, or the result would lie in the root; ParseArgs refuses that.
std::string Join(const std::string& dir, std::string_view name) {
  return dir.ends_with('/') ? dir + std::string(name) : dir + "/" + std::string(name);
}

std::string ReadWholeFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    throw EPlotError("cannot read '" + path + "': " + std::strerror(errno));
  }
  // Checked apart because opening a folder for reading can succeed, and the failure would then
  // show only while reading.
  if (S_ISDIR(info.st_mode)) throw EPlotError("cannot read '" + path + "': it is a folder");
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw EPlotError("cannot read '" + path + "': " + std::strerror(errno));
  std::ostringstream text;
  text << stream.rdbuf();
  if (stream.bad()) throw EPlotError("cannot read '" + path + "': read error");
  return std::move(text).str();
}

/// The experiment's name: the last part of its folder's path.
std::string ExperimentName(const std::string& dir) {
  namespace fs = std::filesystem;
  // A trailing slash leaves the path without a last part, so "out/s1/" is first cut to "out/s1"
  // and then gives "s1".
  fs::path path = fs::path(dir).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  std::string name = path.filename().string();
  // "." and ".." say nothing in a title, so the name is looked up in the absolute path: "." in
  // /data/s1 gives "s1". The root has no name even then, and the title falls back to the text of
  // `dir`.
  if (name.empty() || name == "." || name == "..") {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error).lexically_normal();
    fs::path last = absolute.has_filename() ? absolute : absolute.parent_path();
    if (!error && !last.filename().empty()) name = last.filename().string();
  }
  return name.empty() ? dir : name;
}

// Lists the parameters that did not vary, as in "; fixed: a=1, b=2". The leading separator lets
// the callers append it directly to a subtitle; with nothing to list it is empty and the subtitle
// ends cleanly.
std::string FixedText(const TExperiment& experiment, const TRuns& runs) {
  std::string text;
  for (std::size_t k = 0; k < experiment.fixed.size() && k < runs.fixedValues.size(); ++k) {
    if (runs.fixedValues[k].empty()) continue;
    text += (text.empty() ? "; fixed: " : ", ") + experiment.fixed[k] + "=" + runs.fixedValues[k];
  }
  constexpr std::size_t kLimit = 120;
  if (text.size() > kLimit) {
    // The limit counts bytes, so the cut may land inside a UTF-8 character; the loop steps back to
    // that character's first byte. With a two-byte character at 116 and 117, the cut moves from
    // 117 to 116, and the result has 119 bytes with the dots.
    std::size_t cut = kLimit - 3;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut) + "...";
  }
  return text;
}

/// "3 repetitions" or "2 to 3 repetitions" over the settings.
std::string RepetitionsText(const std::map<std::vector<std::string>, TSummary>& summaries) {
  std::size_t fewest = SIZE_MAX;
  std::size_t most = 0;
  for (const auto& [setting, summary] : summaries) {
    fewest = std::min(fewest, summary.count);
    most = std::max(most, summary.count);
  }
  std::string text = fewest == most ? std::to_string(most)
                                    : std::to_string(fewest) + " to " + std::to_string(most);
  // The plural follows the larger count, so "1 to 3" still reads "repetitions".
  return text + (most == 1 ? " repetition" : " repetitions");
}

// Chooses the chart: lines over time when asked for, otherwise a heat map for two varied
// parameters or a curve for one. Throws EPlotError when the number of varied parameters fits
// neither.
std::string DrawPicture(const TPlotOptions& options, const TExperiment& experiment,
                        const TRuns& runs) {
  const std::string metric(MetricName(options.metric));
  TChartText text;
  text.title = metric + " \xE2\x80\x94 " + ExperimentName(options.dir);
  text.valueLabel = "mean " + metric;
  const std::string fixed = FixedText(experiment, runs);

  // Handled before the number of varied parameters is checked, since this chart accepts any
  // number, none included.
  if (options.overTime) {
    const std::string file = Join(options.dir, "steps.csv");
    const std::vector<TSeries> series =
        ReadMeansOverTime(ReadWholeFile(file), file, runs, experiment, options.metric);
    TTimeChart chart;
    text.subtitle = "mean over the repetitions at each recorded step" + fixed;
    chart.text = text;
    for (const TSeries& line : series) {
      chart.lines.push_back({SettingLabel(experiment, line.varied), line.points});
    }
    return TimeChartSvg(chart);
  }

  const std::size_t varied = experiment.varied.size();
  if (varied == 0) {
    throw EPlotError(
        "experiment.toml varies no parameter; --over-time plots the metric "
        "against the step");
  }
  if (varied > 2) {
    std::string keys;
    for (const std::string& key : experiment.varied) keys += (keys.empty() ? "" : ", ") + key;
    throw EPlotError("experiment.toml varies " + std::to_string(varied) + " parameters (" + keys +
                     "); a map shows one or two, --over-time shows any number");
  }
  const auto summaries = SummariseRuns(runs, options.metric);
  text.subtitle = "mean of " + RepetitionsText(summaries) + " at the last step" +
                  (experiment.steps ? " (" + std::to_string(*experiment.steps) + ")" : "") + fixed;
  if (varied == 2) {
    THeatMap map;
    map.text = text;
    map.x = OrderedValues(runs, experiment, 0);
    map.y = OrderedValues(runs, experiment, 1);
    // Every cell exists from the start, so a combination without a summary keeps its default cell
    // and the grid stays rectangular.
    map.cells.resize(map.x.values.size() * map.y.values.size());
    for (std::size_t iy = 0; iy < map.y.values.size(); ++iy) {
      for (std::size_t ix = 0; ix < map.x.values.size(); ++ix) {
        const auto found = summaries.find({map.x.values[ix], map.y.values[iy]});
        // Cells are stored row by row, x running fastest: with 4 x values, ix = 2 and iy = 1 is
        // cell 6. The lookup key holds x before y, matching parameters 0 and 1 above.
        if (found != summaries.end()) map.cells[iy * map.x.values.size() + ix] = found->second;
      }
    }
    return HeatMapSvg(map);
  }
  TParameterChart chart;
  chart.text = text;
  chart.x = OrderedValues(runs, experiment, 0);
  // Unlike the map, the curve needs a summary for each value on its axis; `at` throws if one is
  // missing, and PlotMain reports it.
  for (const std::string& value : chart.x.values) chart.points.push_back(summaries.at({value}));
  return ParameterChartSvg(chart);
}

/// Writes `text` to `path` through a temporary file in the same folder that is renamed onto
/// it; on any failure nothing is left behind. Throws EPlotError.
void WriteFileAtomically(const std::string& path, const std::string& text) {
  // Takes the error number as a parameter because later calls, such as the unlink below, may
  // change errno. It always throws, so the code after a call to it does not run.
  const auto fail = [&](int error) {
    throw EPlotError("cannot write '" + path + "': " + std::strerror(error));
  };
  struct stat info {};
  // Without this test a folder as target would be noticed only at the rename, after the whole text
  // was written.
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) fail(EISDIR);
  const std::size_t slash = path.rfind('/');
  // The same folder means the same file system, which rename needs to replace the target in one
  // step. "pics/a.svg" puts the temporary file in "pics/"; a bare "a.svg" puts it in the current
  // folder.
  std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                     ".trelvash-sweep-plot.XXXXXX";
  // mkstemp replaces the X's inside `temp`, which from here on holds the real name that rename and
  // unlink use.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) fail(errno);
  // mkstemp makes the file private; give it the permissions a plain new file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  int error = 0;
  // With a umask of 022 this gives 0644.
  if (::fchmod(fd, 0666 & ~mask) != 0) error = errno;
  std::size_t done = 0;
  while (error == 0 && done < text.size()) {
    // write may take only part of the text, so each round continues from `done`; a call
    // interrupted by a signal is simply repeated.
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
    } else {
      done += static_cast<std::size_t>(written);
    }
  }
  // The file is closed even after an error, but the first error is the one kept. Closing can
  // itself report a failed write, so it must come before the rename.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    fail(error);
  }
}

/// An error message on one line, whatever the file names in it hold.
std::string OneLine(std::string message) {
  // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character would be
  // negative there and all turn into '?'.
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
      out << kUsage;
      return kExitOk;
    }
    struct stat info {};
    // Testing the folder first makes a mistyped path complain about the folder, not about
    // experiment.toml inside it.
    if (::stat(options.dir.c_str(), &info) != 0) {
      throw EPlotError("cannot read '" + options.dir + "': " + std::strerror(errno));
    }
    if (!S_ISDIR(info.st_mode)) throw EPlotError("'" + options.dir + "' is not a folder");

    const std::string experimentFile = Join(options.dir, "experiment.toml");
    const TExperiment experiment = ReadExperiment(ReadWholeFile(experimentFile), experimentFile);
    const std::string runsFile = Join(options.dir, "runs.csv");
    const TRuns runs = ReadRuns(ReadWholeFile(runsFile), runsFile, experiment);
    const std::string svg = DrawPicture(options, experiment, runs);

    if (options.out && *options.out == "-") {
      // The flush pushes the text out now, so that a failed write shows in the stream's state
      // before success is returned. No "wrote" line follows, which keeps the output pure SVG.
      out << svg << std::flush;
      if (!out) throw EPlotError("cannot write the picture to standard output");
      return kExitOk;
    }
    // For the folder "d" and the metric trails this is "d/trails.svg", or "d/trails-over-time.svg"
    // with --over-time, so the two kinds of picture do not overwrite each other.
    const std::string path =
        options.out ? *options.out
                    : Join(options.dir, std::string(MetricName(options.metric)) +
                                            (options.overTime ? "-over-time.svg" : ".svg"));
    WriteFileAtomically(path, svg);
    out << "wrote " << path << '\n';
    return kExitOk;
  } catch (const EPlotError& e) {
    err << kProgram << OneLine(e.what()) << '\n';
  } catch (const std::bad_alloc&) {
    // Uses only fixed text, as building a string could fail again. This handler must stand before
    // the one for std::exception, the base class of bad_alloc.
    err << kProgram << "out of memory\n";
  } catch (const std::exception& e) {
    err << kProgram << OneLine(e.what()) << '\n';
  }
  return kExitUsage;
}

}  // namespace trelvash::sweep
