/*
 * Looks for option values whose metric comes nearest a target, one set of runs at a time. The
 * optimiser proposes a point of the unit cube; the callback adds it to the experiment, makes its
 * repetitions through RunSweep, reads the metric back from the run files and returns the mean. An
 * empty answer from the callback ends the loop, and a status kept beside it says why. Evaluations
 * are numbered like the experiment's points, so evaluation i starts at run i * repetitions; the
 * search table and the report both rest on that.
 */
#include "experiment/search.h"

#include <nlopt.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "experiment/folder.h"
#include "experiment/text.h"
#include "platform/one_line.h"

namespace trelvash::sweep {

namespace {

constexpr std::string_view kProgram = "trelvash-sweep: search: ";

/// What the objective hands back to the search when it ends it.
struct TEnded {};

std::string Join(const std::string& dir, std::string_view name) {
  return dir.empty() || dir.back() == '/' ? dir + std::string(name) : dir + "/" + std::string(name);
}

}  // namespace

std::vector<TSearchEvaluation> MinimiseDistance(std::size_t dimensions, std::int64_t evaluations,
                                                double target, const TEvaluate& evaluate) {
  std::vector<TSearchEvaluation> done;
  if (dimensions == 0 || evaluations <= 0) return done;
  // NLopt takes a plain function pointer and one void pointer, so the lambda can capture nothing
  // and reaches its data through this struct, which outlasts the optimize call.
  struct TState {
    const TEvaluate* evaluate;
    std::vector<TSearchEvaluation>* done;
    double target;
    std::int64_t evaluations;
    bool ended = false;
  } state{&evaluate, &done, target, evaluations};
  nlopt::opt optimiser(nlopt::LN_COBYLA, static_cast<unsigned>(dimensions));
  optimiser.set_lower_bounds(std::vector<double>(dimensions, 0.0));
  optimiser.set_upper_bounds(std::vector<double>(dimensions, 1.0));
  // The limit is cut to 2^30 before the cast, because set_maxeval takes an int and a larger count
  // might not survive the narrowing.
  optimiser.set_maxeval(static_cast<int>(std::min<std::int64_t>(evaluations, 1 << 30)));
  // The objective is a square, so it gets down to 0 when the mean equals the target, and nothing
  // nearer can follow.
  optimiser.set_stopval(0);
  optimiser.set_xtol_abs(1e-9);
  optimiser.set_initial_step(std::vector<double>(dimensions, 0.25));
  optimiser.set_min_objective(
      [](unsigned n, const double* x, double*, void* data) -> double {
        auto& s = *static_cast<TState*>(data);
        // Counted here as well as by set_maxeval, so no point beyond the limit is evaluated; once
        // ended is set, a further call stops before it makes runs.
        if (s.ended || static_cast<std::int64_t>(s.done->size()) >= s.evaluations) {
          s.ended = true;
          throw nlopt::forced_stop();
        }
        std::vector<double> unit(x, x + n);
        // Keeps a coordinate that rounding has moved just past a bound inside the option's range.
        for (double& u : unit) u = std::clamp(u, 0.0, 1.0);
        const std::optional<TSearchEvaluation> result = (*s.evaluate)(unit);
        if (!result) {
          s.ended = true;
          throw nlopt::forced_stop();
        }
        s.done->push_back(*result);
        // The callback need not fill in its point: the clamped one is stored here, whatever it
        // returned.
        s.done->back().unit = unit;
        const double distance = result->mean - s.target;
        // With target 100, a mean of 97 gives 9 and one of 104 gives 16. An infinite or NaN mean
        // counts as the worst value, so the optimiser turns away from it, yet its evaluation stays
        // in the list.
        return std::isfinite(distance) ? distance * distance : HUGE_VAL;
      },
      &state);
  std::vector<double> x(dimensions, 0.5);
  double best = 0;
  try {
    optimiser.optimize(x, best);
  } catch (const std::exception&) {
    // A forced stop, or the optimiser giving up on rounding: the evaluations so far stand.
  }
  return done;
}

std::size_t BestEvaluation(const std::vector<TSearchEvaluation>& evaluations, double target) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < evaluations.size(); ++i) {
    // The strict comparison keeps the earlier of equals: for target 100 and means 90, 95, 105 the
    // result is 1. An empty list gives 0 too, so a caller has to test for that before indexing.
    if (std::fabs(evaluations[i].mean - target) < std::fabs(evaluations[best].mean - target)) {
      best = i;
    }
  }
  return best;
}

std::optional<double> RunFileMetric(std::string_view text, TMetric metric, std::int32_t step) {
  // The metrics follow the leading columns in the order of kMetrics, so kLargest is at 2 + 2 = 4.
  std::size_t column = kStepsLeadingColumns.size();
  for (const TMetric m : kMetrics) {
    if (m == metric) break;
    ++column;
  }
  const std::string stepText = std::to_string(step);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view row = text.substr(at, end - at);
    at = end + 1;
    if (row.starts_with("#")) continue;
    std::vector<std::string_view> fields;
    for (std::size_t from = 0;;) {
      const std::size_t comma = row.find(',', from);
      fields.push_back(row.substr(from, comma == std::string_view::npos ? row.npos : comma - from));
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    // Only steps.csv's rows have this many fields, and only they carry the step second.
    if (fields.size() != kStepsLeadingColumns.size() + kMetricCount || fields[1] != stepText) {
      continue;
    }
    double value = 0;
    const std::string_view field = fields[column];
    const auto result = std::from_chars(field.data(), field.data() + field.size(), value);
    // The number has to fill the field: "12x" gives nothing instead of 12.
    if (result.ec != std::errc() || result.ptr != field.data() + field.size()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

int RunSearch(TSweepExperiment e, const TSearchOptions& options, TSweepIo& io, std::ostream& out) {
  if (e.method != TDesignMethod::Search) {
    io.err << kProgram << ShownOnOneLine(e.path)
           << ": no [search] table; a search needs [search] with its evaluations and ranges\n"
           << std::flush;
    return kExitUsage;
  }
  e.searchGoal = std::string(MetricName(options.metric)) + " " + options.targetText;
  // Steps count from 0: of 300 steps the last is 299.
  const std::int32_t step = e.search.step.value_or(e.steps - 1);
  int status = kExitOk;
  const TEvaluate evaluate =
      [&](const std::vector<double>& unit) -> std::optional<TSearchEvaluation> {
    const std::int64_t point = e.AddPoint(unit);
    std::vector<std::int64_t> runs;
    // Point 2 with 3 repetitions owns runs 6, 7 and 8.
    for (std::int64_t r = 0; r < e.repetitions; ++r) runs.push_back(point * e.repetitions + r);
    TSweepOptions sweep;
    sweep.out = options.out;
    sweep.jobs = options.jobs;
    sweep.only = runs;
    // A part's report of each evaluation is not wanted; its errors are.
    std::ostringstream said;
    TSweepIo quiet{said, false, io.interrupted, {}};
    // Kept outside the lambda, because MinimiseDistance hands back only a shorter list and not the
    // reason.
    status = RunSweep(e, sweep, quiet);
    if (status != kExitOk) {
      io.err << said.str() << std::flush;
      return std::nullopt;
    }
    TSearchEvaluation evaluation;
    double sum = 0;
    for (const std::int64_t run : runs) {
      const std::optional<std::string> text = ReadWholeFile(RunFilePath(options.out, run));
      const std::optional<double> value =
          text ? RunFileMetric(*text, options.metric, step) : std::nullopt;
      if (!value) {
        io.err << kProgram << "cannot read the metric of run " << run << " from '"
               << ShownOnOneLine(RunFilePath(options.out, run)) << "'\n"
               << std::flush;
        status = kExitFailure;
        return std::nullopt;
      }
      // The first run sets both ends; the fields start at 0, which would otherwise stay the
      // smallest of values such as 12 and 15.
      if (run == runs.front() || *value < evaluation.min) evaluation.min = *value;
      if (run == runs.front() || *value > evaluation.max) evaluation.max = *value;
      sum += *value;
    }
    evaluation.mean = sum / static_cast<double>(runs.size());
    return evaluation;
  };
  std::vector<TSearchEvaluation> evaluations =
      MinimiseDistance(e.varied.size(), e.search.evaluations, options.target, evaluate);
  // An evaluation that ended the search has its point but not its runs.
  if (status != kExitOk) return status;
  if (evaluations.empty()) {
    io.err << kProgram << "no evaluation was made\n" << std::flush;
    return kExitFailure;
  }
  // The tables of every run, and the search's own.
  TFolderLock lock;
  if (lock.Take(options.out, TFolderLock::TMode::Shared) == TFolderLock::TOutcome::Busy) {
    io.err << kProgram << "'" << ShownOnOneLine(options.out)
           << "' is in use by a whole run; wait until it has ended\n"
           << std::flush;
    return kExitUsage;
  }
  const TCollectResult collected = CollectTables(options.out, e, io.interrupted);
  if (!collected.Ok()) {
    io.err << kProgram << collected.error << '\n' << std::flush;
    return collected.stopped ? kExitInterrupted : kExitFailure;
  }
  std::string table = "evaluation";
  for (const TOption& option : e.varied) {
    table += ',';
    table += CsvField(option.name);
  }
  table += ",mean,min,max\n";
  for (std::size_t i = 0; i < evaluations.size(); ++i) {
    table += std::to_string(i);
    // The repetitions of a point differ in seed and not in option values, so its first run speaks
    // for all: evaluation 4 with 3 repetitions looks at run 12.
    const std::vector<std::string> shown = e.Shown(static_cast<std::int64_t>(i) * e.repetitions);
    for (std::size_t k = 0; k < e.varied.size(); ++k) {
      table += ',';
      table += CsvField(shown[k]);
    }
    for (const double v : {evaluations[i].mean, evaluations[i].min, evaluations[i].max}) {
      table += ',';
      table += PlainDecimal(v);
    }
    table += '\n';
  }
  if (const std::string error = WriteWholeFile(Join(options.out, kSearchTable), table);
      !error.empty()) {
    io.err << kProgram << error << '\n' << std::flush;
    return kExitFailure;
  }
  const std::size_t best = BestEvaluation(evaluations, options.target);
  const std::vector<std::string> shown = e.Shown(static_cast<std::int64_t>(best) * e.repetitions);
  std::string values;
  for (std::size_t k = 0; k < e.varied.size(); ++k) {
    if (k > 0) values += ", ";
    values += e.varied[k].name;
    values += " = ";
    values += shown[k];
  }
  const TSearchEvaluation& b = evaluations[best];
  out << "best of " << evaluations.size() << " evaluations: evaluation " << best << ": " << values
      << "\n"
      << MetricName(options.metric) << " " << PlainDecimal(b.mean) << " (target "
      << options.targetText << "; its " << e.repetitions << " runs from " << PlainDecimal(b.min)
      << " to " << PlainDecimal(b.max) << ")\nits first run:\n  "
      << ShellCommand(kCommandProgram, e.Arguments(static_cast<std::int64_t>(best) * e.repetitions))
      << '\n'
      << std::flush;
  // Tested after the flush, so that output which could not be written ends in a failure status.
  return out ? kExitOk : kExitFailure;
}

}  // namespace trelvash::sweep
