/*
 * Parses the sweep's tables and reduces them to means, checking structure and cross references on
 * the way. A table wrapper finds columns by header name and turns faults into errors that carry
 * file and line. The runs come first: their numbers, combinations and varied values are what the
 * recorded steps are joined to and what the summaries are grouped by. Parameter values stay text
 * throughout, so grouping is by spelling, and numbers serve only to order them.
 */
#include "plot_tables.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "experiment/experiment.h"
#include "platform/extended.h"
#include "plot_csv.h"

namespace trelvash::sweep {

namespace {

// Gives a prefix such as "runs.csv:7: ".
std::string Where(const std::string& file, std::size_t line) {
  return file + ":" + std::to_string(line) + ": ";
}

/// A field's text as an error message shows it: on one line, at most 40 bytes.
std::string Shown(std::string_view text) {
  return QuotedOnOneLine(text, {.maxBytes = 40});
}

// Carriage returns are removed at the end only; blanks and tabs go from both ends. The result is a
// view into the text passed in.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Keeps the order of first appearance, which OrderedValues falls back on for values that are not
// numbers.
void AddOnce(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// ---------------------------------------------------------------------------------------
// A CSV table's header and the fields of its rows.

class TTable {
 public:
  // Reads the header at once, so every later call can rely on it. The text and the file name are
  // kept by reference and must outlive the table; expected is used only in the message for an
  // empty file.
  TTable(std::string_view text, const std::string& file, const std::string& expected)
      : reader_(text), file_(file) {
    try {
      if (!reader_.Next(header_)) {
        throw EPlotError(file_ + ": the file is empty; expected the header line " + expected);
      }
    } catch (const ECsvError& e) {
      Fail(e.Line(), e.what());
    }
    // Names are compared after trimming, so "step" and " step" count as duplicates. Rejecting them
    // here means a lookup by name has a single answer.
    for (std::size_t i = 0; i < header_.fields.size(); ++i) {
      const std::string name(Trim(header_.fields[i]));
      for (std::size_t j = 0; j < i; ++j) {
        if (Trim(header_.fields[j]) == name) {
          Fail(header_.line, "column '" + name + "' appears twice in the header");
        }
      }
    }
  }

  /// The position of a column the table must have.
  std::size_t Column(const std::string& name, const std::string& why = {}) const {
    for (std::size_t i = 0; i < header_.fields.size(); ++i) {
      if (Trim(header_.fields[i]) == name) return i;
    }
    // Fail does not return, so this function needs no value after it. The why text extends the
    // message, for instance to say that the experiment asks for the column.
    Fail(header_.line, "the header has no column '" + name + "'" + why);
  }
  // For columns whose absence is allowed; the caller decides what stands in for them.
  std::optional<std::size_t> OptionalColumn(const std::string& name) const {
    for (std::size_t i = 0; i < header_.fields.size(); ++i) {
      if (Trim(header_.fields[i]) == name) return i;
    }
    return std::nullopt;
  }

  /// The next row, checked for the header's number of fields; false at the end.
  bool Next(TCsvRecord& row) {
    try {
      if (!reader_.Next(row)) return false;
    } catch (const ECsvError& e) {
      Fail(e.Line(), e.what());
    }
    // Every column position came from the header, so this check is what lets the other methods
    // index a row's fields directly.
    if (row.fields.size() != header_.fields.size()) {
      Fail(row.line, std::to_string(row.fields.size()) + " fields where the header has " +
                         std::to_string(header_.fields.size()));
    }
    return true;
  }

  // The column must be a position from this table's header, and the row must have passed Next.
  std::int64_t Integer(const TCsvRecord& row, std::size_t column) const {
    const auto value = ParseInteger(row.fields[column]);
    if (!value) {
      Fail(row.line, Name(column) + " is " + Shown(row.fields[column]) + ", not an integer");
    }
    return *value;
  }
  double Number(const TCsvRecord& row, std::size_t column) const {
    const auto value = ParseNumber(row.fields[column]);
    if (!value) {
      Fail(row.line, Name(column) + " is " + Shown(row.fields[column]) + ", not a number");
    }
    return *value;
  }

  // Marked noreturn so that callers may use a value right after checking it, without another
  // branch.
  [[noreturn]] void Fail(std::size_t line, const std::string& message) const {
    throw EPlotError(Where(file_, line) + message);
  }
  const std::string& File() const { return file_; }

 private:
  std::string Name(std::size_t column) const { return std::string(Trim(header_.fields[column])); }

  TCsvReader reader_;
  // A reference, not a copy: the caller's string must live as long as the table.
  const std::string& file_;
  TCsvRecord header_;
};

// Position m in the result belongs to kMetrics[m], the same index that TRun::metrics uses. Every
// metric column is required, whichever one is plotted.
std::array<std::size_t, kMetricCount> MetricColumns(const TTable& table) {
  std::array<std::size_t, kMetricCount> columns{};
  for (std::size_t m = 0; m < kMetricCount; ++m) {
    columns[m] = table.Column(std::string(MetricName(kMetrics[m])));
  }
  return columns;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// experiment.toml

TExperiment ReadExperiment(std::string_view text, const std::string& file) {
  // The parser reports failure in its result; here that becomes an exception, so callers handle
  // one kind of error for all tables.
  TExperimentKeys keys = ReadExperimentKeys(text, file);
  if (!keys.Ok()) throw EPlotError(keys.error);
  return TExperiment{std::move(keys.varied), std::move(keys.fixed), keys.steps};
}

// ---------------------------------------------------------------------------------------
// runs.csv

TRuns ReadRuns(std::string_view text, const std::string& file, const TExperiment& experiment) {
  TTable table(text, file, JoinedColumns(kRunsLeadingColumns) + ",...");
  const std::size_t runColumn = table.Column(std::string(kRunColumn));
  const std::size_t combinationColumn = table.Column(std::string(kCombinationColumn));
  const std::size_t repetitionColumn = table.Column(std::string(kRepetitionColumn));
  std::vector<std::size_t> variedColumns;
  for (const std::string& key : experiment.varied) {
    variedColumns.push_back(table.Column(key, ", which experiment.toml varies"));
  }
  // A fixed parameter may have no column. Its slot is kept as an empty optional so that positions
  // still match experiment.fixed.
  std::vector<std::optional<std::size_t>> fixedColumns;
  for (const std::string& key : experiment.fixed) fixedColumns.push_back(table.OptionalColumn(key));
  const auto metricColumns = MetricColumns(table);

  TRuns runs;
  std::unordered_map<std::int64_t, std::size_t> runIndex;
  std::unordered_map<std::int64_t, std::size_t> combinationIndex;  // -> its first run
  TCsvRecord row;
  while (table.Next(row)) {
    TRun run;
    run.line = row.line;
    run.run = table.Integer(row, runColumn);
    run.combination = table.Integer(row, combinationColumn);
    run.repetition = table.Integer(row, repetitionColumn);
    for (const std::size_t column : variedColumns) {
      run.varied.emplace_back(Trim(row.fields[column]));
    }
    // All metrics are parsed, so a damaged number is reported even if another metric is plotted.
    for (std::size_t m = 0; m < kMetricCount; ++m) {
      run.metrics[m] = table.Number(row, metricColumns[m]);
    }
    // The size before the push is the index this run is about to get. A failed emplace leaves the
    // earlier index in place, which gives the line for the message.
    if (const auto [it, added] = runIndex.emplace(run.run, runs.runs.size()); !added) {
      table.Fail(row.line, "run " + std::to_string(run.run) + " appears twice (first on line " +
                               std::to_string(runs.runs[it->second].line) + ")");
    }
    // emplace keeps the first run of a combination, and every later one is compared with it, so
    // all runs of a combination share their varied values.
    const auto [first, added] = combinationIndex.emplace(run.combination, runs.runs.size());
    if (!added) {
      const TRun& other = runs.runs[first->second];
      for (std::size_t k = 0; k < run.varied.size(); ++k) {
        // The comparison is on trimmed text: "0.5" and "0.50" count as different.
        if (run.varied[k] != other.varied[k]) {
          table.Fail(row.line, "combination " + std::to_string(run.combination) + " has " +
                                   experiment.varied[k] + "=" + Shown(run.varied[k]) +
                                   " here but " + Shown(other.varied[k]) + " on line " +
                                   std::to_string(other.line));
        }
      }
    }
    // Fixed values are taken from the first row alone and are not compared with later rows. A
    // missing column gives an empty text.
    if (runs.runs.empty()) {
      for (const auto& column : fixedColumns) {
        runs.fixedValues.push_back(column ? std::string(Trim(row.fields[*column])) : "");
      }
    }
    runs.runs.push_back(std::move(run));
  }
  if (runs.runs.empty()) throw EPlotError(file + ": no runs below the header");
  return runs;
}

// ---------------------------------------------------------------------------------------
// Summaries

std::size_t TParameterValues::IndexOf(std::string_view value) const {
  // Returns values.size() when the value is absent.
  return static_cast<std::size_t>(std::find(values.begin(), values.end(), value) - values.begin());
}

// Collects the distinct values of one varied parameter. If all are numbers they are sorted by size
// and numbers runs parallel to values: "10", "2", "1" become 1, 2, 10. Otherwise they stay in
// order of appearance and numbers stays empty, which tells the two cases apart.
TParameterValues OrderedValues(const TRuns& runs, const TExperiment& experiment,
                               std::size_t variedIndex) {
  TParameterValues result;
  result.key = experiment.varied.at(variedIndex);
  for (const TRun& run : runs.runs) AddOnce(result.values, run.varied.at(variedIndex));
  std::vector<double> numbers;
  for (const std::string& value : result.values) {
    const auto number = ParseNumber(value);
    // One value that is not a number is enough to give up sorting. result.numbers has not been
    // touched yet, so no partial list gets out.
    if (!number) return result;
    numbers.push_back(*number);
  }
  std::vector<std::size_t> order(result.values.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorting indices instead of values keeps each text with its number. Being stable, it leaves
  // equal numbers with different spellings, such as "1" and "1.0", in order of appearance.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return numbers[a] < numbers[b]; });
  std::vector<std::string> values;
  for (const std::size_t i : order) {
    values.push_back(result.values[i]);
    result.numbers.push_back(numbers[i]);
  }
  result.values = std::move(values);
  return result;
}

// Groups by varied values, not by combination number, so two combinations with the same values are
// pooled. Runs with 2, 4 and 9 give count 3, min 2, max 9 and mean 5.
std::map<std::vector<std::string>, TSummary> SummariseRuns(const TRuns& runs, TMetric metric) {
  const std::size_t m = static_cast<std::size_t>(metric);
  // Sums in extended precision: no sum of finite doubles overflows there, so every mean is
  // finite and lies between the smallest and largest value.
  std::map<std::vector<std::string>, std::pair<TSummary, TExtended>> sums;
  for (const TRun& run : runs.runs) {
    auto& [summary, sum] = sums[run.varied];
    const double value = run.metrics[m];
    // The first value must set both limits; comparing it with the initial ones could keep a number
    // that no run produced. Hence the count is raised only afterwards.
    summary.min = summary.count == 0 ? value : std::min(summary.min, value);
    summary.max = summary.count == 0 ? value : std::max(summary.max, value);
    ++summary.count;
    sum += value;
  }
  std::map<std::vector<std::string>, TSummary> result;
  for (auto& [setting, entry] : sums) {
    // The count is at least 1, since an entry exists only once a run has been added.
    entry.first.mean = static_cast<double>(entry.second / TExtended(entry.first.count));
    result.emplace(setting, entry.first);
  }
  return result;
}

// Gives a legend text such as "speed=2, size=10". The values must be in the order of
// experiment.varied.
std::string SettingLabel(const TExperiment& experiment, const std::vector<std::string>& varied) {
  if (varied.empty()) return "all runs";
  std::string label;
  for (std::size_t k = 0; k < varied.size(); ++k) {
    if (k > 0) label += ", ";
    label += experiment.varied.at(k) + "=" + varied[k];
  }
  return label;
}

// ---------------------------------------------------------------------------------------
// steps.csv

std::vector<TSeries> ReadMeansOverTime(std::string_view text, const std::string& file,
                                       const TRuns& runs, const TExperiment& experiment,
                                       TMetric metric) {
  TTable table(text, file, JoinedColumns(kStepsLeadingColumns) + ',' + MetricsHeader());
  const std::size_t runColumn = table.Column(std::string(kRunColumn));
  const std::size_t stepColumn = table.Column(std::string(kStepColumn));
  const auto metricColumns = MetricColumns(table);
  const std::size_t m = static_cast<std::size_t>(metric);

  // Maps run numbers to positions in runs.runs; ReadRuns has already ruled out duplicates.
  std::unordered_map<std::int64_t, std::size_t> runIndex;
  for (std::size_t i = 0; i < runs.runs.size(); ++i) runIndex.emplace(runs.runs[i].run, i);

  // Per run its (step, line) pairs, to find a step recorded twice; per combination the sum
  // and count of the metric at each step.
  std::vector<std::vector<std::pair<std::int64_t, std::size_t>>> stepsOfRun(runs.runs.size());
  // Keyed by combination, then step. The ordered inner map is what later yields the points with
  // ascending steps.
  std::map<std::int64_t, std::map<std::int64_t, std::pair<TExtended, std::size_t>>> sums;
  std::size_t rows = 0;
  TCsvRecord row;
  while (table.Next(row)) {
    ++rows;
    const std::int64_t run = table.Integer(row, runColumn);
    const std::int64_t step = table.Integer(row, stepColumn);
    double value = 0;
    // Every metric is parsed to check the row, but only the requested one is kept.
    for (std::size_t k = 0; k < kMetricCount; ++k) {
      const double number = table.Number(row, metricColumns[k]);
      if (k == m) value = number;
    }
    // A row in steps.csv carries only its run number here; the run supplies the combination, so an
    // unknown run cannot be assigned to a line.
    const auto found = runIndex.find(run);
    if (found == runIndex.end()) {
      table.Fail(row.line, "run " + std::to_string(run) + " is not in runs.csv");
    }
    if (step < 0) table.Fail(row.line, "step " + std::to_string(step) + " is negative");
    stepsOfRun[found->second].emplace_back(step, row.line);
    auto& [sum, count] = sums[runs.runs[found->second].combination][step];
    sum += value;
    ++count;
  }
  if (rows == 0) throw EPlotError(file + ": no recorded steps below the header");
  for (std::size_t i = 0; i < stepsOfRun.size(); ++i) {
    auto& steps = stepsOfRun[i];
    std::sort(steps.begin(), steps.end());
    for (std::size_t k = 1; k < steps.size(); ++k) {
      if (steps[k].first == steps[k - 1].first) {
        table.Fail(steps[k].second, "run " + std::to_string(runs.runs[i].run) + " has step " +
                                        std::to_string(steps[k].first) +
                                        " a second time (first on line " +
                                        std::to_string(steps[k - 1].second) + ")");
      }
    }
  }

  std::vector<TParameterValues> orders;
  for (std::size_t k = 0; k < experiment.varied.size(); ++k) {
    orders.push_back(OrderedValues(runs, experiment, k));
  }
  // Counts runs with at least one recorded step, so TSeries::runs can be lower than the number of
  // runs in the combination. A single point may rest on fewer still, as each step divides by its
  // own count.
  std::map<std::int64_t, std::size_t> runsWithSteps;
  for (std::size_t i = 0; i < stepsOfRun.size(); ++i) {
    if (!stepsOfRun[i].empty()) ++runsWithSteps[runs.runs[i].combination];
  }
  std::vector<std::pair<std::vector<std::size_t>, TSeries>> series;
  std::map<std::int64_t, bool> done;
  for (const TRun& run : runs.runs) {
    const auto found = sums.find(run.combination);
    // Each combination is emitted once, at its first run, whose varied values stand for all of
    // them. Combinations without recorded steps get no line.
    if (found == sums.end() || done[run.combination]) continue;
    done[run.combination] = true;
    TSeries line;
    line.combination = run.combination;
    line.varied = run.varied;
    line.runs = runsWithSteps[run.combination];
    for (const auto& [step, entry] : found->second) {
      line.points.emplace_back(step, static_cast<double>(entry.first / TExtended(entry.second)));
    }
    std::vector<std::size_t> position;
    // Positions come from orders built on these same runs, so IndexOf finds each value.
    for (std::size_t k = 0; k < orders.size(); ++k) {
      position.push_back(orders[k].IndexOf(run.varied[k]));
    }
    series.emplace_back(std::move(position), std::move(line));
  }
  // Positions compare from the first parameter on, so lines follow parameter order, not file
  // order: {0, 1} comes before {1, 0}. Combinations with equal values are ordered by number, which
  // makes the result independent of row order in that case.
  std::sort(series.begin(), series.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.combination < b.second.combination;
  });
  std::vector<TSeries> result;
  for (auto& entry : series) result.push_back(std::move(entry.second));
  return result;
}

}  // namespace trelvash::sweep
