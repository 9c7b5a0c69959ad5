// `trelvash-sweep analyse`: the sensitivity of a metric to the options an experiment varies,
// from its folder (the mean over each point's repetitions of the metric at one step, from
// DIR/steps.csv) or from a design that `trelvash-sweep design` wrote and the values of any
// model at its points. The estimators are experiment/analysis.h's:
//
//   sobol            parameter,S1,S1_low,S1_high,ST,ST_low,ST_high
//   morris           parameter,mu,mu_star,sigma,mu_star_low,mu_star_high
//   lhs, grid, table parameter,prcc,p_value
//
// Numbers are written with six significant digits ("%.6g"), a number that cannot be
// estimated (a parameter that never varies, an output that never changes) as "nan".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/analysis.h"
#include "experiment/design.h"
#include "experiment/design_table.h"
#include "experiment/experiment.h"
#include "experiment/schema.h"

namespace trelvash::sweep {

/// An analysis: the estimates of one of the three kinds, a row per parameter.
struct TAnalysis {
  TDesignMethod method = TDesignMethod::Grid;
  std::vector<std::string> parameters;
  std::vector<TSobolIndex> sobol;
  std::vector<TMorrisIndex> morris;
  std::vector<TRankCorrelation> ranks;
  std::string error;  ///< "" or the one-line reason there is none
  bool Ok() const { return error.empty(); }
};

struct TAnalysisOptions {
  std::int32_t resamples = kDefaultResamples;
  std::uint64_t seed = kDefaultBootstrapSeed;
};

/// The header and rows of the analysis as CSV text, and as a table with aligned columns.
std::string AnalysisCsv(const TAnalysis& analysis);
std::string AnalysisText(const TAnalysis& analysis);

/// The analysis of `outputs` (one per point) over the points of a design read back from
/// its table (ReadDesignTable): the design's kind told from its unit columns
/// (InferDesignMethod), the rank correlations of the option columns for any other.
TAnalysis AnalyseDesign(const TDesignTable& design, const std::vector<double>& outputs,
                        const TAnalysisOptions& options = {});

/// The analysis of an experiment whose runs have been made, from the mean of each point's
/// runs: `metric` at `step` (nothing: the last step) of each run, by run (runs * metrics).
TAnalysis AnalyseExperiment(const TSweepExperiment& experiment,
                            const std::vector<double>& runOutputs,
                            const TAnalysisOptions& options = {});

/// The metric at `step` of every run of the experiment, from the text of DIR/steps.csv, or
/// the one-line error (`file` names it in the error).
struct TRunOutputs {
  std::vector<double> values;  ///< values[run]
  std::string error;
  bool Ok() const { return error.empty(); }
};
TRunOutputs ReadRunOutputs(const TSweepExperiment& experiment, std::string_view stepsText,
                           std::string_view file, TMetric metric, std::int32_t step);

/// The column `column` of a CSV text with a header, one number a row, or the error
/// ("FILE:LINE: ...").
TRunOutputs ReadValuesColumn(std::string_view text, std::string_view file, std::string_view column);

/// The whole analysis of the folder DIR: its experiment, DIR/steps.csv, the analysis.
TAnalysis AnalyseFolder(const std::string& dir, TMetric metric, std::optional<std::int32_t> step,
                        const TAnalysisOptions& options = {});

/// DIR/analysis-NAME.csv.
std::string AnalysisPath(const std::string& dir, std::string_view metric);

}  // namespace trelvash::sweep
