// Reading the design of an experiment file: [design] and [ranges], the points of a sampled
// design mapped onto the ranges, and the table of a table design.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unordered_map>

#include "experiment/design_table.h"
#include "platform/one_line.h"
#include "reading.h"

namespace trelvash::sweep::reading {

namespace {

namespace fs = std::filesystem;

/// The keys of [design] and the methods that take them.
struct TDesignKeys {
  // An empty optional means that the key was not written, which lets ReadDesign refuse a key the
  // method does not take and lets the readers report a missing one.
  std::optional<TEntry> method, samples, levels, seed, file;
};

// Wording for ReadDesign's messages; it has to list the same names that DesignMethodFromName
// accepts.
std::string MethodList() {
  return "grid, table, lhs, sobol or morris";
}

/// A sampled option's range: from and to as exact decimals (integers for an integer option).
struct TRange {
  std::string name;
  TOptionInfo info;
  // The line of the option's entry in the experiment file, kept for later messages and for the
  // option made from the range.
  std::uint32_t line = 0;
  // After ReadRange both ends have the same number of places, so their units can be compared and
  // subtracted directly.
  TDecimal from, to;
};

// Checks one { from, to } entry step by step and reports the first fault. The code after each
// Throw relies on it not returning, as with info, which is dereferenced right after the test.
// ReadSearch passes its own section name so that the messages point at the right table.
TRange ReadRange(const TEntry& entry, const TSweepExperiment& e,
                 std::string_view section = "[ranges]") {
  const std::string where = std::string(section) + " " + ShownOnOneLine(entry.key);
  const std::optional<TOptionInfo> info = FindOption(entry.key);
  if (!info) {
    Throw(entry.line,
          where + ": unknown option (trelvash-batch has no --" + ShownOnOneLine(entry.key) + ")");
  }
  if (info->kind == TOptionKind::Refused) {
    Throw(entry.line, where + ": not allowed in an experiment: " + std::string(info->refusal));
  }
  if (info->kind != TOptionKind::Integer && info->kind != TOptionKind::Decimal) {
    Throw(entry.line, where + ": only a number can be sampled from a range; give it in [fixed]");
  }
  // Needs e.fixed to be filled already; an option that reached it later would slip past this test.
  for (const TOption& f : e.fixed) {
    if (f.name == entry.key) {
      Throw(entry.line, where + ": also in [fixed]; an option is either fixed or sampled");
    }
  }
  const auto* table = entry.node->as_table();
  if (table == nullptr) {
    Throw(entry.line, where + ": expected { from, to }, got " + std::string(TypeName(*entry.node)));
  }
  // Index 0 is from and 1 is to, whatever order the file gives them in; a null pointer marks an
  // end that is missing.
  const toml::node* parts[2] = {nullptr, nullptr};
  for (const TEntry& part : Ordered(*table)) {
    if (part.key == "from") {
      parts[0] = part.node;
    } else if (part.key == "to") {
      parts[1] = part.node;
    } else {
      Throw(part.line, where + ": unknown key '" + ShownOnOneLine(part.key) +
                           "' in the range (it takes from and to)");
    }
  }
  TRange range;
  range.name = entry.key;
  range.info = *info;
  range.line = entry.line;
  TDecimal d[2];
  constexpr const char* kParts[2] = {"from", "to"};
  for (int i = 0; i < 2; ++i) {
    const std::string part = where + "." + kParts[i];
    if (parts[i] == nullptr) Throw(entry.line, where + ": the range has no '" + kParts[i] + "'");
    const toml::node& node = *parts[i];
    // An integer option takes TOML integers alone: 1.0 is refused although its value is whole.
    if (info->kind == TOptionKind::Integer && !node.is_integer()) {
      Throw(LineOf(node), part + ": expected an integer, got " + std::string(TypeName(node)));
    }
    if (!node.is_integer() && !node.is_floating_point()) {
      Throw(LineOf(node), part + ": expected a number, got " + std::string(TypeName(node)));
    }
    d[i] = DecimalOf(node, part);
  }
  // Decimals are sampled to a millionth, or to the places the range is written with.
  const int places =
      info->kind == TOptionKind::Integer ? 0 : std::max({kSampledPlaces, d[0].places, d[1].places});
  // Brings both ends to one scale. At six places 0.5 and 1.25 become 500000 and 1250000 units,
  // while an end written with eight places raises both to eight.
  range.from = Widened(d[0], places, entry.line, where);
  range.to = Widened(d[1], places, entry.line, where);
  // Equal ends pass: the range then has a span of 0 and holds a single value.
  if (range.to.units < range.from.units) {
    Throw(LineOf(*parts[1]),
          where + ": to " + DecimalText(range.to) + " is below from " + DecimalText(range.from));
  }
  std::int64_t span = 0;
  // The subtraction itself can overflow when the ends lie far apart with opposite signs, so it is
  // checked before span is used. Up to 2^53 every integer has an exact double, so each unit of the
  // span can be told apart; at six places that allows a width of about 9.007 billion.
  if (__builtin_sub_overflow(range.to.units, range.from.units, &span) || span > (1ll << 53)) {
    Throw(entry.line, where + ": the range is too wide to be sampled to its last digit");
  }
  return range;
}

}  // namespace

// Stands outside the unnamed namespaces, so it can be called from other source files, and prints
// through the same DecimalText as the messages of ReadRange.
std::string RangeText(std::int64_t units, int places) {
  return DecimalText({units, places});
}

namespace {

TSampledRange Sampled(const TRange& range) {
  TSampledRange sampled;
  sampled.name = range.name;
  sampled.line = range.line;
  sampled.fromUnits = range.from.units;
  sampled.toUnits = range.to.units;
  // One number of places serves both ends, which holds because ReadRange widened them alike.
  sampled.places = range.from.places;
  return sampled;
}

/// Adds a point's value of option k: its index among the option's values, made once.
class TPointValues {
 public:
  // seen_ gets one map per option here, so e.varied has to be complete before this object is made
  // and must not grow while it is in use.
  explicit TPointValues(TSweepExperiment& e) : e_(e), seen_(e.varied.size()) {}

  // Appends one choice per call, so the caller has to go point by point and, within a point,
  // through the options in the order of e.varied. The choice of option d at point p then lies at p
  // * options + d; nothing here checks the order.
  void Add(std::size_t k, const std::string& shown, std::vector<std::string> args,
           std::uint32_t line) {
    TOption& option = e_.varied[k];
    // The index offered is the current length of the list, which is where a new value is pushed
    // below. Texts "1", "2", "1" therefore give the choices 0, 1, 0 and two stored values.
    const auto [at, fresh] =
        seen_[k].try_emplace(shown, static_cast<std::uint32_t>(option.values.size()));
    // A repeated text adds no value: the arguments and line of its first appearance stand, and
    // those passed in now are dropped.
    if (fresh) {
      TOptionValue value;
      value.line = line;
      value.shown = shown;
      value.args = std::move(args);
      Typed(value);
      option.values.push_back(std::move(value));
    }
    e_.pointChoices.push_back(at->second);
  }

 private:
  TSweepExperiment& e_;
  // For each option, the text of a value and its index in that option's values.
  std::vector<std::unordered_map<std::string, std::uint32_t>> seen_;
};

// A null pointer means that the reading cannot be stopped. Relaxed order is enough since the flag
// alone is looked at and no other data is read on the strength of it.
void StopWhenAsked(const TStopFlag* stop) {
  if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw TStoppedCheck{};
}

/// The points of a sampled design mapped onto the ranges.
void ReadSampled(TSweepExperiment& e, const TDesignKeys& keys, const TEntry* ranges,
                 std::int64_t maxRuns, const TStopFlag* stop) {
  // The caller has set e.method and made sure that keys.method holds an entry, whose line the
  // messages below use.
  const std::string method(DesignMethodName(e.method));
  if (!keys.samples) {
    Throw(keys.method->line, "[design] samples: missing; " + method + " needs a number of " +
                                 (e.method == TDesignMethod::Morris ? "trajectories" : "samples"));
  }
  if (!e.varied.empty()) {
    Throw(e.varied[0].line, "[vary] " + e.varied[0].name + ": a " + method +
                                " design samples its options from [ranges], not from [vary]");
  }
  if (ranges == nullptr) {
    Throw(keys.method->line, "[design] method: " + method +
                                 " samples from [ranges]; give each sampled option's "
                                 "{ from, to } there");
  }
  const auto* table = ranges->node->as_table();
  if (table == nullptr) {
    Throw(ranges->line,
          "ranges: expected a table [ranges], got " + std::string(TypeName(*ranges->node)));
  }
  std::vector<TRange> sampled;
  // Every range is read before the number of options is tested, so a faulty range is reported
  // ahead of a count that is too high.
  for (const TEntry& entry : Ordered(*table)) sampled.push_back(ReadRange(entry, e));
  if (sampled.empty()) Throw(ranges->line, "[ranges]: empty; give at least one option's range");
  const std::size_t k = sampled.size();
  // Each option takes two of the sequence's 40 dimensions, one for A and one for B, which leaves
  // room for 20 options.
  if (e.method == TDesignMethod::Sobol && k > kMaxSobolParameters) {
    Throw(ranges->line, "[ranges]: " + std::to_string(k) + " options; a sobol design samples " +
                            "at most " + std::to_string(kMaxSobolParameters));
  }
  const std::int64_t samples = e.samples;
  // Rounds down, so that whole points with all their repetitions fit: 1000 runs at 3 repetitions
  // allow 333 points, 999 runs. The repetitions must be at least 1 here.
  const std::int64_t limit = maxRuns / e.repetitions;
  // The points, without overflow: samples <= kMaxDesignPoints, k <= the options there are.
  const std::int64_t points = DesignPoints(e.method, samples, k);
  // Tested before the points are made, so a design that is too large costs neither time nor
  // memory. With 3 options, 100 sobol samples count as 500 points.
  if (points > limit) {
    Throw(keys.samples->line, "[design] samples: " + std::to_string(samples) + " give " +
                                  std::to_string(points) + " points, which with " +
                                  std::to_string(e.repetitions) + " repetitions are more than " +
                                  std::to_string(maxRuns) + " runs");
  }
  // The last look at the flag before the generators, which do not look at it themselves.
  StopWhenAsked(stop);
  // The checks above keep the generators' arguments in their ranges; should one refuse
  // them all the same, the file's design is named.
  try {
    switch (e.method) {
      case TDesignMethod::Lhs:
        e.unit = LatinHypercube(samples, k, e.designSeed);
        break;
      case TDesignMethod::Sobol:
        e.unit = SaltelliDesign(samples, k, e.designSeed);
        break;
      case TDesignMethod::Morris:
        e.unit = MorrisDesign(samples, k, e.levels, e.designSeed);
        break;
      // ReadDesign calls this function for the three sampled methods alone; these cases complete
      // the switch.
      case TDesignMethod::Grid:
      case TDesignMethod::Table:
      case TDesignMethod::Search:
        break;
    }
  } catch (const std::invalid_argument& refused) {
    Throw(keys.method->line, "[design] " + std::string(refused.what()));
  }
  e.points = points;
  // e.ranges and e.varied grow together and in the order of sampled, so one index d means the same
  // option in all three and in the columns of e.unit.
  for (const TRange& range : sampled) {
    e.ranges.push_back(Sampled(range));
    TOption option;
    option.name = range.name;
    option.line = range.line;
    e.varied.push_back(std::move(option));
  }
  // Made after the loop above because it sizes its maps by e.varied.
  TPointValues values(e);
  e.pointChoices.reserve(static_cast<std::size_t>(points) * k);
  for (std::int64_t p = 0; p < points; ++p) {
    // A look every 4096 points, the first included, keeps the cost of checking small while a long
    // mapping can still be stopped.
    if (p % 4096 == 0) StopWhenAsked(stop);
    for (std::size_t d = 0; d < k; ++d) {
      // The text decides which points share a value: coordinates that come out as the same text
      // become one entry in the option's values.
      const std::string shown = e.ranges[d].ValueAt(e.unit.At(p, d));
      values.Add(d, shown, {"--" + sampled[d].name, shown}, sampled[d].line);
    }
  }
}

/// Whether a relative path climbs out of its folder.
bool Climbs(const fs::path& path) {
  // Compares whole path components before any normalizing, so a name such as "..data" passes,
  // while "a/../b" counts as climbing although it ends up inside the folder.
  for (const fs::path& part : path) {
    if (part == "..") return true;
  }
  return false;
}

/// The runs of a table design from its file.
void ReadTable(TSweepExperiment& e, const TDesignKeys& keys, std::int64_t maxRuns,
               const TStopFlag* stop) {
  if (!keys.file) {
    Throw(keys.method->line, "[design] file: missing; a table design runs the rows of a CSV file");
  }
  const auto* file = keys.file->node->as_string();
  // as_string gives null for a node of another type, so the message tells an empty name from a
  // value that is no string.
  if (file == nullptr || file->get().empty()) {
    Throw(keys.file->line, "[design] file: expected the name of a CSV file, got " +
                               std::string(file ? "an empty string" : TypeName(*keys.file->node)));
  }
  // The columns of the table fill e.varied further down, so it has to be empty at this point.
  if (!e.varied.empty()) {
    Throw(e.varied[0].line, "[vary] " + e.varied[0].name +
                                ": a table design takes its values from its file, not from [vary]");
  }
  // The name as the file gives it is kept beside the resolved path, which is the one used for
  // opening and for messages.
  e.tableFile = file->get();
  const fs::path named(e.tableFile);
  if (!named.is_absolute() && Climbs(named)) {
    Throw(keys.file->line, "[design] file: '" + ShownOnOneLine(e.tableFile) +
                               "' climbs out of the experiment file's folder; give a file in "
                               "it or below it (the results' folder keeps a copy beside its "
                               "experiment.toml), or an absolute path");
  }
  // A relative name is taken from the experiment file's folder, not the working directory:
  // runs/a/experiment.toml with ./points/t.csv gives runs/a/points/t.csv.
  e.tablePath = named.is_absolute()
                    ? e.tableFile
                    : (fs::path(e.path).parent_path() / named).lexically_normal().string();
  {
    // Binary mode keeps the bytes as they are in the file. The enclosing block closes the stream
    // before the text is parsed.
    std::ifstream in(e.tablePath, std::ios::binary);
    if (!in) {
      Throw(keys.file->line, "[design] file: cannot read '" + ShownOnOneLine(e.tablePath) +
                                 "': " + std::strerror(errno));
    }
    char block[1 << 14];
    // The last, short block makes read fail although it delivered bytes, and gcount keeps that
    // tail: a file of 20,000 bytes comes as 16,384 and then 3,616.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
      e.tableText.append(block, static_cast<std::size_t>(in.gcount()));
      // Tested after each block, so the text never grows more than one block past the limit before
      // reading ends. A file of exactly kMaxTableBytes is accepted.
      if (e.tableText.size() > kMaxTableBytes) {
        Throw(keys.file->line, "[design] file: '" + ShownOnOneLine(e.tablePath) +
                                   "' is more than " + std::to_string(kMaxTableBytes >> 20) +
                                   " MiB");
      }
    }
    // A normal end of file also leaves the stream failed, so badbit is what tells a read error
    // from the end.
    if (in.bad()) {
      Throw(keys.file->line, "[design] file: cannot read '" + ShownOnOneLine(e.tablePath) + "'");
    }
  }
  const TCsvResult csv = ReadCsv(e.tableText);
  // Unlike Throw, which is given lines of the experiment file, this names the table's path,
  // because the line numbers below count lines of the table.
  const auto fault = [&](std::uint32_t line, std::string message) {
    throw TFault{line, std::move(message), e.tablePath};
  };
  if (!csv.error.empty()) fault(csv.errorLine, csv.error);
  // Has to come before records[0] is taken as the header.
  if (csv.records.empty()) fault(1, "empty; give a header of option names and a row per run");
  const TCsvRecord& header = csv.records[0];
  std::vector<TOptionInfo> infos;
  for (std::size_t c = 0; c < header.fields.size(); ++c) {
    const std::string& name = header.fields[c];
    const std::string shown = "column " + std::to_string(c + 1) + " '" + ShownOnOneLine(name) + "'";
    // More kinds are allowed than in a range: flags, marks and other options that are not numbers
    // can stand in a column, and just the refused ones are turned away.
    const std::optional<TOptionInfo> info = FindOption(name);
    if (!info)
      fault(header.line,
            shown + ": unknown option (trelvash-batch has no --" + ShownOnOneLine(name) + ")");
    if (info->kind == TOptionKind::Refused) {
      fault(header.line, shown + ": not allowed in an experiment: " + std::string(info->refusal));
    }
    // Looks back over the earlier columns, so the message falls on the second appearance and names
    // the first. Columns are counted from 1 in messages.
    for (std::size_t b = 0; b < c; ++b) {
      if (header.fields[b] == name)
        fault(header.line, shown + ": also column " + std::to_string(b + 1));
    }
    for (const TOption& f : e.fixed) {
      if (f.name == name) {
        fault(header.line, shown + ": also in [fixed] of '" + ShownOnOneLine(e.path) +
                               "'; an option is either fixed or in the table");
      }
    }
    // infos, e.varied and the header's fields run in parallel: index c is the same column in each.
    infos.push_back(*info);
    TOption option;
    option.name = name;
    option.line = header.line;
    e.varied.push_back(std::move(option));
  }
  // The header is one of the records, so the rows are numbered 1 .. rows in csv.records.
  const auto rows = static_cast<std::int64_t>(csv.records.size()) - 1;
  if (rows == 0) fault(header.line, "a header and no rows; give a row per run");
  const std::int64_t limit = maxRuns / e.repetitions;
  if (rows > limit) {
    // Record 0 is the header and records 1 .. limit fit, so limit + 1 is the first row too many;
    // with a limit of 333 the message points at record 334. That record exists because rows >
    // limit.
    fault(csv.records[static_cast<std::size_t>(limit) + 1].line,
          std::to_string(rows) + " rows, which with " + std::to_string(e.repetitions) +
              " repetitions are more than " + std::to_string(maxRuns) + " runs");
  }
  e.points = rows;
  TPointValues values(e);
  for (std::int64_t r = 1; r <= rows; ++r) {
    if (r % 4096 == 0) StopWhenAsked(stop);
    const TCsvRecord& record = csv.records[static_cast<std::size_t>(r)];
    // Also guards the loop below, which reads record.fields by the header's column count.
    if (record.fields.size() != header.fields.size()) {
      fault(record.line, "a row of " + std::to_string(record.fields.size()) +
                             " fields; the header has " + std::to_string(header.fields.size()));
    }
    for (std::size_t c = 0; c < infos.size(); ++c) {
      const std::string& text = record.fields[c];
      const std::string flag = "--" + header.fields[c];
      std::vector<std::string> args;
      switch (infos[c].kind) {
        // A flag takes no value on the command line: true becomes the bare option, and false
        // becomes no argument at all.
        case TOptionKind::Flag:
          if (text != "true" && text != "false") {
            fault(record.line,
                  header.fields[c] + ": '" + ShownOnOneLine(text) + "' is neither true nor false");
          }
          if (text == "true") args = {flag};
          break;
        // Every piece of the cell repeats the option: a cell "3 7" under column x becomes --x 3
        // --x 7, and an empty cell gives no arguments.
        case TOptionKind::Mark: {
          // Cells separated by spaces, as runs.csv shows them.
          std::size_t at = 0;
          while (at < text.size()) {
            // With no further space, find returns npos and min turns it into the end of the text.
            const std::size_t end = std::min(text.find(' ', at), text.size());
            // Skips the empty pieces that leading or doubled spaces leave.
            if (end > at) {
              args.push_back(flag);
              args.push_back(text.substr(at, end - at));
            }
            // Steps over the space; after the last piece this is one past the text's length, which
            // ends the loop.
            at = end + 1;
          }
          break;
        }
        // The cell is passed on as written, with no check here that it suits the option.
        default:
          args = {flag, text};
          break;
      }
      // Values are told apart by the cell's text, so "1" and "1.0" in one column count as two
      // values.
      values.Add(c, text, std::move(args), record.line);
    }
  }
}

/// A search: its settings and ranges, and its two corners as its points, so that the check of
/// the runs sees the smallest and largest values of every range (the search then starts
/// without points).
void ReadSearch(TSweepExperiment& e, const TEntry& search, const TEntry* design,
                const TEntry* ranges, std::uint32_t repetitionsLine) {
  if (design != nullptr)
    Throw(design->line, "[design]: a search chooses its own points; give [design] or [search]");
  if (ranges != nullptr)
    Throw(ranges->line, "[ranges]: a search takes its ranges in [search.ranges]");
  if (!e.varied.empty()) {
    Throw(e.varied[0].line,
          "[vary] " + e.varied[0].name + ": a search chooses its own values, in [search.ranges]");
  }
  if (repetitionsLine != 0) {
    Throw(repetitionsLine, "repetitions: a search gives its repetitions in [search]");
  }
  const auto* table = search.node->as_table();
  if (table == nullptr) {
    Throw(search.line,
          "search: expected a table [search], got " + std::string(TypeName(*search.node)));
  }
  // These two are kept for after the loop, so that a missing one can be reported; repetitions and
  // step are optional and are stored as they are met.
  std::optional<TEntry> evaluations, searchRanges;
  for (const TEntry& entry : Ordered(*table)) {
    if (entry.key == "evaluations") {
      evaluations = entry;
    } else if (entry.key == "repetitions") {
      e.repetitions = Integer(entry, 1, kMaxSearchRepetitions);
    } else if (entry.key == "step") {
      e.search.step = static_cast<std::int32_t>(Integer(entry, 0, kInt32Max));
    } else if (entry.key == "ranges") {
      searchRanges = entry;
    } else {
      Throw(entry.line, "[search] unknown key '" + ShownOnOneLine(entry.key) +
                            "' (the keys are evaluations, repetitions, step and ranges)");
    }
  }
  if (!evaluations) Throw(search.line, "[search] evaluations: missing; give the most evaluations");
  e.search.evaluations = Integer(*evaluations, 1, kMaxSearchEvaluations);
  // Relies on e.steps being read already. Steps count from 0, so a run of 100 steps takes 0..99.
  if (e.search.step && *e.search.step >= e.steps) {
    Throw(search.line, "[search] step: " + std::to_string(*e.search.step) +
                           " is not a step of the runs, whose steps are 0.." +
                           std::to_string(e.steps - 1));
  }
  if (e.search.step && !e.Records(*e.search.step)) {
    Throw(search.line, "[search] step: " + std::to_string(*e.search.step) +
                           " is not recorded (the runs record the steps 0, " +
                           std::to_string(e.recordEvery) + ", ... and the last)");
  }
  // One message covers both a missing entry and one that is no table; the line is that of the
  // entry if there is one, otherwise that of [search].
  if (!searchRanges || searchRanges->node->as_table() == nullptr) {
    Throw(searchRanges ? searchRanges->line : search.line,
          "[search] ranges: missing; give [search.ranges] with one to four options' "
          "{ from, to }");
  }
  for (const TEntry& entry : Ordered(*searchRanges->node->as_table())) {
    const TRange range = ReadRange(entry, e, "[search.ranges]");
    e.ranges.push_back(Sampled(range));
    TOption option;
    option.name = range.name;
    option.line = range.line;
    e.varied.push_back(std::move(option));
  }
  // Counted after all ranges are read, so a fault within a range is reported first.
  if (e.varied.empty() || e.varied.size() > kMaxSearchOptions) {
    Throw(searchRanges->line, "[search.ranges]: " + std::to_string(e.varied.size()) +
                                  " options; a search takes one to " +
                                  std::to_string(kMaxSearchOptions));
  }
  e.method = TDesignMethod::Search;
  // A coordinate of 0 stands for a range's from and 1 for its to. Two points therefore show both
  // ends of every range, where all corners of 3 options would be 8 points. They are sized by
  // e.varied, which has to be complete by now.
  e.AddPoint(std::vector<double>(e.varied.size(), 0.0));
  e.AddPoint(std::vector<double>(e.varied.size(), 1.0));
}

}  // namespace

// Chooses the reader for the file's design. A null entry means that the section is absent. The
// experiment has to hold its fixed and varied options, repetitions, steps and recording interval
// already, since the readers test against them.
void ReadDesign(TSweepExperiment& e, const TEntry* design, const TEntry* ranges,
                const TEntry* search, std::uint32_t repetitionsLine, std::int64_t maxRuns,
                const TStopFlag* stop) {
  // A search is handled first and alone; ReadSearch itself refuses a [design] or [ranges] beside
  // it.
  if (search != nullptr) {
    ReadSearch(e, *search, design, ranges, repetitionsLine);
    return;
  }
  // Without [design] nothing is read and e.method keeps the value it came with; ranges given all
  // the same are an error instead of being ignored.
  if (design == nullptr) {
    if (ranges != nullptr) {
      Throw(ranges->line,
            "[ranges]: only for a sampled design; give [design] with method = "
            "\"lhs\", \"sobol\" or \"morris\", or list the values in [vary]");
    }
    return;
  }
  const auto* table = design->node->as_table();
  if (table == nullptr) {
    Throw(design->line,
          "design: expected a table [design], got " + std::string(TypeName(*design->node)));
  }
  TDesignKeys keys;
  for (const TEntry& entry : Ordered(*table)) {
    // Picks the member the key belongs to, so that one test below catches every unknown key.
    std::optional<TEntry>* slot = entry.key == "method"    ? &keys.method
                                  : entry.key == "samples" ? &keys.samples
                                  : entry.key == "levels"  ? &keys.levels
                                  : entry.key == "seed"    ? &keys.seed
                                  : entry.key == "file"    ? &keys.file
                                                           : nullptr;
    if (slot == nullptr) {
      Throw(entry.line, "[design] unknown key '" + ShownOnOneLine(entry.key) +
                            "' (the keys are method, samples, levels, seed and file)");
    }
    *slot = entry;
  }
  if (!keys.method) Throw(design->line, "[design] method: missing; give one of " + MethodList());
  const auto* name = keys.method->node->as_string();
  if (name == nullptr) {
    Throw(keys.method->line,
          "[design] method: expected a string, got " + std::string(TypeName(*keys.method->node)));
  }
  const std::optional<TDesignMethod> method = DesignMethodFromName(name->get());
  if (!method) {
    Throw(keys.method->line,
          "[design] method: '" + ShownOnOneLine(name->get()) + "' is not one of " + MethodList());
  }
  // Set before the tests below, which ask the experiment for its method.
  e.method = *method;
  const std::string shown(DesignMethodName(e.method));
  // Each key belongs to some methods only.
  const auto only = [&](const std::optional<TEntry>& key, bool allowed, std::string_view which) {
    if (key && !allowed) {
      Throw(key->line,
            "[design] " + key->key + ": only for " + std::string(which) + ", not for " + shown);
    }
  };
  // The keys are tested against the method before their values are read, so a key that does not
  // belong is reported as such even if its value is bad as well.
  only(keys.samples, e.Sampled(), "lhs, sobol and morris");
  only(keys.seed, e.Sampled(), "lhs, sobol and morris");
  only(keys.levels, e.method == TDesignMethod::Morris, "morris");
  only(keys.file, e.method == TDesignMethod::Table, "table");
  // The bounds match what the generators accept, so a bad number is reported with its line and key
  // here and not by a generator.
  if (keys.samples) e.samples = Integer(*keys.samples, 1, kMaxDesignPoints);
  // Bounded to 32 bits, so the cast loses nothing, although the generators take a 64-bit seed.
  if (keys.seed) e.designSeed = static_cast<std::uint32_t>(Integer(*keys.seed, 0, 0xFFFFFFFFll));
  if (keys.levels) {
    e.levels = static_cast<std::int32_t>(Integer(*keys.levels, 2, kMaxMorrisLevels));
    if (e.levels % 2 != 0) {
      Throw(keys.levels->line, "[design] levels: " + std::to_string(e.levels) +
                                   " is odd; morris takes an even number of levels, so that "
                                   "its jump of levels / 2 steps stays on the grid");
    }
  }
  switch (e.method) {
    // Nothing more is read for a grid; ranges are refused because they would have no effect.
    case TDesignMethod::Grid:
      if (ranges != nullptr) {
        Throw(ranges->line,
              "[ranges]: only for a sampled design; a grid takes its values from "
              "[vary]");
      }
      return;
    case TDesignMethod::Table:
      if (ranges != nullptr) {
        Throw(ranges->line,
              "[ranges]: only for a sampled design; a table takes its values from "
              "its file");
      }
      ReadTable(e, keys, maxRuns, stop);
      return;
    case TDesignMethod::Lhs:
    case TDesignMethod::Sobol:
    case TDesignMethod::Morris:
      // ranges may still be null here; ReadSampled reports that with the method's name.
      ReadSampled(e, keys, ranges, maxRuns, stop);
      return;
    // DesignMethodFromName never yields Search, so this case is not reached from a file; it
    // completes the switch.
    case TDesignMethod::Search:
      break;
  }
}

}  // namespace trelvash::sweep::reading
