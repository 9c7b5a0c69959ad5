/*
 * Chooses the chart for one sweep folder and fills it with data. DrawSweepPicture reads the
 * experiment first, since its varied and fixed keys decide which columns of the runs table are
 * looked up, and hands both results to DrawPicture. A picture over time also reads the steps
 * table; the others summarise the runs by their varied values and lay the summaries out as a heat
 * map or a parameter chart.
 */
#include "plot_picture.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

#include "plot_charts.h"

namespace trelvash::sweep {

namespace {

/// The experiment's name: the last part of its folder's path.
std::string ExperimentName(const std::string& dir) {
  namespace fs = std::filesystem;
  fs::path path = fs::path(dir).lexically_normal();
  // "sweeps/a/" keeps its trailing slash when normalised and so has no filename; its parent
  // "sweeps/a" gives "a".
  if (!path.has_filename()) path = path.parent_path();
  std::string name = path.filename().string();
  // These forms name no folder, so the path is resolved against the current directory: ".." inside
  // /data/x becomes /data/, and the name is "data".
  if (name.empty() || name == "." || name == "..") {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error).lexically_normal();
    fs::path last = absolute.has_filename() ? absolute : absolute.parent_path();
    if (!error && !last.filename().empty()) name = last.filename().string();
  }
  return name.empty() ? dir : name;
}

// Builds a suffix for a subtitle, separator included, or an empty text when no fixed value is
// known. The limit counts bytes and covers the "; fixed: " prefix as well.
std::string FixedText(const TExperiment& experiment, const TRuns& runs) {
  std::string text;
  for (std::size_t k = 0; k < experiment.fixed.size() && k < runs.fixedValues.size(); ++k) {
    if (runs.fixedValues[k].empty()) continue;
    text += (text.empty() ? "; fixed: " : ", ") + experiment.fixed[k] + "=" + runs.fixedValues[k];
  }
  constexpr std::size_t kLimit = 120;
  if (text.size() > kLimit) {
    // Leaves room for the three dots, then steps back over UTF-8 continuation bytes so that no
    // character is split: if byte 117 is the second byte of a two-byte character, the cut moves to
    // 116.
    std::size_t cut = kLimit - 3;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut) + "...";
  }
  return text;
}

/// "3 repetitions" or "2 to 3 repetitions" over the settings.
std::string RepetitionsText(const std::map<std::vector<std::string>, TSummary>& summaries) {
  // Needs at least one summary, or the starting value SIZE_MAX would show up in the text; ReadRuns
  // ensures this by refusing a table without runs.
  std::size_t fewest = SIZE_MAX;
  std::size_t most = 0;
  for (const auto& [setting, summary] : summaries) {
    fewest = std::min(fewest, summary.count);
    most = std::max(most, summary.count);
  }
  std::string text = fewest == most ? std::to_string(most)
                                    : std::to_string(fewest) + " to " + std::to_string(most);
  return text + (most == 1 ? " repetition" : " repetitions");
}

std::string DrawPicture(const TPlotRequest& request, const TExperiment& experiment,
                        const TRuns& runs, const TFileReader& read) {
  const std::string metric(MetricName(request.metric));
  TChartText text;
  text.title = metric + " \xE2\x80\x94 " + ExperimentName(request.dir);
  text.valueLabel = "mean " + metric;
  const std::string fixed = FixedText(experiment, runs);

  if (request.overTime) {
    const std::string file = SweepFile(request.dir, kStepsTable);
    const std::vector<TSeries> series =
        ReadMeansOverTime(read(file), file, runs, experiment, request.metric);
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
  const auto summaries = SummariseRuns(runs, request.metric);
  text.subtitle = "mean of " + RepetitionsText(summaries) + " at the last step" +
                  (experiment.steps ? " (" + std::to_string(*experiment.steps) + ")" : "") + fixed;
  if (varied == 2) {
    THeatMap map;
    map.text = text;
    map.x = OrderedValues(runs, experiment, 0);
    map.y = OrderedValues(runs, experiment, 1);
    map.cells.resize(map.x.values.size() * map.y.values.size());
    for (std::size_t iy = 0; iy < map.y.values.size(); ++iy) {
      for (std::size_t ix = 0; ix < map.x.values.size(); ++ix) {
        const auto found = summaries.find({map.x.values[ix], map.y.values[iy]});
        // The key lists the values in the order of experiment.varied, as TRun::varied does. A pair
        // that no run covers keeps its value-initialised summary with a count of 0.
        if (found != summaries.end()) map.cells[iy * map.x.values.size() + ix] = found->second;
      }
    }
    return HeatMapSvg(map);
  }
  TParameterChart chart;
  chart.text = text;
  chart.x = OrderedValues(runs, experiment, 0);
  // at() finds each value, because the values and the keys of the summaries come from the same
  // runs.
  for (const std::string& value : chart.x.values) chart.points.push_back(summaries.at({value}));
  return ParameterChartSvg(chart);
}

}  // namespace

std::string SweepFile(const std::string& dir, std::string_view name) {
  return dir.ends_with('/') ? dir + std::string(name) : dir + "/" + std::string(name);
}

std::string DrawSweepPicture(const TPlotRequest& request, const TFileReader& read) {
  const std::string experimentFile = SweepFile(request.dir, kExperimentFile);
  const TExperiment experiment = ReadExperiment(read(experimentFile), experimentFile);
  const std::string runsFile = SweepFile(request.dir, kRunsTable);
  // The text from read() is a temporary that lives until the call returns; ReadRuns copies the
  // fields it keeps.
  const TRuns runs = ReadRuns(read(runsFile), runsFile, experiment);
  return DrawPicture(request, experiment, runs, read);
}

}  // namespace trelvash::sweep
