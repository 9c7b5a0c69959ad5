// What `trelvash-sweep plot` reads from a sweep's folder: the keys of experiment.toml, the
// runs of runs.csv and the recorded steps of steps.csv, and the summaries drawn from them.
//
// Every function here works on text already read; a damaged table throws EPlotError whose
// message names the file and, where there is one, the line ("runs.csv:7: ...").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "experiment/schema.h"
#include "platform/one_line.h"

namespace trelvash::sweep {

/// A sweep folder that cannot be plotted; the message is one line, without the program.
/// Control characters that the message takes from a file (a key, a field) show as \xNN.
class EPlotError : public std::runtime_error {
 public:
  explicit EPlotError(const std::string& message) : std::runtime_error(ShownOnOneLine(message)) {}
};

// ---------------------------------------------------------------------------------------
// experiment.toml

/// What a plot needs of the experiment: the names of its parameters, in file order.
struct TExperiment {
  std::vector<std::string> varied;    ///< the keys of [vary] (and of [vary.KEY] tables)
  std::vector<std::string> fixed;     ///< the keys of [fixed]
  std::optional<std::int64_t> steps;  ///< the top-level `steps`, when it is an integer
};

/// Reads the keys of the experiment from its TOML text, with the experiment reader
/// (ReadExperimentKeys): values other than `steps` are not interpreted.
TExperiment ReadExperiment(std::string_view text, const std::string& file);

// ---------------------------------------------------------------------------------------
// runs.csv

struct TRun {
  std::int64_t run = 0;
  std::int64_t combination = 0;
  std::int64_t repetition = 0;
  std::vector<std::string> varied;             ///< the varied parameters' values, as written
  std::array<double, kMetricCount> metrics{};  ///< at the last step, in kMetrics order
  std::size_t line = 0;
};

struct TRuns {
  std::vector<std::string> fixedValues;  ///< the fixed parameters' values of the first run
  std::vector<TRun> runs;                ///< in file order, at least one
};

/// Reads runs.csv. The header must name run, combination, repetition, every varied and
/// fixed parameter and the four metrics (columns are found by name); every row must have
/// the header's number of fields, integers in run, combination and repetition, finite
/// numbers in the metrics, a run number of its own, and the same varied values as every
/// other row of its combination.
TRuns ReadRuns(std::string_view text, const std::string& file, const TExperiment& experiment);

// ---------------------------------------------------------------------------------------
// Summaries

/// The values one varied parameter takes, in the order a plot shows them: ascending when
/// every value is a number, otherwise in the order they first appear in runs.csv.
struct TParameterValues {
  std::string key;
  std::vector<std::string> values;  ///< as written in runs.csv
  std::vector<double> numbers;      ///< the values as numbers; empty when not all are
  bool Numeric() const { return !numbers.empty(); }
  /// The position of `value` in `values`, or values.size() when it is not there.
  std::size_t IndexOf(std::string_view value) const;
};

TParameterValues OrderedValues(const TRuns& runs, const TExperiment& experiment,
                               std::size_t variedIndex);

/// A metric over the repetitions of one setting.
struct TSummary {
  std::size_t count = 0;  ///< runs; 0 when the setting has none
  double mean = 0;
  double min = 0;
  double max = 0;
};

/// The metric at the last step, summarised per setting of the varied parameters (the key is
/// the runs' `varied` values).
std::map<std::vector<std::string>, TSummary> SummariseRuns(const TRuns& runs, TMetric metric);

/// "evaporate=0.1, agents=100"; "all runs" when nothing is varied.
std::string SettingLabel(const TExperiment& experiment, const std::vector<std::string>& varied);

// ---------------------------------------------------------------------------------------
// steps.csv

/// One combination's metric, averaged over its repetitions at each recorded step.
struct TSeries {
  std::int64_t combination = 0;
  std::vector<std::string> varied;
  std::size_t runs = 0;                                 ///< runs with recorded steps
  std::vector<std::pair<std::int64_t, double>> points;  ///< (step, mean), steps ascending
};

/// Reads steps.csv (run, step and the four metrics, found by name) and averages `metric`
/// per combination and step. Every run must be one of `runs`, every (run, step) appear
/// once. The series come in the order of the varied values (as OrderedValues gives them),
/// then of the combination number; combinations without recorded steps are left out.
std::vector<TSeries> ReadMeansOverTime(std::string_view text, const std::string& file,
                                       const TRuns& runs, const TExperiment& experiment,
                                       TMetric metric);

}  // namespace trelvash::sweep
