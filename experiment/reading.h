// The pieces that the reading of an experiment file shares between its files (reading the
// keys, the designs, checking the runs): the file's faults with their lines, the TOML nodes
// in the order written, and decimals in fixed point. Private to the experiment folder.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/experiment.h"

namespace trelvash::sweep::reading {

inline constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

/// An option of the table (run/options.h) as an experiment names it: without its dashes.
struct TOptionInfo {
  std::string_view name;
  TOptionKind kind;
  std::string_view refusal;  ///< why a Refused option is refused
};

std::optional<TOptionInfo> FindOption(std::string_view name);

/// A fault in the file: its line (0 when not known) and the message after "FILE:LINE: ";
/// `file`, when not empty, names another file than the experiment's (a design's table).
struct TFault {
  std::uint32_t line = 0;
  std::string message;
  std::string file;
};

[[noreturn]] void Throw(std::uint32_t line, std::string message);
[[noreturn]] void TooManyRuns(std::int64_t maxRuns);

std::string_view TypeName(const toml::node& node);
std::uint32_t LineOf(const toml::node& node);

/// A table's entries in the order they were written.
struct TEntry {
  std::string key;
  const toml::node* node;
  std::uint32_t line;
};
std::vector<TEntry> Ordered(const toml::table& table);

/// The entry's integer in low..high, or a fault.
std::int64_t Integer(const TEntry& entry, std::int64_t low, std::int64_t high);

/// units / 10^places, exactly.
struct TDecimal {
  std::int64_t units = 0;
  int places = 0;
};
std::string DecimalText(TDecimal d);
/// The number a node holds as an exact decimal: an integer as it is, a float as the
/// shortest plain decimal that reads back as it.
TDecimal DecimalOf(const toml::node& node, const std::string& where);
/// d with `places` decimal places (at least its own).
TDecimal Widened(TDecimal d, int places, std::uint32_t line, const std::string& where);

/// The decimal units / 10^places as the tables show it.
std::string RangeText(std::int64_t units, int places);

/// A check that a stop request ended.
struct TStoppedCheck {};

/// Reads the value's arguments once with the option table's reader, and works out what it
/// adds to a row of runs.csv.
void Typed(TOptionValue& value);

/// Checks every run of the experiment as the batch runner checks a command line, and works
/// out the figures (experiment_check.cpp).
void CheckRuns(TSweepExperiment& e, const TStopFlag* stop);

/// The digits of a number as text.
std::size_t Digits(std::int64_t value);

/// Adds what the runs of the combination whose first run is `first` need to the figures.
void AddRunFigures(TSweepExperiment& e, std::int64_t first, const run::TRunDescription& description,
                   std::int64_t cellsX, std::int64_t cellsY,
                   const std::vector<const TOptionValue*>& values, std::size_t commandRest);

/// Reads [design] and [ranges] (or the table a design names) into the experiment, after
/// the rest of the file (design_reading.cpp). `design` and `ranges` may be null.
void ReadDesign(TSweepExperiment& e, const TEntry* design, const TEntry* ranges,
                const TEntry* search, std::uint32_t repetitionsLine, std::int64_t maxRuns,
                const TStopFlag* stop);

}  // namespace trelvash::sweep::reading
