/*
 * Turns a design into a CSV table and back, and tells from sampled coordinates how they were
 * drawn. WriteDesignTable puts out one row per point, not per run. ReadDesignTable takes such text
 * through ReadCsv, sorts the header's columns into options and unit coordinates, and stops at the
 * first fault with its line. InferDesignMethod needs only the coordinates, so it works on a design
 * read back without its experiment file.
 */
#include "experiment/design_table.h"

#include <charconv>
#include <cmath>

#include "experiment/text.h"

namespace trelvash::sweep {

TCsvResult ReadCsv(std::string_view text) {
  TCsvResult result;
  std::uint32_t line = 1;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    TCsvRecord record;
    // Kept from the start of the record, because a quoted field with line breaks moves line on
    // while the record is still being read.
    record.line = line;
    std::string field;
    bool ended = false;
    // Tested only at the start of a record; without it an empty line would pass as a record of one
    // empty field.
    if (text[i] == '\n' || (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
      result.error = "an empty line; a table has a row per point";
      result.errorLine = line;
      return result;
    }
    while (!ended) {
      field.clear();
      if (i < n && text[i] == '"') {
        ++i;
        while (true) {
          if (i >= n) {
            result.error = "a quoted field that never ends";
            // The opening line is reported because by now line has counted every break up to the
            // end of the text.
            result.errorLine = record.line;
            return result;
          }
          if (text[i] == '"') {
            // A doubled quote stands for one quote and the field goes on, so "a""b" in quotes
            // reads as a"b; a single one closes the field.
            if (i + 1 < n && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (text[i] == '\n') ++line;
          field += text[i++];
        }
        if (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
          result.error = "text after a quoted field's closing quote";
          result.errorLine = line;
          return result;
        }
      } else {
        // A carriage return ends an unquoted field only when a line feed follows; alone it stays
        // in the field as text.
        while (i < n && text[i] != ',' && text[i] != '\n' &&
               !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
          if (text[i] == '"') {
            result.error = "a double quote inside a field that does not start with one";
            result.errorLine = line;
            return result;
          }
          field += text[i++];
        }
      }
      record.fields.push_back(field);
      // The end of the text closes the record, so a last line break is optional. After a comma the
      // loop runs once more, so a text ending in "a," still gives a second, empty field.
      if (i >= n) {
        ended = true;
      } else if (text[i] == ',') {
        ++i;
      } else {
        i += text[i] == '\r' ? 2 : 1;
        ++line;
        ended = true;
      }
    }
    result.records.push_back(std::move(record));
  }
  return result;
}

void WriteDesignTable(const TSweepExperiment& e, std::ostream& out) {
  std::string line(kPointColumn);
  for (const std::string& name : e.ColumnNames()) {
    line += ',';
    line += CsvField(name);
  }
  if (e.Sampled()) {
    for (const TOption& option : e.varied) {
      line += ",";
      line += CsvField(std::string(kUnitPrefix) + option.name);
    }
  }
  out << line << '\n';
  const std::int64_t points = e.Combinations();
  for (std::int64_t p = 0; p < points; ++p) {
    line = std::to_string(p);
    // Shown takes a run, and the runs of a point are consecutive, so p * repetitions is the
    // point's first run. With 5 repetitions, point 2 is shown by run 10.
    for (const std::string& shown : e.Shown(p * e.repetitions)) {
      line += ',';
      line += CsvField(shown);
    }
    if (e.Sampled()) {
      for (std::size_t d = 0; d < e.varied.size(); ++d) {
        line += ",";
        line += PlainDecimal(e.unit.At(p, d));
      }
    }
    out << line << '\n';
  }
}

namespace {

// Accepts the text only if from_chars consumes it all, so "0.5x", a leading space and a leading
// plus sign are refused.
bool ReadNumber(std::string_view text, double& value) {
  if (text.empty()) return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

TDesignTable ReadDesignTable(std::string_view text) {
  TDesignTable table;
  const TCsvResult csv = ReadCsv(text);
  if (!csv.Ok()) {
    table.error = std::to_string(csv.errorLine) + ": " + csv.error;
    return table;
  }
  if (csv.records.empty()) {
    table.error = "1: empty; a design has a header and a row per point";
    return table;
  }
  const TCsvRecord& header = csv.records[0];
  if (header.fields.empty() || header.fields[0] != kPointColumn) {
    table.error = "1: the first column is not 'point'";
    return table;
  }
  std::vector<std::size_t> optionColumns, unitColumns;
  // The two index lists remember where each kind of column stands, so option and unit columns may
  // be mixed in any order after the first.
  for (std::size_t c = 1; c < header.fields.size(); ++c) {
    const std::string& name = header.fields[c];
    if (name.starts_with(kUnitPrefix)) {
      table.sampled.push_back(name.substr(kUnitPrefix.size()));
      unitColumns.push_back(c);
    } else {
      table.options.push_back(name);
      optionColumns.push_back(c);
    }
  }
  table.unit.dimensions = unitColumns.size();
  for (std::size_t r = 1; r < csv.records.size(); ++r) {
    const TCsvRecord& record = csv.records[r];
    const std::string at = std::to_string(record.line) + ": ";
    if (record.fields.size() != header.fields.size()) {
      table.error = at + "a row of " + std::to_string(record.fields.size()) +
                    " fields; the header has " + std::to_string(header.fields.size());
      return table;
    }
    // The text is compared, not a number: record 1 must say exactly "0", and "00" is refused. This
    // keeps a row's position equal to its point number.
    if (record.fields[0] != std::to_string(r - 1)) {
      table.error = at + "point '" + record.fields[0] + "' where point " + std::to_string(r - 1) +
                    " belongs; the points are numbered from 0 in order";
      return table;
    }
    std::vector<std::string> values;
    for (const std::size_t c : optionColumns) values.push_back(record.fields[c]);
    table.values.push_back(std::move(values));
    for (std::size_t u = 0; u < unitColumns.size(); ++u) {
      double x = 0;
      // Written as a negated range test so that a NaN, which from_chars can read, is refused too.
      if (!ReadNumber(record.fields[unitColumns[u]], x) || !(x >= 0 && x <= 1)) {
        table.error = at + header.fields[unitColumns[u]] + ": '" + record.fields[unitColumns[u]] +
                      "' is no number in 0..1";
        return table;
      }
      // Coordinates are appended point by point, each point's in the order of the unit columns,
      // the layout AddPoint also builds.
      table.unit.unit.push_back(x);
    }
  }
  table.unit.points = static_cast<std::int64_t>(table.values.size());
  if (unitColumns.empty()) table.unit.points = 0;
  return table;
}

TDesignMethod InferDesignMethod(const TUnitDesign& unit) {
  const std::size_t k = unit.dimensions;
  const std::int64_t n = unit.points;
  // Also keeps zero points from the tests below, whose loops would find nothing wrong and report a
  // match.
  if (k == 0 || n == 0) return TDesignMethod::Table;
  const auto saltelli = [&] {
    const auto group = static_cast<std::int64_t>(k + 2);
    if (n % group != 0) return false;
    for (std::int64_t g = 0; g < n; g += group) {
      for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t d = 0; d < k; ++d) {
          // In a group of k + 2 rows, row i + 1 must equal the first row except for coordinate i,
          // taken from the last. For k = 2 and first and last rows (a, b) and (c, d), the middle
          // rows are (c, b) and (a, d). The comparison is exact.
          const double want = unit.At(g + (d == i ? group - 1 : 0), d);
          if (unit.At(g + 1 + static_cast<std::int64_t>(i), d) != want) return false;
        }
      }
    }
    return true;
  };
  const auto morris = [&] {
    const auto length = static_cast<std::int64_t>(k + 1);
    if (n % length != 0) return false;
    // Every step of a Morris design is the same jump, levels / (2 (levels - 1)).
    double jump = -1;
    for (std::int64_t t = 0; t < n; t += length) {
      std::vector<bool> moved(k, false);
      for (std::int64_t s = 1; s < length; ++s) {
        std::size_t changes = 0;
        for (std::size_t d = 0; d < k; ++d) {
          if (unit.At(t + s, d) != unit.At(t + s - 1, d)) {
            if (moved[d]) return false;
            moved[d] = true;
            const double step = std::fabs(unit.At(t + s, d) - unit.At(t + s - 1, d));
            // The negative start means no step seen yet; the first step sets the jump for all
            // trajectories, and later ones may differ by 1e-9 because subtracting coordinates
            // rounds. With 4 levels, 0 to 2/3 and 1/3 to 1 are the same jump.
            if (jump < 0) jump = step;
            if (std::fabs(step - jump) > 1e-9) return false;
            ++changes;
          }
        }
        // With one change in each of the k steps and no coordinate moved twice, every coordinate
        // has moved once by the trajectory's end.
        if (changes != 1) return false;
      }
    }
    return true;
  };
  if (saltelli()) return TDesignMethod::Sobol;
  if (morris()) return TDesignMethod::Morris;
  return TDesignMethod::Lhs;
}

}  // namespace trelvash::sweep
