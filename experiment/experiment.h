// An experiment: the runs of trelvash-batch that an experiment file describes. Every
// combination of the varied options' values, in nested order (the first varied key slowest,
// the last fastest), each repeated a number of times with a seed of its own.
//
// The file is TOML:
//
//   steps = 3000          # steps per run (1..2147483647, default 1000)
//   repetitions = 5       # runs per combination (default 1)
//   seed = 1              # run r (0-based, in table order) uses (seed + r) mod 2^32 (default 1)
//   record-every = 50     # metrics of the steps 0, N, 2N, ... and of the last (default 50)
//   [fixed]               # trelvash-batch options by their name without the dashes
//   cell-size = 4
//   [vary]                # a list of values, or { from, to, step } for numbers
//   evaporate = [0.05, 0.13, 0.25]
//   agents = { from = 100, to = 800, step = 100 }
//
// A [design] table chooses the points another way (experiment/design.h): `method = "table"`
// takes them from the rows of a CSV file (`file`, beside the experiment file), "lhs",
// "sobol" and "morris" sample them from [ranges] ({ from, to } per option: a point's unit
// coordinate u becomes from + u (to - from), integers rounded halves to even, decimals to
// kSampledPlaces places). Their points are numbered as written or generated, each repeated
// as a grid's combinations are; a [search] table (experiment/search.h) leaves the points to
// the search, which adds them one by one (AddPoint). Every design's values are read and
// checked as a grid's.
//
// Every run is the run trelvash-batch makes with the run's arguments (Arguments): each value
// is read by the option table that reads trelvash-batch's command line (run/options.h), so
// its ranges and checks are the experiment's, and each run's description (RunDescription) is built
// from the values so read. Reading a file checks every key and value and every combination
// of values, so that a bad file is refused with one line before anything runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/design.h"
#include "platform/extended.h"
#include "platform/stop_signal.h"
#include "run/options.h"
#include "run/run_description.h"

namespace trelvash::sweep {

/// The most runs an experiment may have.
inline constexpr std::int64_t kMaxRuns = 1'000'000;
/// The largest experiment file ReadExperimentFile reads; an experiment file is a few lines.
inline constexpr std::size_t kMaxExperimentBytes = 1 << 20;

/// The largest table a table design reads.
inline constexpr std::size_t kMaxTableBytes = std::size_t{64} << 20;
/// The decimal places to which a sampled decimal option is rounded, unless its range is
/// written with more.
inline constexpr int kSampledPlaces = 6;

/// One value of an option: what it sets in a run, the arguments it gives trelvash-batch and
/// how the tables show it.
struct TOptionValue {
  /// "--name" and its text; nothing for a flag that is false; "--mark" and a text for each
  /// cell of a mark value.
  std::vector<std::string> args;
  std::string shown;       ///< in the tables: the text, "true"/"false", marks separated by spaces
  std::uint32_t line = 0;  ///< the line it was written on (1-based)
  /// The arguments read once by the option table's reader into a description of its own:
  /// the value's typed form, which the runs' descriptions take (run::CopyOption).
  run::TDescriptionReading reading;
  /// Why the option table's reader refused it; reported when the first run that takes the
  /// value is checked.
  std::optional<run::TOptionError> fault;
  /// What the value adds to a run's row of runs.csv: its column's bytes, and its arguments'
  /// bytes in the command column, the double quotes among them, and whether they hold a
  /// character that makes the command a quoted CSV field.
  /// The smallest and largest column and row of the value's marks: a grid that holds these
  /// holds every mark of it.
  std::int32_t marksMinCol = 0, marksMaxCol = -1, marksMinRow = 0, marksMaxRow = -1;
  std::size_t shownBytes = 0;
  std::size_t commandBytes = 0;
  std::size_t commandQuotes = 0;
  bool commandNeedsQuotes = false;
};

/// A key of [fixed] or [vary].
struct TOption {
  std::string name;                  ///< the trelvash-batch option without its dashes
  std::vector<TOptionValue> values;  ///< a fixed option's one value; a varied one's, in order
  std::uint32_t line = 0;            ///< the line of its key
};

/// Where a run sits: its combination, its repetition and its seed.
struct TRunPlace {
  std::int64_t run = 0;
  std::int64_t combination = 0;
  std::int64_t repetition = 0;
  std::uint32_t seed = 0;
};

/// What the largest runs need, worked out from every run's configuration while the file
/// was read: the memory and disk checks before a sweep compare these with the machine.
struct TExperimentFigures {
  std::int64_t maxCells = 0;      ///< cells of the largest grid
  TExtended maxRunBytes = 0;      ///< memory of the largest run: world, agents, metric buffers
  TExtended maxPictureBytes = 0;  ///< memory of the largest picture, for the PNG files
  TExtended pngBytes = 0;         ///< at most the bytes of every run's PNG file together
  TExtended runsTableBytes = 0;   ///< at most the bytes of runs.csv
  TExtended stepsTableBytes = 0;  ///< at most the bytes of steps.csv
};

/// A sampled option's range, as [ranges] (or a search's) gives it: from and to as exact
/// decimals with `places` places (0 for an integer option).
struct TSampledRange {
  std::string name;
  std::uint32_t line = 0;
  std::int64_t fromUnits = 0, toUnits = 0;
  int places = 0;
  /// The value at u in the unit interval: from + u (to - from) rounded to the places,
  /// halves to even, as the tables show it.
  std::string ValueAt(double u) const;
};

/// The most evaluations, repetitions and options of a search.
inline constexpr std::int64_t kMaxSearchEvaluations = 10'000;
inline constexpr std::int64_t kMaxSearchRepetitions = 1000;
inline constexpr std::size_t kMaxSearchOptions = 4;

/// What a [search] table asks for (experiment/search.h runs it).
struct TSearchSettings {
  std::int64_t evaluations = 0;      ///< the most evaluations
  std::optional<std::int32_t> step;  ///< the step whose metric counts (default: the last)
};

class TSweepExperiment {
 public:
  std::string path;  ///< the file as it was named
  std::string text;  ///< its bytes
  std::int32_t steps = 1000;
  std::int64_t repetitions = 1;
  std::uint32_t seed = 1;
  std::int32_t recordEvery = 50;
  /// [vary] for the grid, [ranges] for a sampled design, the table's columns for a table, in
  /// the order written; for every design but the grid, each value once, in the order met.
  std::vector<TOption> varied;
  std::vector<TOption> fixed;  ///< [fixed], in the order written
  TExperimentFigures figures;

  // --- the design ([design]; the grid of [vary] when there is none) ---
  TDesignMethod method = TDesignMethod::Grid;
  std::int64_t samples = 0;      ///< lhs: runs; sobol: base samples; morris: trajectories
  std::int32_t levels = 4;       ///< morris: the levels of its grid
  std::uint32_t designSeed = 1;  ///< the design's own seed
  std::string tableFile;         ///< table: the file as [design] names it
  std::string tablePath;         ///< table: the file read (beside the experiment file)
  std::string tableText;         ///< table: its bytes
  /// For every design but the grid: the points, and each point's index into varied[k].values
  /// (pointChoices[point * varied.size() + k]).
  std::int64_t points = 0;
  std::vector<std::uint32_t> pointChoices;
  /// For a sampled design: each point's coordinates in the unit cube, a dimension for each
  /// varied option, before they were mapped onto its range.
  TUnitDesign unit;
  /// For a sampled design and a search: the ranges, in the order of varied.
  std::vector<TSampledRange> ranges;
  /// For a search.
  TSearchSettings search;
  /// For a search: what its points depend on besides the file (the metric and the target),
  /// part of Hash().
  std::string searchGoal;
  bool Sampled() const {
    return method == TDesignMethod::Lhs || method == TDesignMethod::Sobol ||
           method == TDesignMethod::Morris;
  }

  std::int64_t Combinations() const;
  std::int64_t Runs() const { return Combinations() * repetitions; }
  TRunPlace Place(std::int64_t run) const;
  /// The index into varied[k].values that `combination` takes, for each k.
  std::vector<std::size_t> Choice(std::int64_t combination) const;

  /// Whether the step with this number (the steps done before it, as trelvash-batch's CSV
  /// numbers them) has a row of metrics: a multiple of recordEvery, or the last step.
  bool Records(std::int32_t step) const { return step % recordEvery == 0 || step == steps - 1; }
  /// The number of steps with a row of metrics in each run.
  std::int64_t RecordedSteps() const;

  /// The description of run `run`: every varied option's value and every fixed option's,
  /// read once from the file, with the run's seed and the experiment's steps.
  run::TRunDescription RunDescription(std::int64_t run) const;
  /// The arguments after the program name that make trelvash-batch make run `run`: each
  /// varied option's value, each fixed option's, in the column order, then --seed and
  /// --steps.
  std::vector<std::string> Arguments(std::int64_t run) const;
  /// The option values of `run` as the tables show them, in the column order.
  std::vector<std::string> Shown(std::int64_t run) const;
  /// The option names in the column order: the varied keys as written, then the fixed keys
  /// as written.
  std::vector<std::string> ColumnNames() const;

  /// A name for the file's exact bytes (TextHash), and for a table design its table's, for
  /// a search its goal's.
  std::string Hash() const;

  /// Adds a point at `unit` (a coordinate for each range) to a search; returns its number.
  std::int64_t AddPoint(const std::vector<double>& unit);
};

/// An experiment or the one-line message of the first fault in its file
/// ("FILE:LINE: [vary] agents: ...", without the program's name).
struct TExperimentResult {
  TSweepExperiment experiment;
  std::string error;
  bool stopped = false;  ///< a stop request ended the check (the error is kStopped)
  bool Ok() const { return error.empty(); }
};

/// Reads an experiment from the text of its file; `path` names it in messages. An
/// experiment of more than `maxRuns` runs (at least 1, at most kMaxRuns) is refused, and
/// so is a range of more values, before any value of it is made. Every value is read once
/// by the option table's reader, and every combination of values is checked once as a whole
/// (its grid, its marks inside the grid), so the time grows with the values and the
/// combinations, not with their product with the arguments. When `stop` is given and becomes
/// true, the check ends with the error kStopped.
TExperimentResult ParseExperiment(std::string_view text, std::string_view path,
                                  std::int64_t maxRuns = kMaxRuns, const TStopFlag* stop = nullptr);
/// Reads the file (at most kMaxExperimentBytes) and then its text.
TExperimentResult ReadExperimentFile(const std::string& path, const TStopFlag* stop = nullptr);

/// The error of a check that a stop request ended.
inline constexpr std::string_view kStopped = "stopped";

/// How an option of trelvash-batch takes its value in an experiment (the option table's
/// TOptionUse): Integer, Decimal, Text (--rule), Flag (--no-diffuse), Mark (--mark), or
/// Refused (set by the experiment itself or an output file: not allowed).
using TOptionKind = run::TOptionUse;

/// The names an experiment file gives, none of its values checked: what a reader of an
/// experiment's tables needs (their option columns).
struct TExperimentKeys {
  /// The keys of [vary] (or of [ranges], or the header of a design's table), in the order
  /// written.
  std::vector<std::string> varied;
  std::string method = "grid";        ///< [design]'s method, when it is a string
  std::vector<std::string> fixed;     ///< the keys of [fixed], in the order written
  std::optional<std::int64_t> steps;  ///< the top-level `steps`, when it is an integer
  /// "" or the one-line message when the text is no TOML ("FILE:LINE: ...", as
  /// ParseExperiment says it).
  std::string error;
  bool Ok() const { return error.empty(); }
};

/// Reads the keys of an experiment from the text of its file; `path` names it in messages.
/// Only the TOML syntax is checked: `vary` and `fixed` other than tables, other keys and all
/// values are left alone.
TExperimentKeys ReadExperimentKeys(std::string_view text, std::string_view path);

/// The kind of the trelvash-batch option `name` (without dashes); nothing for a name that
/// is no option of it.
std::optional<TOptionKind> OptionKind(std::string_view name);

}  // namespace trelvash::sweep
