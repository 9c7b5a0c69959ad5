// The experiment folder's files and the columns of its tables: named once here, for the
// engine that writes them (experiment/folder.h, experiment/sweep_run.h) and the plots that
// read them (plot/).
//
//   runs.csv   run,combination,repetition,seed, the options' values in the column order
//              (TSweepExperiment::ColumnNames), the metrics of the last step, command
//   steps.csv  run,step, the metrics of the step
//
// A run file (runs/run-NNNNNN.csv) holds the run's rows of both tables: its steps.csv rows,
// then its runs.csv row, between a first line naming the run and the experiment and a last
// line "# end".
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trelvash::sweep {

// --- the folder ------------------------------------------------------------------------------

inline constexpr std::string_view kExperimentFile = "experiment.toml";
inline constexpr std::string_view kRunsTable = "runs.csv";
inline constexpr std::string_view kStepsTable = "steps.csv";
inline constexpr std::string_view kRunFolder = "runs";
inline constexpr std::string_view kPngFolder = "png";
/// The folder's lock file (experiment/folder.h, TFolderLock): made once, never removed.
inline constexpr std::string_view kLockFile = ".trelvash-sweep.lock";

// --- the columns -----------------------------------------------------------------------------

inline constexpr std::string_view kRunColumn = "run";
inline constexpr std::string_view kCombinationColumn = "combination";
inline constexpr std::string_view kRepetitionColumn = "repetition";
inline constexpr std::string_view kSeedColumn = "seed";
inline constexpr std::string_view kStepColumn = "step";
inline constexpr std::string_view kCommandColumn = "command";
/// The program of the command column's command lines.
inline constexpr std::string_view kCommandProgram = "trelvash-batch";

/// The columns of runs.csv before the options' values, and of steps.csv before the metrics.
inline constexpr std::array<std::string_view, 4> kRunsLeadingColumns = {
    kRunColumn, kCombinationColumn, kRepetitionColumn, kSeedColumn};
inline constexpr std::array<std::string_view, 2> kStepsLeadingColumns = {kRunColumn, kStepColumn};

/// The measures recorded per run and step, in the order of their columns in both tables.
enum class TMetric { kMarked, kTrails, kLargest, kOnTrail };
inline constexpr std::size_t kMetricCount = 4;
inline constexpr std::array<TMetric, kMetricCount> kMetrics = {
    TMetric::kMarked, TMetric::kTrails, TMetric::kLargest, TMetric::kOnTrail};

/// The column name: "marked", "trails", "largest" or "on_trail".
constexpr std::string_view MetricName(TMetric metric) {
  switch (metric) {
    case TMetric::kMarked:
      return "marked";
    case TMetric::kTrails:
      return "trails";
    case TMetric::kLargest:
      return "largest";
    case TMetric::kOnTrail:
      return "on_trail";
  }
  return "marked";
}

/// The metric a column name stands for; empty for any other name.
constexpr std::optional<TMetric> MetricFromName(std::string_view name) {
  for (const TMetric metric : kMetrics) {
    if (MetricName(metric) == name) return metric;
  }
  return std::nullopt;
}

/// The columns as a header line shows them, separated by commas: "run,step".
template <std::size_t N>
std::string JoinedColumns(const std::array<std::string_view, N>& columns) {
  std::string text;
  for (const std::string_view column : columns) {
    if (!text.empty()) text += ',';
    text += column;
  }
  return text;
}

/// "marked,trails,largest,on_trail".
inline std::string MetricsHeader() {
  std::string text;
  for (const TMetric metric : kMetrics) {
    if (!text.empty()) text += ',';
    text += MetricName(metric);
  }
  return text;
}

}  // namespace trelvash::sweep
