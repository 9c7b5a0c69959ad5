#include "experiment/experiment.h"

#include <sys/stat.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <tuple>
#include <utility>

#include "experiment/text.h"
#include "file_limits.h"
#include "metrics/trail_metrics.h"
#include "model/world.h"
#include "picture/field_picture.h"
#include "platform/one_line.h"

namespace trelvash::sweep {

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
// The longest on_trail text: "0." and the zeros before the first digit of a share as small
// as 1 / (2^31 - 1), then at most 17 significant digits.
constexpr TExtended kShareBytes = 32;
// The share a PNG file may grow beyond its raw pixel rows: the extended value nearest to 1.01.
constexpr TExtended kPngSlack = TExtended::FromBits(0x8147AE147AE147AEu, 0x3FFF);

/// An option of the table (run/options.h) as an experiment names it: without its dashes.
struct TOptionInfo {
  std::string_view name;
  TOptionKind kind;
  std::string_view refusal;  ///< why a Refused option is refused
};

std::optional<TOptionInfo> FindOption(std::string_view name) {
  const run::TOptionRow* row = run::FindOption("--" + std::string(name));
  if (row == nullptr) return std::nullopt;
  return TOptionInfo{std::string_view(row->name).substr(2), row->use, row->refusal};
}

/// A fault in the file: its line (0 when not known) and the message after "FILE:LINE: ".
struct TFault {
  std::uint32_t line = 0;
  std::string message;
};

[[noreturn]] void Throw(std::uint32_t line, std::string message) {
  throw TFault{line, std::move(message)};
}

[[noreturn]] void TooManyRuns(std::int64_t maxRuns) {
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

/// A table's entries in the order they were written.
struct TEntry {
  std::string key;
  const toml::node* node;
  std::uint32_t line;
};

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

// --- decimals in fixed point -------------------------------------------------------------------

/// units / 10^places, exactly.
struct TDecimal {
  std::int64_t units = 0;
  int places = 0;
};

std::string DecimalText(TDecimal d) {
  const bool negative = d.units < 0;
  // The magnitude as unsigned, so that the most negative value has one too.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(d.units) : static_cast<std::uint64_t>(d.units);
  std::string digits = std::to_string(magnitude);
  if (d.places > 0) {
    if (digits.size() <= static_cast<std::size_t>(d.places)) {
      digits.insert(0, static_cast<std::size_t>(d.places) + 1 - digits.size(), '0');
    }
    digits.insert(digits.size() - static_cast<std::size_t>(d.places), ".");
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
  }
  return negative ? "-" + digits : digits;
}

/// The number a node holds as an exact decimal: an integer as it is, a float as the
/// shortest plain decimal that reads back as it.
TDecimal DecimalOf(const toml::node& node, const std::string& where) {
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
  while (d.places < places) {
    if (__builtin_mul_overflow(d.units, 10, &d.units)) {
      Throw(line, where + ": the range's numbers have too many digits together");
    }
    ++d.places;
  }
  return d;
}

// --- reading the options -----------------------------------------------------------------------

/// A check that a stop request ended.
struct TStoppedCheck {};

class TReader {
 public:
  TReader(TSweepExperiment& e, std::int64_t maxRuns, const TStopFlag* stop)
      : e_(e), maxRuns_(maxRuns), stop_(stop) {}

  void Read(const toml::table& root) {
    for (const TEntry& entry : Ordered(root)) {
      if (entry.key == "steps") {
        e_.steps = static_cast<std::int32_t>(Integer(entry, 1, kInt32Max));
      } else if (entry.key == "repetitions") {
        e_.repetitions = Integer(entry, 1, maxRuns_);
      } else if (entry.key == "seed") {
        e_.seed = static_cast<std::uint32_t>(Integer(entry, 0, 0xFFFFFFFFll));
      } else if (entry.key == "record-every") {
        e_.recordEvery = static_cast<std::int32_t>(Integer(entry, 1, kInt32Max));
      } else if (entry.key == "fixed" || entry.key == "vary") {
        const auto* table = entry.node->as_table();
        if (table == nullptr) {
          Throw(entry.line, entry.key + ": expected a table [" + entry.key + "], got " +
                                std::string(TypeName(*entry.node)));
        }
        const bool varied = entry.key == "vary";
        for (const TEntry& option : Ordered(*table)) {
          (varied ? e_.varied : e_.fixed).push_back(Option(option, varied));
          if (varied) CountValues(static_cast<std::int64_t>(e_.varied.back().values.size()));
        }
      } else {
        Throw(entry.line, "unknown key '" + ShownOnOneLine(entry.key) +
                              "' (the keys are steps, repetitions, seed, record-every, [fixed] "
                              "and [vary])");
      }
    }
    // An option is fixed or varied, not both.
    for (const TOption& v : e_.varied) {
      for (const TOption& f : e_.fixed) {
        if (v.name != f.name) continue;
        const bool varyLater = v.line > f.line;
        Throw(varyLater ? v.line : f.line,
              std::string(varyLater ? "[vary] " : "[fixed] ") + v.name + ": also in " +
                  (varyLater ? "[fixed]" : "[vary]") + "; an option is either fixed or varied");
      }
    }
  }

 private:
  /// Whether `values` more values of a varied option keep the runs so far (the repetitions
  /// read so far times the values of the varied options read so far) within the limit.
  bool RunsAllow(std::int64_t values) const {
    return values <= maxRuns_ / (e_.repetitions * values_);
  }

  /// Counts a varied option's values into the runs so far, refusing more than the limit.
  void CountValues(std::int64_t values) {
    if (!RunsAllow(values)) TooManyRuns(maxRuns_);
    values_ *= values;
  }

  TOption Option(const TEntry& entry, bool varied) {
    const std::string where =
        std::string(varied ? "[vary] " : "[fixed] ") + ShownOnOneLine(entry.key);
    const std::optional<TOptionInfo> info = FindOption(entry.key);
    if (!info) {
      Throw(entry.line, where + ": unknown option (trelvash-batch has no --" +
                            ShownOnOneLine(entry.key) + ")");
    }
    if (info->kind == TOptionKind::Refused) {
      Throw(entry.line, where + ": not allowed in an experiment: " + std::string(info->refusal));
    }
    TOption option;
    option.name = entry.key;
    option.line = entry.line;
    const toml::node& node = *entry.node;
    if (!varied) {
      option.values.push_back(Value(*info, node, where, "[vary]"));
      return option;
    }
    if (const auto* list = node.as_array()) {
      if (list->empty()) Throw(entry.line, where + ": an empty list; give at least one value");
      std::size_t index = 0;
      for (const toml::node& element : *list) {
        ++index;
        option.values.push_back(
            Value(*info, element, where + ", value " + std::to_string(index) + " of the list", ""));
      }
      return option;
    }
    if (const auto* range = node.as_table()) {
      option.values = Range(*info, *range, LineOf(node) ? LineOf(node) : entry.line, where);
      return option;
    }
    Throw(entry.line, where + ": expected a list of values or { from, to, step }, got " +
                          std::string(TypeName(node)));
  }

  /// One value of an option from its node. `listHint` names where a list would belong.
  TOptionValue Value(const TOptionInfo& info, const toml::node& node, const std::string& where,
                     std::string_view listHint) {
    StopWhenAsked();
    TOptionValue value;
    value.line = LineOf(node);
    const std::string flag = "--" + std::string(info.name);
    const auto wrongType = [&](std::string_view expected) {
      std::string message =
          where + ": expected " + std::string(expected) + ", got " + std::string(TypeName(node));
      if (!listHint.empty() && (node.is_array() || node.is_table())) {
        message += " (lists and ranges of values go in " + std::string(listHint) + ")";
      }
      Throw(value.line, message);
    };
    switch (info.kind) {
      case TOptionKind::Integer:
        if (!node.is_integer()) wrongType("an integer");
        value.shown = std::to_string(node.as_integer()->get());
        value.args = {flag, value.shown};
        break;
      case TOptionKind::Decimal:
        if (!node.is_integer() && !node.is_floating_point()) wrongType("a decimal number");
        value.shown = DecimalText(DecimalOf(node, where));
        value.args = {flag, value.shown};
        break;
      case TOptionKind::Text:
        if (!node.is_string()) wrongType("a string");
        value.shown = node.as_string()->get();
        value.args = {flag, value.shown};
        break;
      case TOptionKind::Flag:
        if (!node.is_boolean()) wrongType("true or false");
        value.shown = node.as_boolean()->get() ? "true" : "false";
        if (node.as_boolean()->get()) value.args = {flag};
        break;
      case TOptionKind::Mark: {
        // One cell as a string, or several (or none) as a list of strings.
        std::vector<const toml::node*> cells;
        if (const auto* list = node.as_array()) {
          for (const toml::node& element : *list) cells.push_back(&element);
        } else {
          cells.push_back(&node);
        }
        for (const toml::node* cell : cells) {
          if (!cell->is_string()) {
            Throw(LineOf(*cell), where +
                                     ": expected a string COL,ROW=VALUE or a list of them, got " +
                                     std::string(TypeName(*cell)));
          }
          const std::string& text = cell->as_string()->get();
          if (!value.shown.empty()) value.shown += ' ';
          value.shown += text;
          value.args.push_back(flag);
          value.args.push_back(text);
        }
        break;
      }
      case TOptionKind::Refused:
        break;
    }
    Typed(value);
    return value;
  }

  /// Ends the reading when a stop was asked for: a long list or range of values is read
  /// value by value.
  void StopWhenAsked() const {
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) throw TStoppedCheck{};
  }

  /// Reads the value's arguments once with the option table's reader, and works out what it
  /// adds to a row of runs.csv.
  static void Typed(TOptionValue& value) {
    for (std::size_t i = 0; i < value.args.size() && !value.fault; ++i) {
      const std::string& name = value.args[i];
      const run::TOptionRow* row = run::FindOption(name);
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
      value.commandBytes += 1 + word.size();
      value.commandQuotes += static_cast<std::size_t>(std::count(word.begin(), word.end(), '"'));
      value.commandNeedsQuotes =
          value.commandNeedsQuotes || word.find_first_of(",\"\n\r") != std::string::npos;
    }
  }

  std::vector<TOptionValue> Range(const TOptionInfo& info, const toml::table& range,
                                  std::uint32_t line, const std::string& where) {
    if (info.kind != TOptionKind::Integer && info.kind != TOptionKind::Decimal) {
      Throw(line, where + ": a range { from, to, step } is only for numbers; give a list");
    }
    const toml::node* parts[3] = {nullptr, nullptr, nullptr};
    constexpr std::string_view kParts[3] = {"from", "to", "step"};
    for (const TEntry& entry : Ordered(range)) {
      const auto at = std::find(std::begin(kParts), std::end(kParts), entry.key);
      if (at == std::end(kParts)) {
        Throw(entry.line, where + ": unknown key '" + ShownOnOneLine(entry.key) +
                              "' in the range (it takes from, to and step)");
      }
      parts[at - std::begin(kParts)] = entry.node;
    }
    TDecimal d[3];
    int places = 0;
    for (int i = 0; i < 3; ++i) {
      const std::string part = where + "." + std::string(kParts[i]);
      if (parts[i] == nullptr)
        Throw(line, where + ": the range has no '" + std::string(kParts[i]) + "'");
      const toml::node& node = *parts[i];
      if (info.kind == TOptionKind::Integer && !node.is_integer()) {
        Throw(LineOf(node), part + ": expected an integer, got " + std::string(TypeName(node)));
      }
      if (!node.is_integer() && !node.is_floating_point()) {
        Throw(LineOf(node), part + ": expected a number, got " + std::string(TypeName(node)));
      }
      d[i] = DecimalOf(node, part);
      places = std::max(places, d[i].places);
    }
    for (TDecimal& x : d) x = Widened(x, places, line, where);
    const auto [from, to, step] = std::tuple(d[0], d[1], d[2]);
    if (step.units <= 0) {
      Throw(LineOf(*parts[2]), where + ": step " + DecimalText(step) + " must be above 0");
    }
    if (to.units < from.units) {
      Throw(LineOf(*parts[1]),
            where + ": to " + DecimalText(to) + " is below from " + DecimalText(from));
    }
    // Unsigned, so that the difference of any two 64-bit values is exact.
    const std::uint64_t span =
        static_cast<std::uint64_t>(to.units) - static_cast<std::uint64_t>(from.units);
    const std::uint64_t count = span / static_cast<std::uint64_t>(step.units);
    if (count >= static_cast<std::uint64_t>(maxRuns_)) {
      Throw(line, where + ": the range has more than " + std::to_string(maxRuns_) + " values");
    }
    // Refused before its values are made: several ranges of almost a million values each
    // would otherwise take gigabytes before the count of runs is known.
    if (!RunsAllow(static_cast<std::int64_t>(count) + 1)) TooManyRuns(maxRuns_);
    std::vector<TOptionValue> values;
    const std::string flag = "--" + std::string(info.name);
    for (std::uint64_t i = 0; i <= count; ++i) {
      StopWhenAsked();
      TOptionValue value;
      value.line = line;
      // from + i * step lies between from and to, but i * step alone need not fit in 64
      // signed bits (from -9e18 to 9e18 in steps of 1e18): added up without a sign.
      const auto units = static_cast<std::int64_t>(static_cast<std::uint64_t>(from.units) +
                                                   i * static_cast<std::uint64_t>(step.units));
      value.shown = DecimalText({units, places});
      value.args = {flag, value.shown};
      Typed(value);
      values.push_back(std::move(value));
    }
    return values;
  }

  TSweepExperiment& e_;
  std::int64_t maxRuns_;
  const TStopFlag* stop_;    ///< looked at before each value is read
  std::int64_t values_ = 1;  ///< the product of the varied options' numbers of values so far
};

std::size_t Digits(std::int64_t value) {
  return std::to_string(value).size();
}

/// A refusal of the option table for the combination whose choice is `choice`, thrown with the
/// key and the line it came from: the varied key of that name (the line of its chosen
/// value), else the fixed key, else the run (the first of the combination) as a whole.
[[noreturn]] void Refuse(const TSweepExperiment& e, const std::vector<std::size_t>& choice,
                         std::int64_t run, const run::TOptionError& error) {
  const std::string name = error.option.starts_with("--") ? error.option.substr(2) : std::string();
  for (std::size_t k = 0; k < e.varied.size(); ++k) {
    if (e.varied[k].name == name) {
      Throw(e.varied[k].values[choice[k]].line, "[vary] " + name + ": " + error.reason);
    }
  }
  for (const TOption& option : e.fixed) {
    if (option.name == name) {
      Throw(option.values[0].line ? option.values[0].line : option.line,
            "[fixed] " + name + ": " + error.reason);
    }
  }
  Throw(0, "run " + std::to_string(run) + ": " + error.Message());
}

/// Checks every combination as the batch runner checks a command line: each value as read
/// once (in the order of the run's arguments), then the run as a whole (the grid, the marks
/// inside it). A refusal names the key and the line of the value it came from. Works out the
/// figures on the way, run by run.
void CheckRuns(TSweepExperiment& e, const TStopFlag* stop) {
  TExperimentFigures& f = e.figures;
  const std::int64_t combinations = e.Combinations();
  const TExtended recorded = TExtended(e.RecordedSteps());
  // The command column without the values: the program, then --seed and --steps.
  constexpr std::string_view kProgram = "trelvash-batch";
  const std::size_t commandRest = kProgram.size() + std::string_view(" --seed ").size() +
                                  std::string_view(" --steps ").size() + Digits(e.steps);
  std::vector<const TOptionValue*> values;
  std::vector<const std::string*> names;
  for (std::int64_t combination = 0; combination < combinations; ++combination) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw TStoppedCheck{};
    const std::int64_t first = combination * e.repetitions;
    const std::vector<std::size_t> choice = e.Choice(combination);
    values.clear();
    names.clear();
    for (std::size_t k = 0; k < e.varied.size(); ++k) {
      values.push_back(&e.varied[k].values[choice[k]]);
      names.push_back(&e.varied[k].name);
    }
    for (const TOption& option : e.fixed) {
      values.push_back(&option.values[0]);
      names.push_back(&option.name);
    }
    for (const TOptionValue* value : values) {
      if (value->fault) Refuse(e, choice, first, *value->fault);
    }
    // The run as a whole: the description but for the marks, which are checked value by
    // value against its grid.
    run::TRunDescription description;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (*names[i] != "mark") run::CopyOption("--" + *names[i], values[i]->reading.description, description);
    }
    if (const auto error = run::CheckGrid(description, {})) Refuse(e, choice, first, *error);
    const std::int64_t cellsX = GridCells(description.width, description.cellSize);
    const std::int64_t cellsY = GridCells(description.height, description.cellSize);
    for (const TOptionValue* value : values) {
      const run::TDescriptionReading& reading = value->reading;
      // Only a value whose marks reach beyond the grid is looked at mark by mark, for the
      // first one outside.
      if (reading.description.marks.empty() ||
          (value->marksMinCol >= 0 && value->marksMaxCol < cellsX && value->marksMinRow >= 0 &&
           value->marksMaxRow < cellsY)) {
        continue;
      }
      if (const auto error = run::CheckMarks(description, reading.description.marks, reading.markTexts)) {
        Refuse(e, choice, first, *error);
      }
    }

    const std::int64_t cells = cellsX * cellsY;
    const std::int64_t agents = std::max<std::int64_t>(description.agents, 0);
    if (cells > kInt32Max) {
      Throw(0, "run " + std::to_string(first) + ": a grid of " + std::to_string(cellsX) + " x " +
                   std::to_string(cellsY) + " cells is more than the metrics can label (" +
                   std::to_string(kInt32Max) + " cells)");
    }
    f.maxCells = std::max(f.maxCells, cells);
    f.maxRunBytes =
        std::max(f.maxRunBytes, TWorld::GridBytes(cellsX, cellsY) +
                                    TExtended(agents) * sizeof(TAgent) +
                                    TTrailObserver::Bytes(cells, description.params.diffuseOn));
    f.maxPictureBytes = std::max(
        f.maxPictureBytes,
        TFieldPicture::Bytes(description.width, description.height, cellsX, cellsY,
                             description.cellSize, agents) +
            TExtended(description.width) * 3);
    // The longest rows these numbers can make.
    const TExtended count = TExtended(Digits(cells) + 1);
    const TExtended metrics = 3 * count + kShareBytes;
    std::size_t command = commandRest;
    std::size_t quotes = 0;
    bool quoted = false;
    for (const TOptionValue* value : values) {
      command += value->commandBytes;
      quotes += value->commandQuotes;
      quoted = quoted || value->commandNeedsQuotes;
    }
    for (std::int64_t run = first; run < first + e.repetitions; ++run) {
      // A PNG file is at most its raw rows (a filter byte and three bytes a pixel), with
      // deflate's few bytes per stored block and the chunks around them.
      f.pngBytes += TExtended(description.height) * (1 + TExtended(3) * description.width) * kPngSlack + 4096;
      f.stepsTableBytes +=
          recorded * (TExtended(Digits(run) + Digits(e.steps) + 2) + metrics + 1);
      const TRunPlace place = e.Place(run);
      TExtended row = TExtended(Digits(run) + Digits(place.combination) +
                                                 Digits(place.repetition) + Digits(place.seed) + 4);
      for (const TOptionValue* value : values) {
        row += TExtended(value->shownBytes + 1);
      }
      // The command as a CSV field: in double quotes, its own doubled, when it needs them.
      const std::size_t commandLength = command + Digits(place.seed);
      const std::size_t field = quoted ? commandLength + 2 + quotes : commandLength;
      row += metrics + TExtended(field + 2);
      f.runsTableBytes += row;
    }
  }
}

}  // namespace

// --- TSweepExperiment
// -------------------------------------------------------------------------------

std::int64_t TSweepExperiment::Combinations() const {
  std::int64_t n = 1;
  for (const TOption& option : varied) n *= static_cast<std::int64_t>(option.values.size());
  return n;
}

TRunPlace TSweepExperiment::Place(std::int64_t run) const {
  TRunPlace place;
  place.run = run;
  place.combination = run / repetitions;
  place.repetition = run % repetitions;
  place.seed = static_cast<std::uint32_t>(seed + static_cast<std::uint64_t>(run));
  return place;
}

std::vector<std::size_t> TSweepExperiment::Choice(std::int64_t combination) const {
  std::vector<std::size_t> choice(varied.size());
  for (std::size_t k = varied.size(); k-- > 0;) {
    const auto n = static_cast<std::int64_t>(varied[k].values.size());
    choice[k] = static_cast<std::size_t>(combination % n);
    combination /= n;
  }
  return choice;
}

std::int64_t TSweepExperiment::RecordedSteps() const {
  // The multiples of recordEvery below steps, and the last step when it is none of them.
  const std::int64_t multiples = (std::int64_t{steps} - 1) / recordEvery + 1;
  return multiples + ((steps - 1) % recordEvery == 0 ? 0 : 1);
}

run::TRunDescription TSweepExperiment::RunDescription(std::int64_t run) const {
  const TRunPlace place = Place(run);
  const std::vector<std::size_t> choice = Choice(place.combination);
  run::TRunDescription description;
  for (std::size_t k = 0; k < varied.size(); ++k) {
    run::CopyOption("--" + varied[k].name, varied[k].values[choice[k]].reading.description, description);
  }
  for (const TOption& option : fixed) {
    run::CopyOption("--" + option.name, option.values[0].reading.description, description);
  }
  description.seed = place.seed;
  description.steps = steps;
  return description;
}

std::vector<std::string> TSweepExperiment::Arguments(std::int64_t run) const {
  const TRunPlace place = Place(run);
  const std::vector<std::size_t> choice = Choice(place.combination);
  std::vector<std::string> args;
  for (std::size_t k = 0; k < varied.size(); ++k) {
    const auto& values = varied[k].values[choice[k]].args;
    args.insert(args.end(), values.begin(), values.end());
  }
  for (const TOption& option : fixed) {
    args.insert(args.end(), option.values[0].args.begin(), option.values[0].args.end());
  }
  args.insert(args.end(), {"--seed", std::to_string(place.seed), "--steps", std::to_string(steps)});
  return args;
}

std::vector<std::string> TSweepExperiment::Shown(std::int64_t run) const {
  const std::vector<std::size_t> choice = Choice(Place(run).combination);
  std::vector<std::string> shown;
  for (std::size_t k = 0; k < varied.size(); ++k)
    shown.push_back(varied[k].values[choice[k]].shown);
  for (const TOption& option : fixed) shown.push_back(option.values[0].shown);
  return shown;
}

std::vector<std::string> TSweepExperiment::ColumnNames() const {
  std::vector<std::string> names;
  for (const TOption& option : varied) names.push_back(option.name);
  for (const TOption& option : fixed) names.push_back(option.name);
  return names;
}

std::string TSweepExperiment::Hash() const {
  return TextHash(text);
}

// --- reading -------------------------------------------------------------------------------------

std::optional<TOptionKind> OptionKind(std::string_view name) {
  const std::optional<TOptionInfo> info = FindOption(name);
  if (!info) return std::nullopt;
  return info->kind;
}

TExperimentResult ParseExperiment(std::string_view text, std::string_view path,
                                  std::int64_t maxRuns, const TStopFlag* stop) {
  TExperimentResult result;
  TSweepExperiment& e = result.experiment;
  e.path = std::string(path);
  e.text = std::string(text);
  const auto where = [&](std::uint32_t line) {
    return ShownOnOneLine(path) + (line > 0 ? ":" + std::to_string(line) : std::string()) +
           ": ";
  };
  result.error = CheckExperimentLimits(text, path);
  if (!result.error.empty()) return result;
  toml::table root;
  try {
    root = toml::parse(text, path);
  } catch (const toml::parse_error& error) {
    result.error = where(error.source().begin.line) + ShownOnOneLine(error.description());
    return result;
  }
  try {
    TReader(e, maxRuns, stop).Read(root);
    // The number of runs, without overflow: every factor is at least 1.
    std::int64_t runs = e.repetitions;
    for (const TOption& option : e.varied) {
      const auto n = static_cast<std::int64_t>(option.values.size());
      if (runs > maxRuns / n) TooManyRuns(maxRuns);
      runs *= n;
    }
    CheckRuns(e, stop);
  } catch (const TFault& fault) {
    result.error = where(fault.line) + fault.message;
  } catch (const TStoppedCheck&) {
    result.error = std::string(kStopped);
    result.stopped = true;
  }
  return result;
}

TExperimentResult ReadExperimentFile(const std::string& path, const TStopFlag* stop) {
  TExperimentResult result;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    result.error = ShownOnOneLine(path) + ": is a folder, not an experiment file";
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.error = ShownOnOneLine(path) + ": cannot read: " + std::strerror(errno);
    return result;
  }
  std::string text;
  char block[1 << 14];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    text.append(block, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxExperimentBytes) {
      result.error = CheckExperimentLimits(text, path);
      return result;
    }
  }
  if (in.bad()) {
    result.error = ShownOnOneLine(path) + ": cannot read";
    return result;
  }
  return ParseExperiment(text, path, kMaxRuns, stop);
}

TExperimentKeys ReadExperimentKeys(std::string_view text, std::string_view path) {
  TExperimentKeys keys;
  keys.error = CheckExperimentLimits(text, path);
  if (!keys.error.empty()) return keys;
  toml::table root;
  try {
    root = toml::parse(text, path);
  } catch (const toml::parse_error& error) {
    const std::uint32_t line = error.source().begin.line;
    keys.error = ShownOnOneLine(path) +
                 (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                 ShownOnOneLine(error.description());
    return keys;
  }
  for (const TEntry& entry : Ordered(root)) {
    const auto* table = entry.node->as_table();
    if (entry.key == "steps") {
      if (const auto* steps = entry.node->as_integer()) keys.steps = steps->get();
    } else if (table != nullptr && (entry.key == "vary" || entry.key == "fixed")) {
      for (TEntry& option : Ordered(*table)) {
        (entry.key == "vary" ? keys.varied : keys.fixed).push_back(std::move(option.key));
      }
    }
  }
  return keys;
}

}  // namespace trelvash::sweep
