// A design as a table: the CSV that `trelvash-sweep design` writes (a column `point`, a
// column per option with the point's value as runs.csv shows it, and for a sampled design a
// column `unit:NAME` per sampled option with its coordinate in the unit interval), and the
// CSV reading that the tables of table designs and of analyses share.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/design.h"
#include "experiment/experiment.h"

namespace trelvash::sweep {

/// One record of a CSV text: its fields and the line it starts on (1-based).
struct TCsvRecord {
  std::uint32_t line = 0;
  std::vector<std::string> fields;
};

/// The records of a CSV text (RFC 4180: fields in double quotes may hold commas, quotes
/// doubled and line breaks; lines end with LF or CRLF; a last line break is optional), or
/// the first fault and its line. An empty line is a fault: a table has a row per point.
struct TCsvResult {
  std::vector<TCsvRecord> records;
  std::string error;
  std::uint32_t errorLine = 0;
  bool Ok() const { return error.empty(); }
};
TCsvResult ReadCsv(std::string_view text);

/// The prefix of a unit column's name: "unit:evaporate".
inline constexpr std::string_view kUnitPrefix = "unit:";
inline constexpr std::string_view kPointColumn = "point";

/// Writes the experiment's points as `trelvash-sweep design` does.
void WriteDesignTable(const TSweepExperiment& experiment, std::ostream& out);

/// A design read back from its table.
struct TDesignTable {
  std::vector<std::string> options;              ///< the option columns, in order
  std::vector<std::vector<std::string>> values;  ///< values[point][option]
  std::vector<std::string> sampled;              ///< the names of the unit columns, in order
  TUnitDesign unit;                              ///< their coordinates (no points when none)
  std::string error;                             ///< "LINE: ..." of the first fault
  bool Ok() const { return error.empty(); }
};
TDesignTable ReadDesignTable(std::string_view text);

/// The design a table's unit coordinates make, told from their structure: Saltelli's when
/// its points come in groups of k + 2 whose rows 1..k each take one coordinate from the
/// last row and the others from the first; Morris's when they come in trajectories of k + 1
/// points, each step moving one coordinate, each coordinate once; otherwise a Latin
/// hypercube (or any sample), analysed by rank correlation.
TDesignMethod InferDesignMethod(const TUnitDesign& unit);

}  // namespace trelvash::sweep
