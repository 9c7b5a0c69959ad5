// Reading an experiment file: its keys and the options of [fixed] and [vary], each value read
// once by the option table's reader; the designs are read in design_reading.cpp and every run
// is checked in experiment_check.cpp.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <utility>

#include "experiment/design_table.h"
#include "experiment/experiment.h"
#include "experiment/text.h"
#include "file_limits.h"
#include "platform/one_line.h"
#include "reading.h"

namespace trelvash::sweep {

namespace {

using namespace reading;

// Reads an experiment from its text into a TSweepExperiment, value by value, and reports the first
// fault as one line that begins with the path. ParseExperiment checks the size limits, parses the
// TOML, lets one TReader fill the experiment in place, then counts the runs and has CheckRuns go
// through them. Anything wrong inside the reader is thrown and becomes result.error only in
// ParseExperiment. The repetitions and values_ form a running count of runs, so each varied option
// must be counted before the next is read. ReadExperimentKeys takes a shorter way without the
// reader and passes over keys whose type is wrong.
class TReader {
 public:
  TReader(TSweepExperiment& e, std::int64_t maxRuns, const TStopFlag* stop)
      : e_(e), maxRuns_(maxRuns), stop_(stop) {}

  // Fills e_ key by key. The tables of the design are only set aside in the loop, because
  // ReadDesign needs them together and with the line of the repetitions, wherever they stand in
  // the file.
  void Read(const toml::table& root) {
    std::optional<TEntry> design, ranges, search;
    std::uint32_t repetitionsLine = 0;
    for (const TEntry& entry : Ordered(root)) {
      if (entry.key == "steps") {
        e_.steps = static_cast<std::int32_t>(Integer(entry, 1, kInt32Max));
      } else if (entry.key == "repetitions") {
        // At least 1, because RunsAllow and ParseExperiment divide by it.
        e_.repetitions = Integer(entry, 1, maxRuns_);
        repetitionsLine = entry.line;
      } else if (entry.key == "seed") {
        // The whole range of an unsigned 32-bit number, 0 included, so the cast loses nothing.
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
          // Counted at once, so that a range in the next option is measured against the values
          // already read. Where the repetitions are read after the varied options, this count
          // lacks them; ParseExperiment counts again with the final number.
          if (varied) CountValues(static_cast<std::int64_t>(e_.varied.back().values.size()));
        }
      } else if (entry.key == "design") {
        design = entry;
      } else if (entry.key == "ranges") {
        ranges = entry;
      } else if (entry.key == "search") {
        search = entry;
      } else {
        Throw(entry.line, "unknown key '" + ShownOnOneLine(entry.key) +
                              "' (the keys are steps, repetitions, seed, record-every, [fixed], "
                              "[vary], [design], [ranges] and [search])");
      }
    }
    // A table that was not given is passed as null. The method is looked at only after this call,
    // as the check below depends on it.
    ReadDesign(e_, design ? &*design : nullptr, ranges ? &*ranges : nullptr,
               search ? &*search : nullptr, repetitionsLine, maxRuns_, stop_);
    // An option is fixed or varied, not both (the designs check their own keys).
    if (e_.method != TDesignMethod::Grid) return;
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
    // Divides instead of multiplying, so that a huge `values` cannot overflow. With a limit of
    // 1000, 10 repetitions and 30 values so far, 1000 / 300 is 3: three more values pass (900
    // runs), four do not (1200).
    return values <= maxRuns_ / (e_.repetitions * values_);
  }

  /// Counts a varied option's values into the runs so far, refusing more than the limit.
  void CountValues(std::int64_t values) {
    // Checked before the product is taken, so values_ never goes beyond the limit.
    if (!RunsAllow(values)) TooManyRuns(maxRuns_);
    values_ *= values;
  }

  // Reads one entry of [fixed] or [vary]. The name is settled first, since the kind found for it
  // decides how each value is read. A fixed option ends up with exactly one value, which CheckRuns
  // relies on when it takes values[0].
  TOption Option(const TEntry& entry, bool varied) {
    const std::string where =
        std::string(varied ? "[vary] " : "[fixed] ") + ShownOnOneLine(entry.key);
    const std::optional<TOptionInfo> info = FindOption(entry.key);
    if (!info) {
      Throw(entry.line,
            where + ": unknown option (trelvash-batch has no --" + ShownOnOneLine(entry.key) + ")");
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
      // An option without values would make the product of runs 0, and the next division by it
      // would fail.
      if (list->empty()) Throw(entry.line, where + ": an empty list; give at least one value");
      std::size_t index = 0;
      // Each element is one value of the option, even where a mark's element is itself a list of
      // cells.
      for (const toml::node& element : *list) {
        ++index;
        option.values.push_back(
            Value(*info, element, where + ", value " + std::to_string(index) + " of the list", ""));
      }
      return option;
    }
    if (const auto* range = node.as_table()) {
      // The line of the range itself where the parser knows it, else the line of its key; all
      // values of the range carry this one line.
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
    // Does not come back: Throw ends the reading, so the cases below use the node as the expected
    // type without testing it again.
    const auto wrongType = [&](std::string_view expected) {
      std::string message =
          where + ": expected " + std::string(expected) + ", got " + std::string(TypeName(node));
      // Only a fixed option passes a hint; an element of a [vary] list passes an empty one, as it
      // is already in the right place.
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
        // A whole number is accepted too, so that 2 may be written for 2.0.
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
        // A false flag adds no argument at all, as the flag's presence alone turns it on; the
        // value is still shown as "false".
        if (node.as_boolean()->get()) value.args = {flag};
        break;
      case TOptionKind::Mark: {
        // One cell as a string, or several (or none) as a list of strings.
        std::vector<const toml::node*> cells;
        if (const auto* list = node.as_array()) {
          for (const toml::node& element : *list) cells.push_back(&element);
        } else {
          // A single cell goes through the same loop as a list of one, so both get the same check
          // and message.
          cells.push_back(&node);
        }
        for (const toml::node* cell : cells) {
          if (!cell->is_string()) {
            Throw(LineOf(*cell), where +
                                     ": expected a string COL,ROW=VALUE or a list of them, got " +
                                     std::string(TypeName(*cell)));
          }
          const std::string& text = cell->as_string()->get();
          // The cells are joined by spaces for showing, but each gets its own flag among the
          // arguments: "1,2=3" and "4,5=6" are shown as "1,2=3 4,5=6" and give four arguments. An
          // empty list gives none, which is a value without marks.
          if (!value.shown.empty()) value.shown += ' ';
          value.shown += text;
          value.args.push_back(flag);
          value.args.push_back(text);
        }
        break;
      }
      // Option turns these away before it calls Value.
      case TOptionKind::Refused:
        break;
    }
    // Comes last, when the line, the shown text and the arguments are all in place.
    Typed(value);
    return value;
  }

  /// Ends the reading when a stop was asked for: a long list or range of values is read
  /// value by value.
  void StopWhenAsked() const {
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) throw TStoppedCheck{};
  }

  // Makes the values from, from + step and so on up to `to`, counted in whole units of the
  // smallest decimal place in use, so no rounding builds up. From 0.5 to 1 in steps of 0.25 is 50
  // to 100 in steps of 25: three values. Where the steps miss `to`, the last value stays below it:
  // 0 to 1 in steps of 0.3 ends at 0.9.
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
      // The position of the name in kParts is the slot in `parts`, so the three keys may come in
      // any order; a slot left null is a missing key.
      parts[at - std::begin(kParts)] = entry.node;
    }
    TDecimal d[3];
    int places = 0;
    for (int i = 0; i < 3; ++i) {
      const std::string part = where + "." + std::string(kParts[i]);
      if (parts[i] == nullptr)
        Throw(line, where + ": the range has no '" + std::string(kParts[i]) + "'");
      const toml::node& node = *parts[i];
      // An integer option takes integers for all three parts, so that every value made from them
      // is an integer too.
      if (info.kind == TOptionKind::Integer && !node.is_integer()) {
        Throw(LineOf(node), part + ": expected an integer, got " + std::string(TypeName(node)));
      }
      if (!node.is_integer() && !node.is_floating_point()) {
        Throw(LineOf(node), part + ": expected a number, got " + std::string(TypeName(node)));
      }
      d[i] = DecimalOf(node, part);
      places = std::max(places, d[i].places);
    }
    // All three must have the same number of places before their units are compared, subtracted or
    // divided below.
    for (TDecimal& x : d) x = Widened(x, places, line, where);
    const auto [from, to, step] = std::tuple(d[0], d[1], d[2]);
    // Refused here because the count below divides by the step, and a negative one would turn huge
    // when made unsigned.
    if (step.units <= 0) {
      Throw(LineOf(*parts[2]), where + ": step " + DecimalText(step) + " must be above 0");
    }
    // Equal ends are allowed and give a single value.
    if (to.units < from.units) {
      Throw(LineOf(*parts[1]),
            where + ": to " + DecimalText(to) + " is below from " + DecimalText(from));
    }
    // Unsigned, so that the difference of any two 64-bit values is exact.
    const std::uint64_t span =
        static_cast<std::uint64_t>(to.units) - static_cast<std::uint64_t>(from.units);
    // The number of whole steps, one less than the number of values. The division rounds down,
    // which leaves out a last step that would pass `to`.
    const std::uint64_t count = span / static_cast<std::uint64_t>(step.units);
    // Tested with >= because there are count + 1 values: with a limit of 1000, a count of 999 just
    // passes. It also keeps the cast and the + 1 below within range.
    if (count >= static_cast<std::uint64_t>(maxRuns_)) {
      Throw(line, where + ": the range has more than " + std::to_string(maxRuns_) + " values");
    }
    // Refused before its values are made: several ranges of almost a million values each
    // would otherwise take gigabytes before the count of runs is known.
    if (!RunsAllow(static_cast<std::int64_t>(count) + 1)) TooManyRuns(maxRuns_);
    std::vector<TOptionValue> values;
    const std::string flag = "--" + std::string(info.name);
    // Up to and including `count`, since i = 0 is `from` itself.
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

  // Belongs to the caller and is filled in place, so it must outlive the reader and may be half
  // filled after a throw.
  TSweepExperiment& e_;
  // The most runs allowed in all; it also bounds the repetitions and the length of a single range.
  std::int64_t maxRuns_;
  const TStopFlag* stop_;    ///< looked at before each value is read
  std::int64_t values_ = 1;  ///< the product of the varied options' numbers of values so far
};

}  // namespace

// Nothing for a name the table does not have; an option refused in experiments is still known and
// gives TOptionKind::Refused.
std::optional<TOptionKind> OptionKind(std::string_view name) {
  const std::optional<TOptionInfo> info = FindOption(name);
  if (!info) return std::nullopt;
  return info->kind;
}

// Works on text already in memory; `path` serves the messages and is kept in the experiment.
// Faults and a requested stop come back in the result rather than as exceptions, and the
// experiment may then be only partly filled, so look at `error` first.
TExperimentResult ParseExperiment(std::string_view text, std::string_view path,
                                  std::int64_t maxRuns, const TStopFlag* stop) {
  TExperimentResult result;
  TSweepExperiment& e = result.experiment;
  e.path = std::string(path);
  e.text = std::string(text);
  const auto where = [&](std::uint32_t line) {
    return ShownOnOneLine(path) + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": ";
  };
  // Before the parser, so that it is not given text that is too long or nested too deep.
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
    if (e.method != TDesignMethod::Grid) {
      // A design's combinations are its points, so points times repetitions is the number of runs.
      if (e.points > maxRuns / runs) TooManyRuns(maxRuns);
    } else {
      // Counted anew from the finished experiment. With a limit of 1000 and 300 runs so far, an
      // option of 4 values is refused, since 300 is more than 1000 / 4 = 250.
      for (const TOption& option : e.varied) {
        const auto n = static_cast<std::int64_t>(option.values.size());
        if (runs > maxRuns / n) TooManyRuns(maxRuns);
        runs *= n;
      }
    }
    // Only after the count, which bounds how many combinations are gone through here.
    CheckRuns(e, stop);
    if (e.method == TDesignMethod::Search) {
      // The corners were checked; the search adds its points as it goes.
      e.points = 0;
      e.pointChoices.clear();
      e.unit = TUnitDesign{};
    }
  } catch (const TFault& fault) {
    // A fault that names its own file, such as a value from a design's table, is shown with that
    // file and its line instead of the experiment's.
    result.error = fault.file.empty()
                       ? where(fault.line) + fault.message
                       : ShownOnOneLine(fault.file) +
                             (fault.line > 0 ? ":" + std::to_string(fault.line) : std::string()) +
                             ": " + fault.message;
  } catch (const TStoppedCheck&) {
    result.error = std::string(kStopped);
    // Lets the caller tell a requested stop from a fault, as both set `error`.
    result.stopped = true;
  }
  return result;
}

TExperimentResult ReadExperimentFile(const std::string& path, const TStopFlag* stop) {
  TExperimentResult result;
  struct stat info {};
  // Asked first because opening a folder as a stream can succeed and fail only at the first read.
  // Where stat itself fails, the opening below gives the reason.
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
  // The last block is usually short: read then reports failure though gcount is above 0, and those
  // bytes must be kept. A file of 20000 bytes comes as 16384 and 3616.
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    text.append(block, static_cast<std::size_t>(in.gcount()));
    // Stops within one block of the limit, so a huge file is never held whole; the text read so
    // far is enough for the check to give its message.
    if (text.size() > kMaxExperimentBytes) {
      result.error = CheckExperimentLimits(text, path);
      return result;
    }
  }
  // The loop also ends at the end of the file; only bad() tells a failed read, which would
  // otherwise pass for a shorter file.
  if (in.bad()) {
    result.error = ShownOnOneLine(path) + ": cannot read";
    return result;
  }
  return ParseExperiment(text, path, kMaxRuns, stop);
}

// Finds the names of the fixed and varied options without reading their values. Only the limits
// and the TOML syntax give an error; an unknown key or a wrong type is passed over, so keys can be
// had from an experiment that ParseExperiment would refuse.
TExperimentKeys ReadExperimentKeys(std::string_view text, std::string_view path) {
  TExperimentKeys keys;
  keys.error = CheckExperimentLimits(text, path);
  if (!keys.error.empty()) return keys;
  toml::table root;
  try {
    root = toml::parse(text, path);
  } catch (const toml::parse_error& error) {
    const std::uint32_t line = error.source().begin.line;
    keys.error = ShownOnOneLine(path) + (line > 0 ? ":" + std::to_string(line) : std::string()) +
                 ": " + ShownOnOneLine(error.description());
    return keys;
  }
  // Both lists are gathered, since which of them holds the varied options is known only once the
  // method has been read.
  std::vector<std::string> vary, ranges;
  std::string file;
  for (const TEntry& entry : Ordered(root)) {
    const auto* table = entry.node->as_table();
    if (entry.key == "steps") {
      if (const auto* steps = entry.node->as_integer()) keys.steps = steps->get();
    } else if (table != nullptr &&
               (entry.key == "vary" || entry.key == "fixed" || entry.key == "ranges")) {
      for (TEntry& option : Ordered(*table)) {
        (entry.key == "vary"     ? vary
         : entry.key == "ranges" ? ranges
                                 : keys.fixed)
            .push_back(std::move(option.key));
      }
    } else if (table != nullptr && entry.key == "search") {
      keys.method = "search";
      if (const auto* inner = table->get_as<toml::table>("ranges")) {
        for (TEntry& option : Ordered(*inner)) ranges.push_back(std::move(option.key));
      }
    } else if (table != nullptr && entry.key == "design") {
      if (const auto* method = table->get_as<std::string>("method")) keys.method = method->get();
      if (const auto* name = table->get_as<std::string>("file")) file = name->get();
    }
  }
  const std::optional<TDesignMethod> method = DesignMethodFromName(keys.method);
  if (keys.method == "search") {
    keys.varied = std::move(ranges);
  } else if (!method || *method == TDesignMethod::Grid) {
    // Without a method, or with a name that is not known, the options of [vary] are taken, as for
    // a grid.
    keys.varied = std::move(vary);
  } else if (*method != TDesignMethod::Table) {
    keys.varied = std::move(ranges);
  } else if (!file.empty()) {
    // The table's header, beside the experiment file as the reading finds it.
    const std::filesystem::path named(file);
    // A relative name is taken from the experiment's folder, not the working one: "t.csv" in
    // "runs/a.toml" is "runs/t.csv".
    const std::string tablePath =
        named.is_absolute() ? file : (std::filesystem::path(path).parent_path() / named).string();
    std::ifstream in(tablePath, std::ios::binary);
    std::string header;
    // Only the first line is read, however long the table. If it cannot be read, the varied names
    // stay empty and no error is set.
    if (in && std::getline(in, header)) {
      // The file is opened as binary, so the carriage return of a CRLF line end is still there and
      // would become part of the last name.
      if (!header.empty() && header.back() == '\r') header.pop_back();
      const TCsvResult csv = ReadCsv(header);
      if (csv.Ok() && !csv.records.empty()) keys.varied = csv.records[0].fields;
    }
  }
  return keys;
}

}  // namespace trelvash::sweep
