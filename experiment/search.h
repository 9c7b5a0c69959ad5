// A search: values of one to four options whose metric, the mean over a few runs, comes
// nearest to a target. The experiment file gives them in [search]:
//
//   [search]
//   evaluations = 40      # the most evaluations (1..10000)
//   repetitions = 3       # runs per evaluation (1..1000, default 1)
//   step = 299            # the step whose metric counts (default: the last)
//   [search.ranges]       # the options searched, as [ranges] gives them
//   agents = { from = 50, to = 400 }
//
// The optimiser is NLopt's COBYLA (Powell's derivative-free method of linear approximations,
// which keeps to the bounds), minimising the square of the distance from the target over
// the unit cube from its centre, with a first step of a quarter of every range. Each
// evaluation is a point of the experiment whose runs are made into the folder as any
// experiment's are (its run files, exact and resumable); the optimiser is deterministic and
// its objective is a function of the runs' outputs, which for every evaluation are made with
// the same seeds (repetition r with seed + r: the points are compared on common random
// numbers), so a search given again makes the same
// points, finds their runs there and goes on after the last.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "experiment/experiment.h"
#include "experiment/schema.h"
#include "experiment/sweep_run.h"

namespace trelvash::sweep {

inline constexpr std::string_view kSearchTable = "search.csv";

/// One evaluation: its point in the unit cube, and the metric's mean, smallest and largest
/// over its runs.
struct TSearchEvaluation {
  std::vector<double> unit;
  double mean = 0, min = 0, max = 0;
};

/// What evaluates a point: the evaluation, or nothing to end the search.
using TEvaluate = std::function<std::optional<TSearchEvaluation>(const std::vector<double>& unit)>;

/// Minimises (mean - target)^2 over [0, 1]^dimensions with COBYLA, at most `evaluations`
/// evaluations; returns them in order (fewer when the optimiser converged first, the target
/// was met exactly, or `evaluate` ended it).
std::vector<TSearchEvaluation> MinimiseDistance(std::size_t dimensions, std::int64_t evaluations,
                                                double target, const TEvaluate& evaluate);

/// The evaluation nearest to the target, the first of equals; 0 for none.
std::size_t BestEvaluation(const std::vector<TSearchEvaluation>& evaluations, double target);

struct TSearchOptions {
  std::string out;  ///< the folder DIR
  TMetric metric = TMetric::kLargest;
  double target = 0;
  std::string targetText;  ///< as given, part of what the runs' files are named by
  std::int32_t jobs = 0;   ///< runs at a time; 0: the number of cores
};

/// The search of an experiment with [search] into DIR: its evaluations' runs, the tables of
/// all its runs (DIR/runs.csv, DIR/steps.csv), DIR/search.csv (evaluation, the options'
/// values, mean, min, max), and on `out` the best point, its metric with the spread, and the
/// trelvash-batch command of its first run. Returns the exit status; errors on io.err.
int RunSearch(TSweepExperiment experiment, const TSearchOptions& options, TSweepIo& io,
              std::ostream& out);

/// The metric at `step` in a run file's text, or nothing when it has no such row.
std::optional<double> RunFileMetric(std::string_view text, TMetric metric, std::int32_t step);

}  // namespace trelvash::sweep
