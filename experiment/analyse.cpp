/*
 * Turns the outputs of runs into sensitivity indices per parameter: Sobol or Morris indices where
 * the design is of that kind, rank correlations otherwise. Outputs come either from the steps
 * table of an experiment's folder, through ReadRunOutputs and AnalyseExperiment, or from a column
 * of a values file, through ReadValuesColumn, to be paired with a design table in AnalyseDesign.
 * Outputs and design points are matched by position alone, so both must keep the same order from
 * reading to estimating. Failures travel in the result's error text, which a caller has to check
 * before using the indices. The finished TAnalysis is laid out once as rows of text, which the CSV
 * and the aligned table share.
 */
#include "experiment/analyse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "experiment/folder.h"
#include "experiment/search.h"
#include "experiment/text.h"
#include "platform/one_line.h"

namespace trelvash::sweep {

namespace {

// Six significant digits, so 0.12345678 becomes "0.123457". NaN is handled first because printf
// may write it with a sign, depending on the platform.
std::string Number(double v) {
  if (std::isnan(v)) return "nan";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  // "-0" is 0.
  if (std::string_view(text) == "-0") return "0";
  return text;
}

// Accepts the text only if all of it is one finite number: "1.5x", " 1.5" and "+1.5" fail, and so
// do "inf" and "nan", which from_chars itself would read. The decimal point is a dot whatever the
// locale.
bool ParseNumber(std::string_view text, double& value) {
  if (text.empty()) return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size() &&
         std::isfinite(value);
}

/// The values of a column as numbers for the rank correlation: numbers as they are, true and
/// false as 1 and 0, any other text by the order in which its values first appear.
std::vector<double> Numeric(const std::vector<std::string>& column) {
  std::vector<double> values;
  // Decided for the whole column before any value is converted: a single text that is no number
  // makes the others codes too, so that quantities and codes are not mixed. "7", "x", "7" gives 0,
  // 1, 0.
  bool numbers = true;
  for (const std::string& text : column) {
    double v = 0;
    if (!ParseNumber(text, v)) numbers = false;
  }
  std::map<std::string, double> seen;
  for (const std::string& text : column) {
    double v = 0;
    if (numbers && ParseNumber(text, v)) {
      values.push_back(v);
    } else if (text == "true" || text == "false") {
      values.push_back(text == "true" ? 1 : 0);
    } else {
      // The map's size before the insertion is the next free code, and a text seen before keeps
      // its own: "b", "a", "b" gives 0, 1, 0.
      const auto [at, fresh] = seen.try_emplace(text, static_cast<double>(seen.size()));
      values.push_back(at->second);
    }
  }
  return values;
}

// The order of the names must match the order in which Rows pushes the values. Every method but
// Sobol and Morris falls to the rank correlations, as in Rows.
std::vector<std::string_view> Header(TDesignMethod method) {
  switch (method) {
    case TDesignMethod::Sobol:
      return {"parameter", "S1", "S1_low", "S1_high", "ST", "ST_low", "ST_high"};
    case TDesignMethod::Morris:
      return {"parameter", "mu", "mu_star", "sigma", "mu_star_low", "mu_star_high"};
    default:
      return {"parameter", "prcc", "p_value"};
  }
}

// The header row first, then a row per parameter. The index vector of the analysis's method must
// hold an entry for each parameter, in the same order, since both are read at the same i.
std::vector<std::vector<std::string>> Rows(const TAnalysis& a) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string_view> header = Header(a.method);
  rows.emplace_back(header.begin(), header.end());
  for (std::size_t i = 0; i < a.parameters.size(); ++i) {
    std::vector<std::string> row{a.parameters[i]};
    if (a.method == TDesignMethod::Sobol) {
      const TSobolIndex& x = a.sobol[i];
      for (const double v : {x.s1, x.s1Low, x.s1High, x.st, x.stLow, x.stHigh})
        row.push_back(Number(v));
    } else if (a.method == TDesignMethod::Morris) {
      const TMorrisIndex& x = a.morris[i];
      for (const double v : {x.mu, x.muStar, x.sigma, x.muStarLow, x.muStarHigh})
        row.push_back(Number(v));
    } else {
      row.push_back(Number(a.ranks[i].prcc));
      row.push_back(Number(a.ranks[i].p));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

/// The means of the outputs of each point's `repetitions` runs.
std::vector<double> PointMeans(const std::vector<double>& runs, std::int64_t repetitions) {
  std::vector<double> means;
  // The runs of one point lie next to each other: with 2 repetitions, six runs give three means,
  // of runs 0 and 1, 2 and 3, 4 and 5. An incomplete group at the end is left out. The repetitions
  // must be at least 1, as the loop advances by them.
  for (std::size_t at = 0; at + static_cast<std::size_t>(repetitions) <= runs.size();
       at += static_cast<std::size_t>(repetitions)) {
    double sum = 0;
    for (std::int64_t r = 0; r < repetitions; ++r) sum += runs[at + static_cast<std::size_t>(r)];
    means.push_back(sum / static_cast<double>(repetitions));
  }
  return means;
}

}  // namespace

std::string AnalysisCsv(const TAnalysis& analysis) {
  std::string text;
  for (const std::vector<std::string>& row : Rows(analysis)) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) text += ',';
      text += CsvField(row[c]);
    }
    text += '\n';
  }
  return text;
}

std::string AnalysisText(const TAnalysis& analysis) {
  const std::vector<std::vector<std::string>> rows = Rows(analysis);
  std::vector<std::size_t> widths;
  for (const std::vector<std::string>& row : rows) {
    // Grows the list to the longest row seen so far; new columns start at width 0.
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string text;
  for (const std::vector<std::string>& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string cell = ShownOnOneLine(row[c]);
      if (c == 0) {
        // Names are aligned left and, below, numbers right. The width was taken from the raw text,
        // and the cell shown may differ in length; the min keeps the unsigned subtraction from
        // wrapping round to a huge padding.
        line += cell + std::string(widths[c] - std::min(widths[c], cell.size()), ' ');
      } else {
        line += "  " + std::string(widths[c] - std::min(widths[c], cell.size()), ' ') + cell;
      }
    }
    text += line + '\n';
  }
  return text;
}

TAnalysis AnalyseDesign(const TDesignTable& design, const std::vector<double>& outputs,
                        const TAnalysisOptions& options) {
  TAnalysis a;
  // Each output belongs to the design row at the same index, so a differing count means that the
  // pairing is lost.
  if (outputs.size() != design.values.size()) {
    a.error = std::to_string(outputs.size()) + " values for a design of " +
              std::to_string(design.values.size()) + " points";
    return a;
  }
  // A table without unit coordinates has nothing to infer a method from and is treated as a plain
  // table.
  a.method = design.unit.points > 0 ? InferDesignMethod(design.unit) : TDesignMethod::Table;
  if (a.method == TDesignMethod::Sobol) {
    a.parameters = design.sampled;
    a.sobol = SobolIndices(outputs, design.unit.dimensions, options.resamples, options.seed);
    return a;
  }
  if (a.method == TDesignMethod::Morris) {
    a.parameters = design.sampled;
    a.morris = MorrisIndices(design.unit, outputs, options.resamples, options.seed);
    return a;
  }
  // The rank correlations of the options that vary: a sampled design's sampled options (by
  // their values, or their unit coordinates when the table has no column of values), any
  // other's every option column whose values differ.
  std::vector<std::vector<double>> inputs;
  if (!design.sampled.empty()) {
    for (std::size_t d = 0; d < design.sampled.size(); ++d) {
      const std::string& name = design.sampled[d];
      a.parameters.push_back(name);
      const auto at = std::find(design.options.begin(), design.options.end(), name);
      if (at == design.options.end()) {
        std::vector<double> column;
        // The unit coordinate can stand in for the value here; d is the option's place among the
        // sampled ones, which is also its dimension in the unit design.
        for (std::int64_t p = 0; p < design.unit.points; ++p)
          column.push_back(design.unit.At(p, d));
        inputs.push_back(std::move(column));
        continue;
      }
      std::vector<std::string> column;
      for (const std::vector<std::string>& row : design.values) {
        column.push_back(row[static_cast<std::size_t>(at - design.options.begin())]);
      }
      inputs.push_back(Numeric(column));
    }
  } else {
    for (std::size_t c = 0; c < design.options.size(); ++c) {
      std::vector<std::string> column;
      for (const std::vector<std::string>& row : design.values) column.push_back(row[c]);
      // An input that doesn't vary has no ranks to correlate. With no rows at all the predicate
      // isn't called, so front() isn't touched and every option counts as fixed.
      if (std::all_of(column.begin(), column.end(),
                      [&](const std::string& v) { return v == column.front(); })) {
        continue;  // a fixed option
      }
      a.parameters.push_back(design.options[c]);
      inputs.push_back(Numeric(column));
    }
  }
  // A plain table is reported under the method whose results are rank correlations, which is what
  // it gets.
  if (a.method == TDesignMethod::Table) a.method = TDesignMethod::Lhs;
  a.ranks = RankCorrelations(inputs, outputs);
  return a;
}

// Expects one output per run, in the order of the run numbers. The repetitions are averaged first,
// so that the estimators see one value per point.
TAnalysis AnalyseExperiment(const TSweepExperiment& e, const std::vector<double>& runOutputs,
                            const TAnalysisOptions& options) {
  TAnalysis a;
  a.method = e.method;
  if (static_cast<std::int64_t>(runOutputs.size()) != e.Runs()) {
    a.error = std::to_string(runOutputs.size()) + " outputs for an experiment of " +
              std::to_string(e.Runs()) + " runs";
    return a;
  }
  const std::vector<double> means = PointMeans(runOutputs, e.repetitions);
  for (const TOption& option : e.varied) a.parameters.push_back(option.name);
  switch (e.method) {
    case TDesignMethod::Sobol:
      // The estimator gets no design, only the outputs and the number of parameters: the order of
      // the means is what tells it which point is which.
      a.sobol = SobolIndices(means, e.varied.size(), options.resamples, options.seed);
      return a;
    case TDesignMethod::Morris:
      a.morris = MorrisIndices(e.unit, means, options.resamples, options.seed);
      return a;
    case TDesignMethod::Grid:
    case TDesignMethod::Table:
    case TDesignMethod::Lhs:
    case TDesignMethod::Search:
      break;
  }
  std::vector<std::vector<double>> inputs;
  const std::int64_t points = e.Combinations();
  for (std::size_t k = 0; k < e.varied.size(); ++k) {
    std::vector<std::string> column;
    for (std::int64_t p = 0; p < points; ++p) {
      // Choice(p) holds, for each varied option, the index of its value at point p. The column
      // thus follows the points in the order of the means: with 3 repetitions, entry 2 goes with
      // runs 6 to 8.
      column.push_back(e.varied[k].values[e.Choice(p)[k]].shown);
    }
    inputs.push_back(Numeric(column));
  }
  a.ranks = RankCorrelations(inputs, means);
  return a;
}

// Picks one metric at one step for every run. Rows may come in any order, as each is stored under
// its run number; if a run has several rows of the step, the last one counts.
TRunOutputs ReadRunOutputs(const TSweepExperiment& e, std::string_view stepsText,
                           std::string_view file, TMetric metric, std::int32_t step) {
  TRunOutputs result;
  const std::int64_t runs = e.Runs();
  result.values.assign(static_cast<std::size_t>(runs), 0.0);
  // Kept apart from the values because 0 is a possible output and can't mark a missing run.
  std::vector<bool> found(static_cast<std::size_t>(runs), false);
  // The metrics follow the leading columns in the order of kMetrics, so the third metric is at the
  // number of leading columns plus 2.
  std::size_t column = kStepsLeadingColumns.size();
  for (const TMetric m : kMetrics) {
    if (m == metric) break;
    ++column;
  }
  std::uint32_t line = 0;
  std::size_t at = 0;
  const std::string where = ShownOnOneLine(file);
  while (at < stepsText.size()) {
    ++line;
    std::size_t end = stepsText.find('\n', at);
    // The last line may lack its line break; at then moves past the end of the text, which ends
    // the loop.
    if (end == std::string_view::npos) end = stepsText.size();
    std::string_view row = stepsText.substr(at, end - at);
    at = end + 1;
    if (line == 1) continue;  // the header
    std::vector<std::string_view> fields;
    for (std::size_t from = 0;;) {
      const std::size_t comma = row.find(',', from);
      fields.push_back(row.substr(from, comma == std::string_view::npos ? row.npos : comma - from));
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    std::int64_t run = -1;
    std::int32_t rowStep = -1;
    double value = 0;
    // The number of fields is tested first, so that the indexing after it stays in bounds, and the
    // range of run guards the writes below. Rows of other steps have to pass too, as they are
    // skipped only afterwards.
    if (fields.size() != kStepsLeadingColumns.size() + kMetricCount ||
        std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), run).ec !=
            std::errc() ||
        std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), rowStep).ec !=
            std::errc() ||
        !ParseNumber(fields[column], value) || run < 0 || run >= runs) {
      result.error =
          where + ":" + std::to_string(line) + ": not a row of steps.csv of this experiment";
      return result;
    }
    if (rowStep != step) continue;
    result.values[static_cast<std::size_t>(run)] = value;
    found[static_cast<std::size_t>(run)] = true;
  }
  for (std::int64_t run = 0; run < runs; ++run) {
    if (!found[static_cast<std::size_t>(run)]) {
      result.error = where + ": run " + std::to_string(run) + " has no row of step " +
                     std::to_string(step) +
                     "; the analysis needs every run (trelvash-sweep "
                     "collect names the missing ones)";
      return result;
    }
  }
  return result;
}

// Returns the column's numbers in the order of the rows, one per design point as AnalyseDesign
// expects them. If the header repeats the name, its first column is taken; a file with a header
// alone gives no values and no error.
TRunOutputs ReadValuesColumn(std::string_view text, std::string_view file,
                             std::string_view column) {
  TRunOutputs result;
  const std::string where = ShownOnOneLine(file);
  const TCsvResult csv = ReadCsv(text);
  if (!csv.Ok()) {
    result.error = where + ":" + std::to_string(csv.errorLine) + ": " + csv.error;
    return result;
  }
  if (csv.records.empty()) {
    result.error = where + ": empty; give a header and a row per point";
    return result;
  }
  const std::vector<std::string>& header = csv.records[0].fields;
  const auto found = std::find(header.begin(), header.end(), column);
  if (found == header.end()) {
    result.error = where + ":1: no column '" + ShownOnOneLine(column) + "'";
    return result;
  }
  const auto c = static_cast<std::size_t>(found - header.begin());
  for (std::size_t r = 1; r < csv.records.size(); ++r) {
    const TCsvRecord& record = csv.records[r];
    double v = 0;
    // The length is compared before the field is read, since a short row may not reach column c.
    // The message below makes the same test again to tell the two cases apart.
    if (record.fields.size() != header.size() || !ParseNumber(record.fields[c], v)) {
      result.error = where + ":" + std::to_string(record.line) + ": " +
                     (record.fields.size() != header.size()
                          ? "a row of " + std::to_string(record.fields.size()) +
                                " fields; the header has " + std::to_string(header.size())
                          : ShownOnOneLine(column) + ": '" + ShownOnOneLine(record.fields[c]) +
                                "' is no finite number");
      return result;
    }
    result.values.push_back(v);
  }
  return result;
}

std::string AnalysisPath(const std::string& dir, std::string_view metric) {
  const std::string name = "analysis-" + std::string(metric) + ".csv";
  // "runs" and "runs/" both lead to "runs/analysis-...", and an empty dir gives the bare name,
  // relative to the working directory, rather than a path from the root.
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The experiment file is read first, because it tells how many runs the steps table must cover and
// which steps were recorded. The first failure ends the analysis with its message.
TAnalysis AnalyseFolder(const std::string& dir, TMetric metric, std::optional<std::int32_t> step,
                        const TAnalysisOptions& options) {
  TAnalysis a;
  const std::string join = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  const TExperimentResult read = ReadExperimentFile(join + std::string(kExperimentFile));
  if (!read.Ok()) {
    a.error = read.error;
    return a;
  }
  const TSweepExperiment& e = read.experiment;
  if (e.method == TDesignMethod::Search) {
    a.error = "'" + dir + "' holds a search, whose evaluations are in its " +
              std::string(kSearchTable) + "; a search has no design to analyse";
    return a;
  }
  // Steps count from 0, so without a given step an experiment of 100 steps is analysed at step 99.
  const std::int32_t at = step.value_or(e.steps - 1);
  // Checked before the table is read, so that a step outside the record is reported as such and
  // not as a run without a row.
  if (at < 0 || at >= e.steps || !e.Records(at)) {
    a.error = "--step: step " + std::to_string(at) +
              " is not recorded (the runs record the steps 0, " + std::to_string(e.recordEvery) +
              ", ... and the last, " + std::to_string(e.steps - 1) + ")";
    return a;
  }
  const std::string stepsPath = join + std::string(kStepsTable);
  const std::optional<std::string> text = ReadWholeFile(stepsPath);
  if (!text) {
    a.error = "cannot read '" + ShownOnOneLine(stepsPath) +
              "'; run the experiment (or collect its parts) first";
    return a;
  }
  const TRunOutputs outputs = ReadRunOutputs(e, *text, stepsPath, metric, at);
  if (!outputs.Ok()) {
    a.error = outputs.error;
    return a;
  }
  return AnalyseExperiment(e, outputs.values, options);
}

}  // namespace trelvash::sweep
