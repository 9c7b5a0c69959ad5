// Session files for the tests: a good one with marks and parameter changes, and a table of
// damaged ones, each refused with its line named (the session library's reader and the batch
// runner's --replay are both tried with them).
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "session/session.h"
#include "tests/support/files.h"

namespace trelvash::testing_support {

using session::ReadSession;
using session::TMarkEvent;
using session::TMarkKind;
using session::TParamsEvent;
using session::TSession;
using session::TSetup;
using session::WriteSession;

/// A session with marks and parameter changes, all of them in range.
inline TSession SampleSession() {
  // Other code relies on the shape of this session. Written out it is 8 lines: 0 the format, 1 the
  // setup, 2 to 6 the events in the order given below, 7 the end. Damages() picks lines by these
  // indices and the round-trip test spells several of them out, so an event added, removed or
  // moved here means changing both.
  TSession s;
  // A cell size of 7 in a panel 404 wide gives a grid of 58 columns, so x runs from 0 to 57. The
  // erased cell (57, 57) lies on the last column, and the damage with x 58 is the first column
  // past it.
  s.setup = TSetup{4242u, 7, 175, false, 404, 404};
  // Keeps the defaults of RunParams. The tests compare its written line with angle 45, wiggle 40,
  // rate 0.13 and so on, so a changed default shows up there.
  RunParams first;
  RunParams second;
  // From here each field of the second set gets a value other than its default, so a field dropped
  // by the writer or the reader makes the round trip compare unequal.
  second.angleThreshold = 0;
  second.wiggleThreshold = 180;
  second.markStrength = 100;
  second.sniffThreshold = 0;
  second.visibilityThreshold = 100;
  // The L suffix matters: a plain 0.29 would be rounded to a double first, and where long double
  // is wider that is a different rate.
  second.evaporateRate = 0.29L;
  second.sniffRule = TSniffRule::RouletteWheel;
  second.diffuseOn = false;
  // Steps must not go backwards: here they are 0, 0, 5, 5, 9. Parameters for step 0 are required,
  // though a mark may stand before them at the same step. The last value, 2147483647, is the
  // largest a mark can have.
  s.events = {TMarkEvent{0, TMarkKind::Paint, 3, 4, 255}, TParamsEvent{0, first},
              TMarkEvent{5, TMarkKind::Erase, 57, 57, 1}, TParamsEvent{5, second},
              TMarkEvent{9, TMarkKind::Paint, 0, 0, 2147483647}};
  // Nine steps are numbered 0 to 8. A mark at step 9 is still accepted, as one made after the last
  // step, while one at step 10 is beyond the end. Parameters must come before a step that uses
  // them, so at step 9 they are already refused.
  s.steps = 9;
  return s;
}

// Works only for a session the writer accepts: WriteSession throws std::invalid_argument when, for
// example, events go back in time. Damaged files are therefore made by editing good text, not by
// writing a broken session.
inline std::string Written(const TSession& session) {
  std::ostringstream out;
  WriteSession(out, session);
  return out.str();
}

inline TSession Read(const std::string& text) {
  std::istringstream in(text);
  // The name given here opens the reader's error messages, and TDamage::where is compared with
  // that opening, so the two must change together. A refused text leaves as an ESessionError.
  return ReadSession(in, "session.jsonl");
}

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  // The last line gets its break too, which the reader insists on. A line that itself held a break
  // would count as two and shift the line numbers after it.
  for (const std::string& line : lines) text += line + '\n';
  return text;
}

// One row of the table. The tests read the text and expect an ESessionError whose message starts
// with `where`, contains `message` and has no line break in it.
struct TDamage {
  std::string name;
  // A std::string keeps its length, so a NUL byte inside the text does not end it.
  std::string text;
  // N counts from 1, so it is one more than the index of the damaged line. A row may stop after
  // "session.jsonl:" to leave the line open, as the one without parameters for step 0 does.
  const char* where;    ///< "session.jsonl:N:"
  const char* message;  ///< a part of the message
};

/// A damage by its name in the messages of a failed test.
inline void PrintTo(const TDamage& damage, std::ostream* os) {
  *os << damage.name;
}

/// Damaged session files: each is refused, naming its line.
inline std::vector<TDamage> Damages() {
  const std::vector<std::string> good = Lines(Written(SampleSession()));
  auto with = [&](std::size_t index, const std::string& line) {
    // A fresh copy for each row, so that damages do not pile up.
    auto lines = good;
    lines[index] = line;
    return Joined(lines);
  };
  auto without = [&](std::size_t index) {
    auto lines = good;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index));
    return Joined(lines);
  };
  // Ends with a line break, which the truncated rows count on. Dropping 6 bytes leaves a last line
  // that stops at "step, in the middle of a key; dropping 1 takes only the break, and the complete
  // object is still refused as cut short.
  const std::string whole = Joined(good);
  // The length has to be given: built from the pointer alone, the string would end at the first
  // NUL, after 8 of its 16 bytes.
  std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
  // Byte positions in the messages count from 1 within the line: the end line is 24 bytes long, so
  // a NUL right after it is byte 25. The deep nesting row comes to 64048 bytes, under the limit of
  // 65536, so it is refused for its nesting and not for its length.
  std::vector<TDamage> damages = {
      {"empty file", "", "session.jsonl:1:", "empty"},
      {"png", png, "session.jsonl:1:", "not a Trelvash session file"},
      {"foreign json lines", "{\"name\":\"x\"}\n",
       "session.jsonl:1:", "not a Trelvash session file"},
      {"bad json", with(3, R"({"type":"params","step":0,)"), "session.jsonl:4:", "not valid JSON"},
      {"not an object", with(2, "[1,2]"), "session.jsonl:3:", "not a JSON object"},
      {"newer version", with(0, R"({"format":"trelvash-session","version":2})"),
       "session.jsonl:1:", "version 2 is not supported"},
      {"missing field", with(2, R"({"type":"paint","step":0,"x":3,"value":255})"),
       "session.jsonl:3:", "missing field \"y\""},
      {"unknown field", with(2, R"({"type":"paint","step":0,"x":3,"y":4,"value":255,"z":1})"),
       "session.jsonl:3:", "unknown field \"z\""},
      {"unknown type", with(2, R"({"type":"jump","step":0})"),
       "session.jsonl:3:", "unknown line type"},
      {"string for a number", with(2, R"({"type":"paint","step":"0","x":3,"y":4,"value":255})"),
       "session.jsonl:3:", "must be an integer"},
      {"fraction for a number", with(2, R"({"type":"paint","step":0,"x":3.5,"y":4,"value":255})"),
       "session.jsonl:3:", "must be an integer"},
      {"event out of order", with(6, R"({"type":"paint","step":4,"x":0,"y":0,"value":1})"),
       "session.jsonl:7:", "out of order"},
      {"mark beyond the end", with(6, R"({"type":"paint","step":10,"x":0,"y":0,"value":1})"),
       "session.jsonl:7:", "beyond the end"},
      {"params at the end",
       with(5, R"({"type":"params","step":9,"angle":45,"wiggle":40,"strength":20,"sniff":10,)"
               R"("visibility":3,"evaporate":"0.13","rule":"hill","diffuse":true})"),
       "session.jsonl:6:", "beyond the end"},
      {"no parameters for step 0", without(3), "session.jsonl:", "no parameters for step 0"},
      {"cell outside the grid", with(2, R"({"type":"paint","step":0,"x":58,"y":4,"value":255})"),
       "session.jsonl:3:", "outside the grid of 58 columns"},
      {"negative value", with(2, R"({"type":"paint","step":0,"x":3,"y":4,"value":-1})"),
       "session.jsonl:3:", "out of range 0..2147483647"},
      // A number beyond a double is valid JSON, and too large for any integer field.
      {"number beyond a double", with(2, R"({"type":"paint","step":0,"x":3,"y":4,"value":1e400})"),
       "session.jsonl:3:", "1e400 is too large: at most 2147483647"},
      {"value beyond 32 bits",
       with(2, R"({"type":"paint","step":0,"x":3,"y":4,"value":2147483648})"),
       "session.jsonl:3:", "out of range"},
      {"angle out of range",
       with(3, R"({"type":"params","step":0,"angle":181,"wiggle":40,"strength":20,"sniff":10,)"
               R"("visibility":3,"evaporate":"0.13","rule":"hill","diffuse":true})"),
       "session.jsonl:4:", "\"angle\": 181 is out of range 0..180"},
      {"rate out of range",
       with(3, R"({"type":"params","step":0,"angle":45,"wiggle":40,"strength":20,"sniff":10,)"
               R"("visibility":3,"evaporate":"1.5","rule":"hill","diffuse":true})"),
       "session.jsonl:4:", "out of range 0..1"},
      {"unknown rule",
       with(3, R"({"type":"params","step":0,"angle":45,"wiggle":40,"strength":20,"sniff":10,)"
               R"("visibility":3,"evaporate":"0.13","rule":"ant","diffuse":true})"),
       "session.jsonl:4:", "none of hill"},
      {"cell size out of range",
       with(1, R"({"type":"setup","seed":1,"cell_size":11,"agents":1,"agents_failed":false,)"
               R"("panel_width":404,"panel_height":404})"),
       "session.jsonl:2:", "\"cell_size\": 11 is out of range 1..10"},
      {"seed of a failed setup",
       with(1, R"({"type":"setup","seed":1,"cell_size":7,"agents":0,"agents_failed":true,)"
               R"("panel_width":404,"panel_height":404})"),
       "session.jsonl:2:", "has no seed"},
      {"events before the setup", without(1), "session.jsonl:2:", "must be the setup"},
      {"truncated last line", whole.substr(0, whole.size() - 6), "session.jsonl:8:", "cut short"},
      {"last line without its break", whole.substr(0, whole.size() - 1),
       "session.jsonl:8:", "cut short"},
      {"no end line", without(good.size() - 1), "session.jsonl:8:", "without its end line"},
      {"lines after the end", whole + R"({"type":"end","steps":9})" + "\n",
       "session.jsonl:9:", "after the end line"},
      {"empty line", with(4, ""), "session.jsonl:5:", "empty line"},
      // The JSON reader ends a text at a NUL byte, and keeps the last of a key given twice.
      {"nul byte after the end line",
       with(good.size() - 1, std::string(R"({"type":"end","steps":9})") + '\0' + " garbage"),
       "session.jsonl:8:", "a NUL byte (at byte 25)"},
      {"nul byte inside a line",
       with(2, std::string(R"({"type":"paint","step":0,"x":3,)") + '\0' + R"("y":4,"value":255})"),
       "session.jsonl:3:", "NUL byte"},
      {"nul byte on the first line", std::string("{\"format\"\0") + whole,
       "session.jsonl:1:", "not a Trelvash session file"},
      {"field given twice",
       with(2, R"({"type":"paint","step":0,"x":3,"y":4,"value":255,"value":1})"),
       "session.jsonl:3:", "field \"value\" given twice"},
      {"type given twice", with(good.size() - 1, R"({"type":"end","type":"end","steps":9})"),
       "session.jsonl:8:", "field \"type\" given twice"},
      // Hostile files: what a line may hold is bounded, and every refusal is plain text.
      {"deep nesting",
       with(2, R"({"type":"paint","step":)" + std::string(32000, '[') + std::string(32000, ']') +
                   R"(,"x":3,"y":4,"value":255})"),
       "session.jsonl:3:", "a value nested in the line's object (at byte 24)"},
      {"an object as a value", with(2, R"({"type":"paint","step":0,"x":{"y":4},"value":255})"),
       "session.jsonl:3:", "a session line is one object of plain values"},
      {"a line too long",
       with(2,
            R"({"type":"paint","step":0,"x":3,"y":4,"value":255)" + std::string(70000, ' ') + "}"),
       "session.jsonl:3:", "the line is longer than 65536 bytes"},
      {"huge integer",
       with(2, R"({"type":"paint","step":18446744073709551616,"x":3,"y":4,)"
               R"("value":255})"),
       "session.jsonl:3:", "field \"step\": 18446744073709551616 is too large: at most 2147483647"},
      {"huge negative integer",
       with(2, R"({"type":"paint","step":0,"x":-99999999999999999999,"y":4,"value":255})"),
       "session.jsonl:3:", "field \"x\": -99999999999999999999 is too small: at least 0"},
      {"huge seed",
       with(1, R"({"type":"setup","seed":99999999999999999999,"cell_size":7,"agents":175,)"
               R"("agents_failed":false,"panel_width":404,"panel_height":404})"),
       "session.jsonl:2:", "field \"seed\": 99999999999999999999 is too large: at most 4294967295"},
      {"seed written with an exponent",
       with(1, R"({"type":"setup","seed":1e3,"cell_size":7,"agents":175,"agents_failed":false,)"
               R"("panel_width":404,"panel_height":404})"),
       "session.jsonl:2:", "field \"seed\" must be an integer, not 1e3"},
      {"seed too large written with an exponent",
       with(1, R"({"type":"setup","seed":0.1e20,"cell_size":7,"agents":175,)"
               R"("agents_failed":false,"panel_width":404,"panel_height":404})"),
       "session.jsonl:2:", "field \"seed\": 0.1e20 is too large: at most 4294967295"},
      {"a number too small written with an exponent",
       with(2, R"({"type":"paint","step":0,"x":-1E+400,"y":4,"value":255})"),
       "session.jsonl:3:", "field \"x\": -1E+400 is too small: at least 0"},
      {"byte order mark on a later line", with(2, "\xEF\xBB\xBF" + good[2]),
       "session.jsonl:3:", "a byte order mark: only the first line of a file may begin with one"},
      {"invalid utf-8",
       with(3, R"({"type":"params","step":0,"angle":45,"wiggle":40,"strength":20,)"
               R"("sniff":10,"visibility":3,"evaporate":"0.13","rule":"h)"
               "\xC3"
               R"(ll",)"
               R"("diffuse":true})"),
       "session.jsonl:4:", "not UTF-8 text (at byte 118)"},
      {"overlong utf-8",
       with(2, R"({"type":"paint","step":0,"x":3,"y":4,"value":255,")"
               "\xC0\xAF"
               R"(":1})"),
       "session.jsonl:3:", "not UTF-8 text (at byte 51)"},
      {"encoded surrogate",
       with(2, R"({"type":"paint","step":0,"x":3,"y":4,"value":255,")"
               "\xED\xA0\x80"
               R"(":1})"),
       "session.jsonl:3:", "not UTF-8 text (at byte 51)"},
      {"lone surrogate escape",
       with(2, R"({"type":"paint\uD800","step":0,"x":3,"y":4,"value":255})"),
       "session.jsonl:3:", "not valid JSON (at byte 21)"},
      {"not utf-8 on the first line", "\xFF\xFE{\0\"\0" + whole,
       "session.jsonl:1:", "not a Trelvash session file"},
      {"html in a rule",
       with(3, R"({"type":"params","step":0,"angle":45,"wiggle":40,"strength":20,"sniff":10,)"
               R"("visibility":3,"evaporate":"0.13","rule":"<b>BOLD</b>","diffuse":true})"),
       "session.jsonl:4:", "field \"rule\": \"<b>BOLD</b>\" is none of hill, roulette, none"},
      {"control characters in a rule",
       with(3, R"({"type":"params","step":0,"angle":45,"wiggle":40,"strength":20,"sniff":10,)"
               R"("visibility":3,"evaporate":"0.13","rule":"\u001b[2J","diffuse":true})"),
       "session.jsonl:4:", "field \"rule\": \"\\x1B[2J\" is none of"},
  };
  // Decimals as the format writes them: no blanks, no sign, digits on both sides of a point.
  for (const char* rate : {" 0.13", "0.13 ", "+0.13", "-0", "-0.0", ".13", "1.", "0x1p-3", "",
                           "0,13", "1e", "inf", "nan"}) {
    // The rest of the line is valid, so only the form of the rate can be at fault. Several of
    // these would pass as numbers in range: "-0" is zero and "0x1p-3" is 0.125.
    damages.push_back(
        {"rate " + std::string(rate),
         with(3, R"({"type":"params","step":0,"angle":45,"wiggle":40,"strength":20,)"
                 R"("sniff":10,"visibility":3,"evaporate":")" +
                     std::string(rate) + R"(","rule":"hill","diffuse":true})"),
         "session.jsonl:4:", "is not a decimal number such as \"0.13\" (no blanks, no sign)"});
  }
  // Each row is run by two tests, one reading the text at once and one in parts of 1, 2 and 7
  // lines. Both ways must end in the same message.
  return damages;
}

}  // namespace trelvash::testing_support
