#include "session/session.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "json_line.h"
#include "model/parameters.h"
#include "platform/convert.h"
#include "platform/memory.h"
#include "platform/one_line.h"
#include "platform/utf8.h"

namespace trelvash::session {

namespace {

/// The range of a run parameter, from the table of parameters.
std::int64_t Min(TParameterId id) {
  return ParameterOf(id).min;
}
std::int64_t Max(TParameterId id) {
  return ParameterOf(id).max;
}

// Written with its keys in the order given, so that "type" leads every line.
using TOrderedJson = nlohmann::ordered_json;

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kUint32Max = std::numeric_limits<std::uint32_t>::max();
// A long session is read with a look at the stop request every so many lines.
constexpr std::int64_t kLinesBetweenStopChecks = 4096;

// The message is an ordinary argument, so it is built even when the condition holds. Its
// expression must therefore be valid in both cases.
void Require(bool condition, const std::string& message) {
  if (!condition) throw std::invalid_argument(message);
}

// --- checks shared by the writer and the reader --------------------------------------------

void CheckSetup(const TSetup& s) {
  // Comes before the grid check, so that GridCells is not asked about a cell size of 0 or less.
  Require(s.cellSize >= 1 && s.cellSize <= 10,
          "cell size " + IntToStr(s.cellSize) + " is outside 1..10");
  Require(s.panelWidth >= 1, "panel width " + IntToStr(s.panelWidth) + " is below 1");
  Require(s.panelHeight >= 1, "panel height " + IntToStr(s.panelHeight) + " is below 1");
  // Positive pixel counts alone are not enough: TEventChecker tests marks against these column and
  // row counts, and a count of 0 would leave no cell to name.
  Require(GridCells(s.panelWidth, s.cellSize) >= 1 && GridCells(s.panelHeight, s.cellSize) >= 1,
          "a panel of " + IntToStr(s.panelWidth) + " x " + IntToStr(s.panelHeight) +
              " pixels holds no cell of size " + IntToStr(s.cellSize));
  Require(s.agents >= 0, "agent count " + IntToStr(s.agents) + " is below 0");
  // A setup has either a seed or the agentsFailed flag, not both and not neither. An agent count
  // of 0 without the flag is an ordinary setup and still needs its seed.
  if (s.agentsFailed) {
    Require(!s.seed.has_value(), "a setup that failed at its agents has no seed");
    Require(s.agents == 0, "a setup that failed at its agents has no agents");
  } else {
    Require(s.seed.has_value(), "the setup has no seed");
  }
}

/// Checks one event against the setup, the step count and the event before it.
class TEventChecker {
 public:
  // Expects a setup that has passed CheckSetup, since the grid is computed here without another
  // look at the cell size. Both callers see to that.
  TEventChecker(const TSetup& setup, std::int64_t steps)
      : cols_(GridCells(setup.panelWidth, setup.cellSize)),
        rows_(GridCells(setup.panelHeight, setup.cellSize)),
        steps_(steps) {}

  void Check(const TEvent& event) {
    const std::int64_t step = StepOf(event);
    Require(step >= 0, "step " + IntToStr(step) + " is below 0");
    Require(step >= lastStep_, "step " + IntToStr(step) + " comes after an event of step " +
                                   IntToStr(lastStep_) + ": events out of order");
    if (const auto* params = std::get_if<TParamsEvent>(&event)) {
      Require(step < steps_, "a parameter change at step " + IntToStr(step) +
                                 " lies beyond the end of a session of " + IntToStr(steps_) +
                                 " steps");
      Require(step != lastParamsStep_, "a second parameter change at step " + IntToStr(step));
      Require(lastParamsStep_ >= 0 || step == 0, "the first parameter change is at step " +
                                                     IntToStr(step) + ": no parameters for step 0");
      params->params.Check();
      // The file writes no sign: a rate of -0 would not read back.
      Require(!params->params.evaporateRate.SignBit(), "evaporation rate -0 has a sign");
      lastParamsStep_ = step;
    } else {
      const auto& mark = std::get<TMarkEvent>(event);
      Require(step <= steps_, "a mark at step " + IntToStr(step) +
                                  " lies beyond the end of a session of " + IntToStr(steps_) +
                                  " steps");
      Require(mark.x >= 0 && mark.x < cols_ && mark.y >= 0 && mark.y < rows_,
              "cell " + IntToStr(mark.x) + "," + IntToStr(mark.y) + " lies outside the grid of " +
                  IntToStr(cols_) + " columns and " + IntToStr(rows_) + " rows");
      Require(mark.value >= 0, "mark value " + IntToStr(mark.value) + " is below 0");
    }
    lastStep_ = step;
  }

  /// The end: a session with steps has parameters for its first one.
  void Finish() const {
    // With 0 steps no parameters are needed, and none can be present: Check refuses any change
    // whose step is not below the step count. Such a session can hold marks at step 0 only.
    Require(steps_ == 0 || lastParamsStep_ >= 0,
            "a session of " + IntToStr(steps_) + " steps has no run parameters");
  }

 private:
  std::int64_t cols_;
  std::int64_t rows_;
  std::int64_t steps_;
  std::int64_t lastStep_ = 0;
  // -1 means that no parameter change has been seen yet; both Check and Finish rely on it lying
  // below any valid step.
  std::int64_t lastParamsStep_ = -1;
};

// --- writing -------------------------------------------------------------------------------

TOrderedJson EventLine(const TEvent& event) {
  // The field names here and those in ReadEvent must stay the same set. A field added on this side
  // alone makes the reader refuse the line as having an unknown field.
  TOrderedJson line;
  if (const auto* change = std::get_if<TParamsEvent>(&event)) {
    const RunParams& p = change->params;
    line["type"] = "params";
    line["step"] = change->step;
    line["angle"] = p.angleThreshold;
    line["wiggle"] = p.wiggleThreshold;
    line["strength"] = p.markStrength;
    line["sniff"] = p.sniffThreshold;
    line["visibility"] = p.visibilityThreshold;
    // Written as a string, not as a JSON number: the JSON library would hold a number as a double,
    // which cannot carry all bits of an extended value.
    line["evaporate"] = RateText(p.evaporateRate);
    line["rule"] = std::string(SniffRuleName(p.sniffRule));
    line["diffuse"] = p.diffuseOn;
  } else {
    const auto& mark = std::get<TMarkEvent>(event);
    // The kind is stored in the line type itself; anything but Erase is written as "paint", and
    // ReadEvent maps it back the same way.
    line["type"] = mark.kind == TMarkKind::Erase ? "erase" : "paint";
    line["step"] = mark.step;
    line["x"] = mark.x;
    line["y"] = mark.y;
    line["value"] = mark.value;
  }
  return line;
}

// --- reading -------------------------------------------------------------------------------

/// The text as it may be shown on one line: control characters and bytes beyond ASCII
/// become \xNN, and a long text is cut.
std::string Shown(std::string_view text) {
  return ShownOnOneLine(text, {.escapeNonAscii = true, .maxBytes = 40});
}

/// A field's value as a message shows it: a string in its quotes, a number as written.
std::string ShownValue(const TJsonField& field) {
  switch (field.kind) {
    case TJsonField::TKind::String:
      return "\"" + Shown(field.text) + "\"";
    case TJsonField::TKind::Number:
      return Shown(field.text);
    case TJsonField::TKind::True:
      return "true";
    case TJsonField::TKind::False:
      return "false";
    case TJsonField::TKind::Null:
      break;
  }
  return "null";
}

/// Whether a JSON number written with a fraction or an exponent lies at 10^19 or beyond
/// (either side of 0), where no 64-bit integer reaches: by the decimal exponent of its first
/// digit that is not 0, so that no floating-point reading is needed.
bool BeyondEveryInteger(std::string_view number) {
  if (number.starts_with('-')) number.remove_prefix(1);
  const std::size_t e = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, e);
  std::int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = number.substr(e + 1);
    const bool negative = digits.starts_with('-');
    if (digits.starts_with('-') || digits.starts_with('+')) digits.remove_prefix(1);
    for (const char c : digits) {
      exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), std::int64_t{1} << 40);
    }
    if (negative) exponent = -exponent;
  }
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return false;  // zero
  const auto lead = first < point ? static_cast<std::int64_t>(point - first) - 1
                                  : -static_cast<std::int64_t>(first - point);
  return lead + exponent >= 19;
}

/// One line's object, read field by field; every field must be read once, and a field the
/// line holds that nobody asked for is an error.
class TLine {
 public:
  explicit TLine(const TJsonLine& line) : line_(line), read_(line.fields.size(), false) {}

  const TJsonField& Field(const char* name) {
    for (std::size_t i = 0; i < line_.fields.size(); ++i) {
      if (line_.fields[i].key == name) {
        read_[i] = true;
        return line_.fields[i];
      }
    }
    throw std::invalid_argument("missing field \"" + std::string(name) + "\"");
  }

  /// A JSON integer in min..max. One beyond the 64-bit range is too large (or too small)
  /// for any integer field.
  std::int64_t Int(const char* name, std::int64_t min, std::int64_t max) {
    const TJsonField& value = Field(name);
    const std::string field = "field \"" + std::string(name) + "\"";
    Require(value.kind == TJsonField::TKind::Number,
            field + " must be an integer, not " + ShownValue(value));
    const std::string_view text = value.text;
    const bool negative = text.starts_with('-');
    if (text.find_first_of(".eE") != std::string_view::npos) {
      Require(!BeyondEveryInteger(text),
              field + ": " + Shown(text) +
                  (negative ? " is too small: at least " + IntToStr(min)
                            : " is too large: at most " + IntToStr(max)));
      throw std::invalid_argument(field + " must be an integer, not " + Shown(text));
    }
    const std::string_view digits = negative ? text.substr(1) : text;
    // The magnitude, up to one past the largest a 64-bit integer of this sign holds.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    bool beyond = false;
    for (const char c : digits) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      if (magnitude > (limit - digit) / 10) {
        beyond = true;
        break;
      }
      magnitude = magnitude * 10 + digit;
    }
    Require(!beyond || negative,
            field + ": " + Shown(text) + " is too large: at most " + IntToStr(max));
    Require(!beyond, field + ": " + Shown(text) + " is too small: at least " + IntToStr(min));
    const std::int64_t v =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    Require(v >= min && v <= max, field + ": " + Shown(text) + " is out of range " + IntToStr(min) +
                                      ".." + IntToStr(max));
    return v;
  }

  bool Bool(const char* name) {
    const TJsonField& value = Field(name);
    const bool isTrue = value.kind == TJsonField::TKind::True;
    Require(isTrue || value.kind == TJsonField::TKind::False,
            "field \"" + std::string(name) + "\" must be true or false, not " + ShownValue(value));
    return isTrue;
  }

  const std::string& String(const char* name) {
    const TJsonField& value = Field(name);
    Require(value.kind == TJsonField::TKind::String,
            "field \"" + std::string(name) + "\" must be a string, not " + ShownValue(value));
    return value.text;
  }

  bool IsNull(const char* name) const {
    for (const TJsonField& field : line_.fields) {
      if (field.key == name) return field.kind == TJsonField::TKind::Null;
    }
    return false;
  }

  /// After every field was read: none left over.
  void Done() const {
    for (std::size_t i = 0; i < line_.fields.size(); ++i) {
      Require(read_[i], "unknown field \"" + Shown(line_.fields[i].key) + "\"");
    }
  }

 private:
  const TJsonLine& line_;
  std::vector<bool> read_;
};

/// Whether the line names the session format.
bool HasFormatName(const TJsonLine& line) {
  for (const TJsonField& field : line.fields) {
    if (field.key == "format") {
      return field.kind == TJsonField::TKind::String && field.text == kFormatName;
    }
  }
  return false;
}

/// Whether a rate is written as the format writes decimals: digits, optionally a point and
/// more digits, optionally an exponent (E or e, an optional sign, digits); no blanks, no
/// sign.
bool IsSessionDecimal(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > from;
  };
  if (!digits()) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

TSniffRule ReadRule(TLine& line) {
  const std::string& rule = line.String("rule");
  if (const std::optional<TSniffRule> named = SniffRuleNamed(rule)) return *named;
  throw std::invalid_argument("field \"rule\": \"" + Shown(rule) +
                              "\" is none of hill, roulette, none");
}

TSetup ReadSetup(TLine& line) {
  TSetup setup;
  setup.agentsFailed = line.Bool("agents_failed");
  if (line.IsNull("seed")) {
    line.Field("seed");
  } else {
    setup.seed = static_cast<std::uint32_t>(line.Int("seed", 0, kUint32Max));
  }
  setup.cellSize =
      static_cast<std::int32_t>(line.Int("cell_size", ParameterOf(TParameterId::CellSize).min,
                                         ParameterOf(TParameterId::CellSize).max));
  setup.agents = static_cast<std::int32_t>(line.Int("agents", 0, kInt32Max));
  setup.panelWidth = static_cast<std::int32_t>(line.Int("panel_width", 1, kInt32Max));
  setup.panelHeight = static_cast<std::int32_t>(line.Int("panel_height", 1, kInt32Max));
  line.Done();
  CheckSetup(setup);
  return setup;
}

TEvent ReadEvent(TLine& line, const std::string& type) {
  const std::int64_t step = line.Int("step", 0, kMaxSteps);
  if (type == "params") {
    TParamsEvent change;
    change.step = step;
    RunParams& p = change.params;
    p.angleThreshold = static_cast<std::int32_t>(
        line.Int("angle", Min(TParameterId::AngleThreshold), Max(TParameterId::AngleThreshold)));
    p.wiggleThreshold = static_cast<std::int32_t>(
        line.Int("wiggle", Min(TParameterId::WiggleThreshold), Max(TParameterId::WiggleThreshold)));
    p.markStrength = static_cast<std::int32_t>(
        line.Int("strength", Min(TParameterId::MarkStrength), Max(TParameterId::MarkStrength)));
    p.sniffThreshold = static_cast<std::int32_t>(
        line.Int("sniff", Min(TParameterId::SniffThreshold), Max(TParameterId::SniffThreshold)));
    p.visibilityThreshold =
        static_cast<std::int32_t>(line.Int("visibility", Min(TParameterId::VisibilityThreshold),
                                           Max(TParameterId::VisibilityThreshold)));
    const std::string& rate = line.String("evaporate");
    const std::string notDecimal =
        "field \"evaporate\": \"" + Shown(rate) +
        "\" is not a decimal number such as \"0.13\" (no blanks, no sign)";
    Require(IsSessionDecimal(rate), notDecimal);
    try {
      p.evaporateRate = StrToFloat(rate);
    } catch (const EConvertError&) {
      throw std::invalid_argument(notDecimal);
    }
    Require(p.evaporateRate >= 0 && p.evaporateRate <= 1,
            "field \"evaporate\": \"" + Shown(rate) + "\" is out of range 0..1");
    p.sniffRule = ReadRule(line);
    p.diffuseOn = line.Bool("diffuse");
    line.Done();
    return change;
  }
  TMarkEvent mark;
  mark.step = step;
  mark.kind = type == "erase" ? TMarkKind::Erase : TMarkKind::Paint;
  mark.x = static_cast<std::int32_t>(line.Int("x", 0, kInt32Max));
  mark.y = static_cast<std::int32_t>(line.Int("y", 0, kInt32Max));
  mark.value = static_cast<std::int32_t>(line.Int("value", 0, kInt32Max));
  line.Done();
  return mark;
}

/// Reads the lines of a stream, each up to its line break, refusing over-long ones and
/// more bytes than a session file holds.
class TLineSource {
 public:
  TLineSource(std::istream& in, const TReadLimits& limits) : buffer_(in.rdbuf()), limits_(limits) {}

  /// The bytes the stream holds from where it stands, when it can tell (a file, a text in
  /// memory; not a pipe).
  std::optional<std::int64_t> Remaining() {
    if (buffer_ == nullptr) return std::nullopt;
    const std::streampos here = buffer_->pubseekoff(0, std::ios::cur, std::ios::in);
    if (here == std::streampos(-1)) return std::nullopt;
    const std::streampos end = buffer_->pubseekoff(0, std::ios::end, std::ios::in);
    buffer_->pubseekpos(here, std::ios::in);
    if (end == std::streampos(-1) || end < here) return std::nullopt;
    return static_cast<std::int64_t>(end - here);
  }

  /// The next line without its break; false at the end of the stream. `cut` tells that
  /// the line ended with the stream instead of a line break.
  bool Next(std::string& line, bool& cut) {
    line.clear();
    cut = false;
    if (buffer_ == nullptr) return false;
    for (;;) {
      const auto c = buffer_->sbumpc();
      if (c == std::char_traits<char>::eof()) {
        cut = !line.empty();
        return cut;
      }
      if (++bytes_ > limits_.fileBytes) {
        throw std::invalid_argument("the file is longer than " + IntToStr(limits_.fileBytes) +
                                    " bytes, the most a session file holds");
      }
      if (c == '\n') return true;
      if (line.size() >= limits_.lineBytes) {
        throw std::invalid_argument("the line is longer than " +
                                    IntToStr(static_cast<std::int64_t>(limits_.lineBytes)) +
                                    " bytes: not a session line");
      }
      line += static_cast<char>(c);
    }
  }

  /// The bytes read so far.
  std::int64_t Bytes() const { return bytes_; }

 private:
  std::streambuf* buffer_;
  TReadLimits limits_;
  std::int64_t bytes_ = 0;
};

/// The byte order mark that may begin a UTF-8 file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// Adds an event, with the memory for it checked first: the events double as they grow (up
/// to one for every line a session file may have), each time refused (EOutOfMemory) when the new
/// block would not fit the machine.
void AddEvent(std::vector<TEvent>& events, TEvent event) {
  if (events.size() == events.capacity()) {
    const std::size_t capacity =
        std::min(std::max<std::size_t>(64, 2 * events.size()), static_cast<std::size_t>(kMaxLines));
    CheckMemory(TExtended(static_cast<std::int64_t>(capacity)) *
                    TExtended(static_cast<std::int64_t>(sizeof(TEvent))),
                "the events of the session");
    events.reserve(capacity);
  }
  events.push_back(std::move(event));
}

}  // namespace

// --- public ----------------------------------------------------------------------------------

std::int64_t StepOf(const TEvent& event) {
  // Works for any event type with a member named step; a new alternative without one fails to
  // compile here.
  return std::visit([](const auto& e) { return e.step; }, event);
}

// The rate is compared by its first 10 bytes, the size of an 80-bit extended value, so a
// difference in the last bit counts.
bool SameParams(const RunParams& a, const RunParams& b) {
  return a.angleThreshold == b.angleThreshold && a.wiggleThreshold == b.wiggleThreshold &&
         a.markStrength == b.markStrength && a.sniffThreshold == b.sniffThreshold &&
         a.visibilityThreshold == b.visibilityThreshold &&
         std::memcmp(&a.evaporateRate, &b.evaporateRate, 10) == 0 && a.sniffRule == b.sniffRule &&
         a.diffuseOn == b.diffuseOn;
}

// std::variant compares its alternatives with ==, so the defaulted comparison of TSession comes
// through here for parameter changes.
bool operator==(const TParamsEvent& a, const TParamsEvent& b) {
  return a.step == b.step && SameParams(a.params, b.params);
}

std::string RateText(TExtended rate) {
  // The general format first (what the window's label shows, "0.13"); where 15 digits do
  // not carry the whole value, 21 significant digits always do for a 64-bit significand.
  std::string text = FloatToStr(rate);
  // The short text is used only if it reads back to the same significand, sign and exponent. A
  // text that StrToFloat refuses is treated like one that reads back differently and falls through
  // to the 21 digits.
  try {
    const TExtended back = StrToFloat(text);
    if (back.Significand() == rate.Significand() && back.SignExponent() == rate.SignExponent()) {
      return text;
    }
  } catch (const EConvertError&) {
  }
  return rate.GeneralText(21);
}

void Check(const TSession& session) {
  CheckSetup(session.setup);
  Require(session.steps >= 0 && session.steps <= kMaxSteps,
          "step count " + IntToStr(session.steps) + " is outside 0.." + IntToStr(kMaxSteps));
  Require(static_cast<std::int64_t>(session.events.size()) <= kMaxEvents,
          IntToStr(static_cast<std::int64_t>(session.events.size())) + " events, more than the " +
              IntToStr(kMaxEvents) + " a session file holds");
  TEventChecker checker(session.setup, session.steps);
  for (const TEvent& event : session.events) checker.Check(event);
  checker.Finish();
}

void WriteSession(std::ostream& out, const TSession& session) {
  Check(session);
  TOrderedJson head;
  head["format"] = kFormatName;
  head["version"] = kFormatVersion;
  out << head.dump() << '\n';

  const TSetup& s = session.setup;
  TOrderedJson setup;
  setup["type"] = "setup";
  if (s.seed) {
    setup["seed"] = *s.seed;
  } else {
    // The null is written out because the reader insists on the field being present.
    setup["seed"] = nullptr;
  }
  setup["cell_size"] = s.cellSize;
  setup["agents"] = s.agents;
  setup["agents_failed"] = s.agentsFailed;
  setup["panel_width"] = s.panelWidth;
  setup["panel_height"] = s.panelHeight;
  out << setup.dump() << '\n';

  for (const TEvent& event : session.events) {
    // Stops formatting once the stream has failed. The output then lacks its end line, and
    // ReadSession refuses such a file as cut short.
    if (!out) return;
    out << EventLine(event).dump() << '\n';
  }
  TOrderedJson end;
  end["type"] = "end";
  end["steps"] = session.steps;
  out << end.dump() << '\n';
}

/// Where a reading stands between two parts.
struct TSessionReader::TState {
  TState(std::istream& in, std::string name, const TReadLimits& limits)
      : name(std::move(name)), limits(limits), source(in, limits) {}

  ESessionError Fail(std::int64_t at, const std::string& message) const {
    return ESessionError(name + ":" + IntToStr(at) + ": " + message);
  }
  /// Reads the next line; false at the end of the stream.
  bool ReadLine();
  /// Checks up to `count` events once the end line is read; true when all are.
  bool CheckEvents(std::int64_t count);
  /// The checks once the stream is at its end.
  void Finish();

  std::string name;
  TReadLimits limits;
  TLineSource source;
  std::optional<std::int64_t> size;
  TSession session;
  TJsonLine fields;
  std::string text;
  std::int64_t number = 0;
  bool sawSetup = false;
  bool sawEnd = false;
  /// Once the end line is read, the events are checked again in full, from `checked` on.
  std::optional<TEventChecker> checker;
  std::size_t checked = 0;
  bool done = false;
  /// The error that ended the reading, thrown again by every Read after it.
  std::optional<ESessionError> failed;
};

bool TSessionReader::TState::ReadLine() {
  bool cut = false;
  bool more = false;
  try {
    more = source.Next(text, cut);
  } catch (const std::invalid_argument& e) {
    throw Fail(number + 1, e.what());
  }
  if (!more) return false;
  ++number;
  if (number > limits.lines) {
    throw Fail(number,
               "more than " + IntToStr(limits.lines) + " lines, the most a session file holds");
  }
  if (sawEnd) throw Fail(number, "more lines after the end line");
  if (cut) {
    throw Fail(number, "the line has no line break at its end: the file is cut short");
  }
  std::string_view line = text;
  if (line.starts_with(kByteOrderMark)) {
    if (number > 1) {
      throw Fail(number, "a byte order mark: only the first line of a file may begin with one");
    }
    line.remove_prefix(kByteOrderMark.size());
  }
  if (line.find_first_not_of(" \t\r") == std::string::npos) {
    throw Fail(number, "empty line");
  }
  // NUL bytes and bytes that are no UTF-8 are damage, whatever JSON would make of them.
  if (const std::size_t nul = line.find('\0'); nul != std::string::npos) {
    if (number == 1) throw Fail(number, "not a Trelvash session file (a NUL byte)");
    throw Fail(number, "a NUL byte (at byte " + IntToStr(static_cast<std::int64_t>(nul) + 1) + ")");
  }
  if (const std::size_t bad = FirstInvalidUtf8(line); bad != std::string::npos) {
    if (number == 1) throw Fail(number, "not a Trelvash session file (not UTF-8 text)");
    throw Fail(number,
               "not UTF-8 text (at byte " + IntToStr(static_cast<std::int64_t>(bad) + 1) + ")");
  }
  try {
    ReadJsonLine(line, fields);
  } catch (const TJsonLineFault& fault) {
    const std::string at = " (at byte " + IntToStr(static_cast<std::int64_t>(fault.byte)) + ")";
    switch (fault.kind) {
      case TJsonLineFault::TKind::NotAnObject:
        if (number == 1) {
          throw Fail(number, "not a Trelvash session file (the first line is no JSON object)");
        }
        throw Fail(number, "not a JSON object");
      case TJsonLineFault::TKind::Nested:
        throw Fail(number, "a value nested in the line's object" + at +
                               ": a session line is one object of plain values");
      case TJsonLineFault::TKind::Invalid:
        break;
    }
    if (number == 1) {
      throw Fail(number, "not a Trelvash session file (no JSON on the first line)");
    }
    throw Fail(number, "not valid JSON" + at);
  }
  if (!fields.twice.empty()) {
    throw Fail(number, "field \"" + Shown(fields.twice) + "\" given twice");
  }
  try {
    TLine object(fields);
    if (number == 1) {
      if (!HasFormatName(fields)) {
        throw std::invalid_argument("not a Trelvash session file (no \"format\": \"" +
                                    std::string(kFormatName) + "\")");
      }
      object.Field("format");
      const std::int64_t version =
          object.Int("version", 0, std::numeric_limits<std::int64_t>::max());
      Require(version == kFormatVersion, "format version " + IntToStr(version) +
                                             " is not supported: this program reads version " +
                                             IntToStr(kFormatVersion));
      object.Done();
      return true;
    }
    const std::string type = object.String("type");
    if (!sawSetup) {
      Require(type == "setup", "the second line must be the setup, not \"" + Shown(type) + "\"");
      session.setup = ReadSetup(object);
      sawSetup = true;
    } else if (type == "params" || type == "paint" || type == "erase") {
      // Order, cells and the end are checked once the end line is known.
      AddEvent(session.events, ReadEvent(object, type));
    } else if (type == "end") {
      session.steps = object.Int("steps", 0, kMaxSteps);
      object.Done();
      sawEnd = true;
    } else if (type == "setup") {
      throw std::invalid_argument("a second setup line");
    } else {
      throw std::invalid_argument("unknown line type \"" + Shown(type) + "\"");
    }
  } catch (const std::invalid_argument& e) {
    throw Fail(number, e.what());
  } catch (const EOutOfMemory& e) {
    throw Fail(number, e.what());
  }
  // Now that the end is known, every event again, in full; a fault names its line.
  if (sawEnd) checker.emplace(session.setup, session.steps);
  return true;
}

bool TSessionReader::TState::CheckEvents(std::int64_t count) {
  // Every line between the setup and the end is an event: the event at index i is on line
  // i + 3.
  for (; checked < session.events.size() && count > 0; ++checked, --count) {
    try {
      checker->Check(session.events[checked]);
    } catch (const std::invalid_argument& e) {
      throw Fail(static_cast<std::int64_t>(checked) + 3, e.what());
    }
  }
  if (checked < session.events.size()) return false;
  try {
    checker->Finish();
  } catch (const std::invalid_argument& e) {
    throw Fail(number, e.what());
  }
  checker.reset();
  return true;
}

void TSessionReader::TState::Finish() {
  if (number == 0) throw Fail(1, "the file is empty: not a Trelvash session file");
  if (!sawSetup) throw Fail(number + 1, "the file ends before the setup line: it is cut short");
  if (!sawEnd) throw Fail(number + 1, "the file ends without its end line: it is cut short");
  done = true;
}

TSessionReader::TSessionReader(std::istream& in, std::string name, const TReadLimits& limits)
    : state_(std::make_unique<TState>(in, std::move(name), limits)) {
  state_->size = state_->source.Remaining();
  if (state_->size && *state_->size > limits.fileBytes) {
    throw state_->Fail(1, "the file is " + IntToStr(*state_->size) +
                              " bytes long, longer than the " + IntToStr(limits.fileBytes) +
                              " bytes a session file holds at most");
  }
}

TSessionReader::~TSessionReader() = default;

bool TSessionReader::Read(std::int64_t lines, std::optional<TClock::time_point> deadline) {
  TState& s = *state_;
  if (s.failed) throw *s.failed;
  if (s.done) return true;
  // The clock is read every so many lines, not at every one.
  constexpr std::int64_t kLinesBetweenClockReads = 256;
  try {
    // At least one line (or a part of the events) whatever the clock says, so that every
    // part gets on.
    for (std::int64_t left = std::max<std::int64_t>(1, lines), sinceClock = 0; left > 0;) {
      if (deadline && sinceClock >= kLinesBetweenClockReads) {
        if (TClock::now() >= *deadline) break;
        sinceClock = 0;
      }
      if (s.checker) {
        const std::int64_t part = std::min(left, kLinesBetweenClockReads);
        left -= part;
        sinceClock += part;
        if (!s.CheckEvents(part)) continue;
      }
      if (!s.ReadLine()) {
        s.Finish();
        return true;
      }
      --left;
      ++sinceClock;
    }
  } catch (const ESessionError& e) {
    s.session = {};
    s.failed = e;
    throw;
  } catch (const std::bad_alloc&) {
    // What was read goes first, so that the message can be made.
    const std::size_t events = s.session.events.size();
    std::vector<TEvent>().swap(s.session.events);
    s.session = {};
    s.failed =
        s.Fail(s.number, "out of memory after " + IntToStr(static_cast<std::int64_t>(events)) +
                             " events: the session needs more memory than the program may have");
    throw *s.failed;
  }
  return false;
}

bool TSessionReader::Done() const {
  return state_->done;
}
std::int64_t TSessionReader::Lines() const {
  return state_->number;
}
std::int64_t TSessionReader::Bytes() const {
  return state_->source.Bytes();
}
std::optional<std::int64_t> TSessionReader::Size() const {
  return state_->size;
}

TSession TSessionReader::Take() {
  if (!state_->done) throw std::logic_error("TSessionReader::Take before the session is read");
  return std::move(state_->session);
}

TSession ReadSession(std::istream& in, const std::string& name, const std::function<bool()>& stop,
                     const TReadLimits& limits) {
  TSessionReader reader(in, name, limits);
  // With a stop request, it is asked every kLinesBetweenStopChecks lines.
  while (!reader.Read(stop ? kLinesBetweenStopChecks : std::numeric_limits<std::int64_t>::max())) {
    if (stop && reader.Lines() % kLinesBetweenStopChecks == 0 && stop()) {
      throw ESessionStopped(name + ":" + IntToStr(reader.Lines()) + ": reading stopped");
    }
  }
  return reader.Take();
}

}  // namespace trelvash::session
