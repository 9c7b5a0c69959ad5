#include "session/session.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include "model/parameters.h"
#include "platform/convert.h"
#include "platform/one_line.h"

namespace trelvash::session {

namespace {

/// The range of a run parameter, from the table of parameters.
std::int64_t Min(TParameterId id) { return ParameterOf(id).min; }
std::int64_t Max(TParameterId id) { return ParameterOf(id).max; }

using TJson = nlohmann::json;
// Written with its keys in the order given, so that "type" leads every line.
using TOrderedJson = nlohmann::ordered_json;

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kUint32Max = std::numeric_limits<std::uint32_t>::max();
// A line of a session is short; anything far longer is not one.
constexpr std::size_t kMaxLineBytes = 1 << 16;
// A long session is read with a look at the stop request every so many lines.
constexpr std::int64_t kLinesBetweenStopChecks = 4096;

void Require(bool condition, const std::string& message) {
  if (!condition) throw std::invalid_argument(message);
}

// --- checks shared by the writer and the reader --------------------------------------------

void CheckSetup(const TSetup& s) {
  Require(s.cellSize >= 1 && s.cellSize <= 10,
          "cell size " + IntToStr(s.cellSize) + " is outside 1..10");
  Require(s.panelWidth >= 1, "panel width " + IntToStr(s.panelWidth) + " is below 1");
  Require(s.panelHeight >= 1, "panel height " + IntToStr(s.panelHeight) + " is below 1");
  Require(GridCells(s.panelWidth, s.cellSize) >= 1 && GridCells(s.panelHeight, s.cellSize) >= 1,
          "a panel of " + IntToStr(s.panelWidth) + " x " + IntToStr(s.panelHeight) +
              " pixels holds no cell of size " + IntToStr(s.cellSize));
  Require(s.agents >= 0, "agent count " + IntToStr(s.agents) + " is below 0");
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
    Require(steps_ == 0 || lastParamsStep_ >= 0,
            "a session of " + IntToStr(steps_) + " steps has no run parameters");
  }

 private:
  std::int64_t cols_;
  std::int64_t rows_;
  std::int64_t steps_;
  std::int64_t lastStep_ = 0;
  std::int64_t lastParamsStep_ = -1;
};

// --- writing -------------------------------------------------------------------------------

TOrderedJson EventLine(const TEvent& event) {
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
    line["evaporate"] = RateText(p.evaporateRate);
    line["rule"] = std::string(SniffRuleName(p.sniffRule));
    line["diffuse"] = p.diffuseOn;
  } else {
    const auto& mark = std::get<TMarkEvent>(event);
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

/// One line's object, read field by field; every field must be read once, and a field the
/// line holds that nobody asked for is an error.
class TLine {
 public:
  explicit TLine(const TJson& object) : object_(object) {}

  const TJson& Field(const char* name) {
    const auto it = object_.find(name);
    Require(it != object_.end(), "missing field \"" + std::string(name) + "\"");
    read_.insert(name);
    return *it;
  }

  std::int64_t Int(const char* name, std::int64_t min, std::int64_t max) {
    const TJson& value = Field(name);
    Require(value.is_number_integer(),
            "field \"" + std::string(name) + "\" must be an integer, not " + Shown(value.dump()));
    // Unsigned values beyond the signed 64-bit range are out of every range here.
    const bool huge = value.is_number_unsigned() &&
                      value.get<std::uint64_t>() >
                          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::int64_t v =
        huge ? std::numeric_limits<std::int64_t>::max() : value.get<std::int64_t>();
    Require(!huge && v >= min && v <= max, "field \"" + std::string(name) +
                                               "\": " + Shown(value.dump()) + " is out of range " +
                                               IntToStr(min) + ".." + IntToStr(max));
    return v;
  }

  bool Bool(const char* name) {
    const TJson& value = Field(name);
    Require(value.is_boolean(), "field \"" + std::string(name) + "\" must be true or false, not " +
                                    Shown(value.dump()));
    return value.get<bool>();
  }

  std::string String(const char* name) {
    const TJson& value = Field(name);
    Require(value.is_string(),
            "field \"" + std::string(name) + "\" must be a string, not " + Shown(value.dump()));
    return value.get<std::string>();
  }

  bool IsNull(const char* name) {
    const auto it = object_.find(name);
    return it != object_.end() && it->is_null();
  }

  /// After every field was read: none left over.
  void Done() const {
    for (const auto& item : object_.items()) {
      Require(read_.count(item.key()) > 0, "unknown field \"" + Shown(item.key()) + "\"");
    }
  }

 private:
  const TJson& object_;
  std::set<std::string> read_;
};

TSniffRule ReadRule(TLine& line) {
  const std::string rule = line.String("rule");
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
  setup.cellSize = static_cast<std::int32_t>(line.Int("cell_size", ParameterOf(TParameterId::CellSize).min,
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
    p.angleThreshold = static_cast<std::int32_t>(line.Int("angle", Min(TParameterId::AngleThreshold), Max(TParameterId::AngleThreshold)));
    p.wiggleThreshold = static_cast<std::int32_t>(line.Int("wiggle", Min(TParameterId::WiggleThreshold), Max(TParameterId::WiggleThreshold)));
    p.markStrength = static_cast<std::int32_t>(line.Int("strength", Min(TParameterId::MarkStrength), Max(TParameterId::MarkStrength)));
    p.sniffThreshold = static_cast<std::int32_t>(line.Int("sniff", Min(TParameterId::SniffThreshold), Max(TParameterId::SniffThreshold)));
    p.visibilityThreshold = static_cast<std::int32_t>(line.Int("visibility", Min(TParameterId::VisibilityThreshold),
                                                              Max(TParameterId::VisibilityThreshold)));
    const std::string rate = line.String("evaporate");
    try {
      p.evaporateRate = StrToFloat(rate);
    } catch (const EConvertError&) {
      throw std::invalid_argument("field \"evaporate\": \"" + Shown(rate) +
                                  "\" is not a decimal number");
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

/// Reads the lines of a stream, each up to its line break, refusing over-long ones.
class TLineSource {
 public:
  explicit TLineSource(std::istream& in) : buffer_(in.rdbuf()) {}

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
      if (c == '\n') return true;
      if (line.size() >= kMaxLineBytes) {
        throw std::invalid_argument("the line is longer than " + IntToStr(kMaxLineBytes) +
                                    " bytes: not a session line");
      }
      line += static_cast<char>(c);
    }
  }

 private:
  std::streambuf* buffer_;
};

/// The keys of the objects of one line, as the JSON reader meets them, and the first key
/// that an object gives twice.
class TKeyRecord {
 public:
  void Clear() {
    keys_.clear();
    starts_.clear();
    twice_.clear();
  }
  const std::string& Twice() const { return twice_; }

  /// The JSON reader's callback; it keeps every value.
  TJson::parser_callback_t Callback() {
    return [this](int, TJson::parse_event_t event, TJson& parsed) {
      switch (event) {
        case TJson::parse_event_t::object_start:
          starts_.push_back(keys_.size());
          break;
        case TJson::parse_event_t::object_end:
          keys_.resize(starts_.back());
          starts_.pop_back();
          break;
        case TJson::parse_event_t::key: {
          const std::string& key = parsed.get_ref<const std::string&>();
          const auto first = keys_.begin() + static_cast<std::ptrdiff_t>(starts_.back());
          if (std::find(first, keys_.end(), key) != keys_.end()) {
            if (twice_.empty()) twice_ = key;
          } else {
            keys_.push_back(key);
          }
          break;
        }
        default:
          break;
      }
      return true;
    };
  }

 private:
  std::vector<std::string> keys_;     // of the objects open, innermost last
  std::vector<std::size_t> starts_;   // where each open object's keys begin
  std::string twice_;
};

}  // namespace

// --- public ----------------------------------------------------------------------------------

std::int64_t StepOf(const TEvent& event) {
  return std::visit([](const auto& e) { return e.step; }, event);
}

bool SameParams(const RunParams& a, const RunParams& b) {
  return a.angleThreshold == b.angleThreshold && a.wiggleThreshold == b.wiggleThreshold &&
         a.markStrength == b.markStrength && a.sniffThreshold == b.sniffThreshold &&
         a.visibilityThreshold == b.visibilityThreshold &&
         std::memcmp(&a.evaporateRate, &b.evaporateRate, 10) == 0 && a.sniffRule == b.sniffRule &&
         a.diffuseOn == b.diffuseOn;
}

bool operator==(const TParamsEvent& a, const TParamsEvent& b) {
  return a.step == b.step && SameParams(a.params, b.params);
}

std::string RateText(TExtended rate) {
  // The general format first (what the window's label shows, "0.13"); where 15 digits do
  // not carry the whole value, 21 significant digits always do for a 64-bit significand.
  std::string text = FloatToStr(rate);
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
    setup["seed"] = nullptr;
  }
  setup["cell_size"] = s.cellSize;
  setup["agents"] = s.agents;
  setup["agents_failed"] = s.agentsFailed;
  setup["panel_width"] = s.panelWidth;
  setup["panel_height"] = s.panelHeight;
  out << setup.dump() << '\n';

  for (const TEvent& event : session.events) {
    if (!out) return;
    out << EventLine(event).dump() << '\n';
  }
  TOrderedJson end;
  end["type"] = "end";
  end["steps"] = session.steps;
  out << end.dump() << '\n';
}

TSession ReadSession(std::istream& in, const std::string& name,
                     const std::function<bool()>& stop) {
  TSession session;
  TLineSource source(in);
  TKeyRecord keys;
  std::int64_t number = 0;
  // Where each event was read, for a fault found only at the end line.
  std::vector<std::int64_t> eventLines;
  bool sawSetup = false;
  bool sawEnd = false;
  std::string text;
  bool cut = false;
  const auto fail = [&](std::int64_t at, const std::string& message) -> ESessionError {
    return ESessionError(name + ":" + IntToStr(at) + ": " + message);
  };

  for (;;) {
    bool more = false;
    try {
      more = source.Next(text, cut);
    } catch (const std::invalid_argument& e) {
      throw fail(number + 1, e.what());
    }
    if (!more) break;
    ++number;
    if (stop && number % kLinesBetweenStopChecks == 0 && stop()) {
      throw ESessionStopped(name + ":" + IntToStr(number) + ": reading stopped");
    }
    if (sawEnd) throw fail(number, "more lines after the end line");
    if (cut) {
      throw fail(number, "the line has no line break at its end: the file is cut short");
    }
    if (text.find_first_not_of(" \t\r") == std::string::npos) {
      throw fail(number, "empty line");
    }
    // The JSON reader would end the text at a NUL byte, and keep the last of a key given
    // twice: both are refused, as any other damage.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
      if (number == 1) throw fail(number, "not a Trelvash session file (a NUL byte)");
      throw fail(number,
                 "a NUL byte (at byte " + IntToStr(static_cast<std::int64_t>(nul) + 1) + ")");
    }
    TJson object;
    try {
      keys.Clear();
      object = TJson::parse(text, keys.Callback());
    } catch (const TJson::parse_error& e) {
      if (number == 1)
        throw fail(number, "not a Trelvash session file (no JSON on the first line)");
      throw fail(number,
                 "not valid JSON (at byte " + IntToStr(static_cast<std::int64_t>(e.byte)) + ")");
    } catch (const TJson::out_of_range&) {
      // A number beyond the range of a double (1e400): no field of a session takes one.
      throw fail(number, "a number too large to read");
    }
    if (!keys.Twice().empty()) {
      throw fail(number, "field \"" + Shown(keys.Twice()) + "\" given twice");
    }
    if (!object.is_object()) {
      if (number == 1)
        throw fail(number, "not a Trelvash session file (the first line is no JSON object)");
      throw fail(number, "not a JSON object");
    }
    try {
      TLine line(object);
      if (number == 1) {
        const auto format = object.find("format");
        if (format == object.end() || !format->is_string() || *format != kFormatName) {
          throw std::invalid_argument("not a Trelvash session file (no \"format\": \"" +
                                      std::string(kFormatName) + "\")");
        }
        line.Field("format");
        const std::int64_t version =
            line.Int("version", 0, std::numeric_limits<std::int64_t>::max());
        Require(version == kFormatVersion, "format version " + IntToStr(version) +
                                               " is not supported: this program reads version " +
                                               IntToStr(kFormatVersion));
        line.Done();
        continue;
      }
      const std::string type = line.String("type");
      if (!sawSetup) {
        Require(type == "setup", "the second line must be the setup, not \"" + Shown(type) + "\"");
        session.setup = ReadSetup(line);
        sawSetup = true;
      } else if (type == "params" || type == "paint" || type == "erase") {
        // Order, cells and the end are checked once the end line is known.
        session.events.push_back(ReadEvent(line, type));
        eventLines.push_back(number);
      } else if (type == "end") {
        session.steps = line.Int("steps", 0, kMaxSteps);
        line.Done();
        sawEnd = true;
      } else if (type == "setup") {
        throw std::invalid_argument("a second setup line");
      } else {
        throw std::invalid_argument("unknown line type \"" + Shown(type) + "\"");
      }
    } catch (const std::invalid_argument& e) {
      throw fail(number, e.what());
    }
    if (sawEnd) {
      // Now that the end is known, every event again, in full; a fault names its line.
      TEventChecker checker(session.setup, session.steps);
      for (std::size_t i = 0; i < session.events.size(); ++i) {
        try {
          checker.Check(session.events[i]);
        } catch (const std::invalid_argument& e) {
          throw fail(eventLines[i], e.what());
        }
      }
      try {
        checker.Finish();
      } catch (const std::invalid_argument& e) {
        throw fail(number, e.what());
      }
    }
  }
  if (number == 0) throw fail(1, "the file is empty: not a Trelvash session file");
  if (!sawSetup) throw fail(number + 1, "the file ends before the setup line: it is cut short");
  if (!sawEnd) throw fail(number + 1, "the file ends without its end line: it is cut short");
  return session;
}

}  // namespace trelvash::session
