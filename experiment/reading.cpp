/*
 * Turns parsed TOML nodes into checked values for the experiment reader and words the messages for
 * those it refuses. Ordered flattens a table into entries that carry their line, and Integer uses
 * that line when it throws a TFault. Fractions are held exactly as TDecimal, an integer count of
 * units and a number of decimal places: DecimalOf builds one from a node, Widened rescales it and
 * DecimalText prints it. Typed differs in keeping the first refusal in the value's `fault` instead
 * of throwing it.
 */
#include "reading.h"

#include <algorithm>
#include <cmath>

#include "experiment/text.h"
#include "platform/one_line.h"

namespace trelvash::sweep::reading {

// Takes the name without its dashes. The name returned is a view into the row's own text, not into
// the string built for the lookup.
std::optional<TOptionInfo> FindOption(std::string_view name) {
  const run::TOptionRow* row = run::FindOption("--" + std::string(name));
  if (row == nullptr) return std::nullopt;
  return TOptionInfo{std::string_view(row->name).substr(2), row->use, row->refusal};
}

[[noreturn]] void Throw(std::uint32_t line, std::string message) {
  throw TFault{line, std::move(message), {}};
}

[[noreturn]] void TooManyRuns(std::int64_t maxRuns) {
  // TOML lines count from 1, so 0 points at no line.
  Throw(0, "the experiment has more than " + std::to_string(maxRuns) +
               " runs (the product of the numbers of values and the repetitions)");
}

std::string_view TypeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a decimal number";
    case toml::node_type::boolean:
      return "a boolean";
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "a list";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time:
      return "a date or time";
    default:
      return "nothing";
  }
}

std::uint32_t LineOf(const toml::node& node) {
  return node.source().begin.line;
}

// A toml::table iterates in key order, so the order of the file has to be restored from source
// positions. The entries point into `table`, which must outlive them.
std::vector<TEntry> Ordered(const toml::table& table) {
  struct TPlaced {
    toml::source_position at;
    TEntry entry;
  };
  std::vector<TPlaced> placed;
  for (const auto& [key, node] : table) {
    toml::source_position at = key.source().begin;
    if (!at) at = node.source().begin;
    placed.push_back({at, TEntry{std::string(key.str()), &node, at.line}});
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const TPlaced& a, const TPlaced& b) { return a.at < b.at; });
  std::vector<TEntry> entries;
  for (TPlaced& p : placed) entries.push_back(std::move(p.entry));
  return entries;
}

// Both bounds are inclusive. A float is refused even when whole, such as 3.0.
std::int64_t Integer(const TEntry& entry, std::int64_t low, std::int64_t high) {
  const auto* value = entry.node->as_integer();
  if (value == nullptr) {
    Throw(entry.line,
          entry.key + ": expected an integer, got " + std::string(TypeName(*entry.node)));
  }
  const std::int64_t v = value->get();
  if (v < low || v > high) {
    Throw(entry.line, entry.key + ": " + std::to_string(v) + " is out of range " +
                          std::to_string(low) + ".." + std::to_string(high));
  }
  return v;
}

// Units -1250 with 3 places split into "1" and "250", lose the trailing zero and give "-1.25".
std::string DecimalText(TDecimal d) {
  const bool negative = d.units < 0;
  // The magnitude as unsigned, so that the most negative value has one too.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(d.units) : static_cast<std::uint64_t>(d.units);
  std::string digits = std::to_string(magnitude);
  std::string text = negative ? "-" : "";
  if (d.places <= 0) return text.append(digits);
  // Built by appending: g++ 12 takes an insert into the middle for an overlapping copy at
  // -O3 (its bug 105651).
  const auto places = static_cast<std::size_t>(d.places);
  // Pads so that a digit stands before the point: units 5 with 2 places become "005", then "0.05".
  if (digits.size() <= places) digits = std::string(places + 1 - digits.size(), '0').append(digits);
  const std::size_t point = digits.size() - places;
  std::string fraction = digits.substr(point);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  text.append(digits, 0, point);
  if (!fraction.empty()) text.append(".").append(fraction);
  return text;
}

/// The number a node holds as an exact decimal: an integer as it is, a float as the
/// shortest plain decimal that reads back as it.
TDecimal DecimalOf(const toml::node& node, const std::string& where) {
  // The node must be an integer or a float; for other types the pointer dereferenced below is
  // null.
  if (const auto* i = node.as_integer()) return {i->get(), 0};
  const double v = node.as_floating_point()->get();
  if (!std::isfinite(v)) Throw(LineOf(node), where + ": " + PlainDecimal(v) + " is no number");
  const std::string text = PlainDecimal(v);
  TDecimal d;
  std::size_t i = 0;
  const bool negative = text[0] == '-';
  if (negative) ++i;
  bool afterPoint = false;
  for (; i < text.size(); ++i) {
    if (text[i] == '.') {
      afterPoint = true;
      continue;
    }
    // Units gather the digits as if there were no point: -0.25 gives 25 with 2 places, and the
    // sign is applied last.
    if (__builtin_mul_overflow(d.units, 10, &d.units) ||
        __builtin_add_overflow(d.units, text[i] - '0', &d.units)) {
      Throw(LineOf(node), where + ": " + text + " has too many digits for a range");
    }
    if (afterPoint) ++d.places;
  }
  if (negative) d.units = -d.units;
  return d;
}

/// d with `places` decimal places (at least its own).
TDecimal Widened(TDecimal d, int places, std::uint32_t line, const std::string& where) {
  // The value stays the same: 5 with 1 place becomes 500 with 3.
  while (d.places < places) {
    if (__builtin_mul_overflow(d.units, 10, &d.units)) {
      Throw(line, where + ": the range's numbers have too many digits together");
    }
    ++d.places;
  }
  return d;
}

// Walks `args` as option names, each followed by its value if it takes one, and stops at the first
// fault. The sizes below are added to the fields, so a value must pass through here only once.
void Typed(TOptionValue& value) {
  for (std::size_t i = 0; i < value.args.size() && !value.fault; ++i) {
    const std::string& name = value.args[i];
    const run::TOptionRow* row = run::FindOption(name);
    // ReadOption gets an empty text here and decides whether that is a fault.
    if (row == nullptr || row->valueName.empty() || i + 1 == value.args.size()) {
      value.fault = run::ReadOption(name, "", value.reading);
      continue;
    }
    const std::string& text = value.args[++i];
    // As on the command line: an argument that starts with "--" is never a value.
    if (text.starts_with("--")) {
      value.fault = run::TOptionError{name, "missing value before " + QuotedOnOneLine(text)};
    } else {
      value.fault = run::ReadOption(name, text, value.reading);
    }
  }
  const std::vector<run::TMarkSetting>& marks = value.reading.description.marks;
  if (!marks.empty()) {
    // Starting from the first mark keeps 0 out of the bounds: columns 5 and 9 give 5..9. Without
    // marks the bounds stay untouched.
    value.marksMinCol = value.marksMaxCol = marks[0].col;
    value.marksMinRow = value.marksMaxRow = marks[0].row;
    for (const run::TMarkSetting& mark : marks) {
      value.marksMinCol = std::min(value.marksMinCol, mark.col);
      value.marksMaxCol = std::max(value.marksMaxCol, mark.col);
      value.marksMinRow = std::min(value.marksMinRow, mark.row);
      value.marksMaxRow = std::max(value.marksMaxRow, mark.row);
    }
  }
  value.shownBytes = CsvField(value.shown).size();
  for (const std::string& arg : value.args) {
    const std::string word = ShellWord(arg);
    // The 1 is for the space separating the word from the one before.
    value.commandBytes += 1 + word.size();
    value.commandQuotes += static_cast<std::size_t>(std::count(word.begin(), word.end(), '"'));
    // A CSV field with one of these characters must be quoted, and each double quote inside it
    // doubled, hence the separate count.
    value.commandNeedsQuotes =
        value.commandNeedsQuotes || word.find_first_of(",\"\n\r") != std::string::npos;
  }
}

}  // namespace trelvash::sweep::reading
