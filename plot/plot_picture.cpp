/*
 * Turns tables of text, fetched through the caller's reader function, into chart structures and
 * then SVG. For a sweep, the experiment is parsed first because it names the parameter columns
 * that the runs table must have; the runs then supply means at the last step, or are joined with
 * the steps table to give lines over time. For an analysis, the header of a single CSV table
 * decides which indices become bars. Nothing is kept between calls.
 */
#include "plot_picture.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "experiment/design_table.h"
#include "plot_charts.h"

namespace trelvash::sweep {

namespace {

/// The experiment's name: the last part of its folder's path.
std::string ExperimentName(const std::string& dir) {
  namespace fs = std::filesystem;
  // A trailing slash leaves the normalised path without a filename, so "out/a/" steps up to
  // "out/a" and gives "a".
  fs::path path = fs::path(dir).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  std::string name = path.filename().string();
  // A relative name such as "." identifies no folder, so the path is resolved first: "." inside
  // /data/a gives "a". If that fails, or the path is the root, the name stays as it was, and an
  // empty one falls back to the text of dir.
  if (name.empty() || name == "." || name == "..") {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error).lexically_normal();
    fs::path last = absolute.has_filename() ? absolute : absolute.parent_path();
    if (!error && !last.filename().empty()) name = last.filename().string();
  }
  return name.empty() ? dir : name;
}

// Returns the tail of a subtitle, such as "; fixed: speed=2, size=10", or an empty text when no
// fixed parameter has a value. Keys and values are paired by position; ReadRuns leaves a value
// empty when runs.csv lacks its column, and such parameters are left out.
std::string FixedText(const TExperiment& experiment, const TRuns& runs) {
  std::string text;
  for (std::size_t k = 0; k < experiment.fixed.size() && k < runs.fixedValues.size(); ++k) {
    if (runs.fixedValues[k].empty()) continue;
    text += (text.empty() ? "; fixed: " : ", ") + experiment.fixed[k] + "=" + runs.fixedValues[k];
  }
  constexpr std::size_t kLimit = 120;
  // The limit counts bytes. Cutting at 117 leaves room for the three dots; when byte 117 is in the
  // middle of a UTF-8 character, the cut moves back to that character's first byte so that no
  // partial character remains.
  if (text.size() > kLimit) {
    std::size_t cut = kLimit - 3;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut) + "...";
  }
  return text;
}

/// "3 repetitions" or "2 to 3 repetitions" over the settings.
std::string RepetitionsText(const std::map<std::vector<std::string>, TSummary>& summaries) {
  // The starting values need at least one setting to replace them, which ReadRuns guarantees by
  // rejecting a table without runs.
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

// Chooses the chart from the request and the number of varied parameters. Only the branch over
// time calls read again; the others work from the runs already parsed.
std::string DrawPicture(const TPlotRequest& request, const TExperiment& experiment,
                        const TRuns& runs, const TFileReader& read) {
  const std::string metric(MetricName(request.metric));
  TChartText text;
  text.title = metric + " \xE2\x80\x94 " + ExperimentName(request.dir);
  text.valueLabel = "mean " + metric;
  const std::string fixed = FixedText(experiment, runs);

  // This comes before the checks on the number of parameters because each combination gets its own
  // line, so any number of varied parameters works, even none.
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
  // The map is keyed by the varied values in the order of experiment.varied; the lookups below
  // must build their keys the same way.
  const auto summaries = SummariseRuns(runs, request.metric);
  // With three runs per setting, 500 steps and one fixed parameter this reads "mean of 3
  // repetitions at the last step (500); fixed: speed=2".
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
        // The key is x before y, while the cells run row by row in y: with four x values, ix = 1
        // and iy = 2 fill cell 9. A pair that no run covers keeps its default summary.
        const auto found = summaries.find({map.x.values[ix], map.y.values[iy]});
        if (found != summaries.end()) map.cells[iy * map.x.values.size() + ix] = found->second;
      }
    }
    return HeatMapSvg(map);
  }
  TParameterChart chart;
  chart.text = text;
  chart.x = OrderedValues(runs, experiment, 0);
  // The values and the summary keys both come from the same runs, so at() finds every value.
  for (const std::string& value : chart.x.values) chart.points.push_back(summaries.at({value}));
  return ParameterChartSvg(chart);
}

}  // namespace

std::string SweepFile(const std::string& dir, std::string_view name) {
  return dir.ends_with('/') ? dir + std::string(name) : dir + "/" + std::string(name);
}

// The text returned by read lives only until the parsing call ends, so the parsed runs must own
// their strings rather than point into it.
std::string DrawSweepPicture(const TPlotRequest& request, const TFileReader& read) {
  const std::string experimentFile = SweepFile(request.dir, kExperimentFile);
  const TExperiment experiment = ReadExperiment(read(experimentFile), experimentFile);
  const std::string runsFile = SweepFile(request.dir, kRunsTable);
  const TRuns runs = ReadRuns(read(runsFile), runsFile, experiment);
  return DrawPicture(request, experiment, runs, read);
}

// The first record is the header and the rest hold one parameter each. Columns are found by name,
// so only the position of "parameter" is fixed.
std::string DrawIndicesPicture(const std::string& dir, const std::string& name,
                               const TFileReader& read) {
  const std::string file = SweepFile(dir, "analysis-" + name + ".csv");
  const TCsvResult csv = ReadCsv(read(file));
  if (!csv.Ok())
    throw EPlotError("'" + file + "' line " + std::to_string(csv.errorLine) + ": " + csv.error);
  if (csv.records.size() < 2) throw EPlotError("'" + file + "' holds no indices");
  const std::vector<std::string>& header = csv.records[0].fields;
  const auto column = [&](std::string_view wanted) -> std::optional<std::size_t> {
    const auto at = std::find(header.begin(), header.end(), wanted);
    if (at == header.end()) return std::nullopt;
    return static_cast<std::size_t>(at - header.begin());
  };
  if (header.empty() || header[0] != "parameter") {
    throw EPlotError("'" + file + "' is no analysis: its first column is not 'parameter'");
  }
  // The column names for one series. A series without a name for low, high or note gets NaN or an
  // empty note in that place.
  struct TWanted {
    std::string_view name, low, high, note;
  };
  std::vector<TWanted> wanted;
  std::string subtitle;
  // The first matching column decides the kind of analysis, so a table with both S1 and prcc would
  // be drawn as Sobol indices.
  if (column("S1")) {
    wanted = {{"S1", "S1_low", "S1_high", ""}, {"ST", "ST_low", "ST_high", ""}};
    subtitle = "first-order (S1) and total (ST) Sobol indices with 95 % bootstrap intervals";
  } else if (column("mu_star")) {
    wanted = {{"mu_star", "mu_star_low", "mu_star_high", ""}, {"sigma", "", "", ""}};
    subtitle = "Morris's elementary effects: mu_star with its 95 % interval, and sigma";
  } else if (column("prcc")) {
    wanted = {{"prcc", "", "", "p_value"}};
    subtitle = "partial rank correlation with the metric (p-values in the tooltips)";
  } else {
    throw EPlotError("'" + file + "' is no analysis: it has no S1, mu_star or prcc column");
  }
  TIndexChart chart;
  chart.text.title = "Which parameters matter for " + name;
  chart.text.subtitle = subtitle + " - " + ExperimentName(dir);
  chart.text.valueLabel = "index";
  // A missing column and the text "nan" both give NaN, which the chart shows as no bar or no
  // whisker instead of failing.
  const auto number = [&](const TCsvRecord& row, std::optional<std::size_t> at) -> double {
    if (!at) return std::numeric_limits<double>::quiet_NaN();
    const std::string& text = row.fields.at(*at);
    if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
    double v = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole field must be used up: "0.5x" parses as 0.5 but stops before the end, so it is
    // rejected. from_chars skips no leading blanks and ignores the locale.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
      throw EPlotError("'" + file + "' line " + std::to_string(row.line) + ": '" + text +
                       "' is no number");
    }
    return v;
  };
  // One series per wanted entry, in the same order, so that index k means the same series in both
  // vectors below.
  for (const TWanted& w : wanted) {
    TIndexSeries series;
    series.name = std::string(w.name);
    chart.series.push_back(series);
  }
  for (std::size_t r = 1; r < csv.records.size(); ++r) {
    const TCsvRecord& row = csv.records[r];
    // Equal lengths keep every column position taken from the header within the row.
    if (row.fields.size() != header.size()) {
      throw EPlotError("'" + file + "' line " + std::to_string(row.line) + ": a row of " +
                       std::to_string(row.fields.size()) + " fields; the header has " +
                       std::to_string(header.size()));
    }
    chart.parameters.push_back(row.fields[0]);
    // Each series gains exactly one value, low, high and note per row, which keeps all four
    // vectors aligned with chart.parameters.
    for (std::size_t k = 0; k < wanted.size(); ++k) {
      TIndexSeries& series = chart.series[k];
      series.values.push_back(number(row, column(wanted[k].name)));
      series.lows.push_back(wanted[k].low.empty() ? std::numeric_limits<double>::quiet_NaN()
                                                  : number(row, column(wanted[k].low)));
      series.highs.push_back(wanted[k].high.empty() ? std::numeric_limits<double>::quiet_NaN()
                                                    : number(row, column(wanted[k].high)));
      // The p-value is copied as text, so the tooltip shows it with the digits the table has.
      series.notes.push_back(wanted[k].note.empty() || !column(wanted[k].note)
                                 ? std::string()
                                 : "p = " + row.fields[*column(wanted[k].note)]);
    }
  }
  return IndexChartSvg(chart);
}

}  // namespace trelvash::sweep
