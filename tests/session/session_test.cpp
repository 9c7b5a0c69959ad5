// Sessions: the file written and read back, the damaged files refused with their line named,
// the recorder that keeps a running world's session, the step counts of the chart's data,
// and the replay that rebuilds a recorded world bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "picture/field_picture.h"
#include "platform/convert.h"
#include "session/recorder.h"
#include "session/replay.h"
#include "session/session.h"
#include "tests/session/damaged_sessions.h"
#include "tests/support/case_name.h"

namespace trelvash::session {
namespace {

using testing_support::Damages;
using testing_support::Joined;
using testing_support::Lines;
using testing_support::Read;
using testing_support::SampleSession;
using testing_support::TDamage;
using testing_support::Written;

// --- helpers -----------------------------------------------------------------------------------

std::vector<std::int32_t> MarksOf(const TWorld& world) {
  // The range runs from Data() over Size() elements, so the copy covers the whole mark field and
  // two worlds can be compared with one vector comparison.
  return std::vector<std::int32_t>(world.cells.marks.Data(),
                                   world.cells.marks.Data() + world.cells.marks.Size());
}

// An agent reduced to its cell and heading. The defaulted comparison is what lets EXPECT_EQ
// compare whole vectors of agents, in their order in the world.
struct TAgentState {
  std::int32_t x, y, heading;
  bool operator==(const TAgentState&) const = default;
};

std::vector<TAgentState> AgentsOf(const TWorld& world) {
  std::vector<TAgentState> agents;
  for (const TAgent& a : world.agents) agents.push_back({a.cellX, a.cellY, a.heading});
  return agents;
}

// Composes the whole picture into one buffer, three bytes a pixel and row after row with no gap:
// row y starts at y * width * 3. The casts come first so that the products are computed in size_t,
// not in 32 bits.
std::vector<std::uint8_t> PictureOf(const TFieldPicture& picture) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(picture.Width()) * picture.Height() * 3);
  for (std::int32_t y = 0; y < picture.Height(); ++y) {
    picture.ComposeRow(y, rgb.data() + static_cast<std::size_t>(y) * picture.Width() * 3);
  }
  return rgb;
}

// --- the file ----------------------------------------------------------------------------------

TEST(SessionFile, RoundTrip) {
  const TSession session = SampleSession();
  const std::string text = Written(session);
  EXPECT_EQ(Read(text), session);
  // One object a line: the format, the setup, the events, the end.
  const auto lines = Lines(text);
  ASSERT_EQ(lines.size(), 2 + session.events.size() + 1);
  EXPECT_EQ(lines[0], R"({"format":"trelvash-session","version":1})");
  EXPECT_EQ(lines[1],
            R"({"type":"setup","seed":4242,"cell_size":7,"agents":175,"agents_failed":false,)"
            R"("panel_width":404,"panel_height":404})");
  EXPECT_EQ(lines[2], R"({"type":"paint","step":0,"x":3,"y":4,"value":255})");
  // The rate stands as quoted text while the other numbers are bare; RatesReadBackExactly below
  // checks that such text gives back the same bits.
  EXPECT_EQ(lines[3],
            R"({"type":"params","step":0,"angle":45,"wiggle":40,"strength":20,"sniff":10,)"
            R"("visibility":3,"evaporate":"0.13","rule":"hill","diffuse":true})");
  EXPECT_EQ(lines.back(), R"({"type":"end","steps":9})");
}

TEST(SessionFile, SetupThatFailedAtItsAgents) {
  TSession session;
  session.setup = TSetup{std::nullopt, 10, 0, true, 404, 404};
  session.steps = 3;
  // The erase at step 3 equals the session's step count, so it is a mark made after the last step;
  // the format has to accept that, not only steps below the count.
  session.events = {TParamsEvent{0, RunParams{}}, TMarkEvent{3, TMarkKind::Erase, 39, 39, 1}};
  const std::string text = Written(session);
  EXPECT_NE(text.find(R"("seed":null)"), std::string::npos);
  EXPECT_EQ(Read(text), session);
}

TEST(SessionFile, RatesReadBackExactly) {
  // Every rate the window's bar gives, and arbitrary extended values, come back bit for bit.
  std::vector<TExtended> rates;
  // Each k / 100 goes through text first, so the rate under test is the one that reading "0.13"
  // gives, which need not have the same bits as the quotient 13 / 100.
  for (int k = 0; k <= 100; ++k) rates.push_back(StrToFloat(FloatToStr(TExtended(k) / 100)));
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    // The divisor is 2^64, so a random 64-bit number keeps its significant bits and lands between
    // 0 and 1. Such rates need far more digits than the bar's hundredths.
    rates.push_back(TExtended(rng()) / 18446744073709551616.0);
  }
  rates.push_back(1e-30L);
  for (const TExtended rate : rates) {
    const std::string text = RateText(rate);
    const TExtended back = StrToFloat(text);
    // Compares the ten bytes that hold the 80-bit value; any bytes after them in the object are
    // padding and may differ between equal values.
    ASSERT_EQ(std::memcmp(&back, &rate, 10), 0) << text;
  }
  // Exactness must not cost readability: a rate that a short text already names is written as that
  // text, without trailing digits.
  EXPECT_EQ(RateText(0.13L), "0.13");
  EXPECT_EQ(RateText(1.0L), "1");
}

TEST(SessionFile, WriterRefusesWhatTheReaderWould) {
  TSession session = SampleSession();
  session.events.push_back(TParamsEvent{3, RunParams{}});  // goes back in time
  std::ostringstream out;
  EXPECT_THROW(WriteSession(out, session), std::invalid_argument);
  // The empty stream shows that the session is checked before the first line goes out, so a
  // refused session leaves no partial output behind.
  EXPECT_TRUE(out.str().empty());
}

TEST(SessionFile, ALongReadingStopsWhenAsked) {
  // A session of some ten thousand lines: one mark painted again and again before step 0.
  TSession session = SampleSession();
  for (std::int32_t i = 0; i < 10000; ++i) {
    // Inserting at index 1 puts every mark after the sample's first paint and before the
    // parameters of step 0, so the steps never go backwards. Each mark has its own value i, so no
    // two of them are the same event.
    session.events.insert(session.events.begin() + 1, TMarkEvent{0, TMarkKind::Paint, 1, 1, i});
  }
  const std::string text = Written(session);
  int asked = 0;
  const auto readWith = [&](std::function<bool()> stop) {
    std::istringstream in(text);
    return ReadSession(in, "long.jsonl", stop);
  };
  // The callback would stop the reading at its 101st call. Reading to the end therefore also
  // proves that it is asked at most 100 times over some ten thousand lines, not once a line.
  EXPECT_EQ(readWith([&] { return ++asked > 100; }), session);
  EXPECT_GE(asked, 2);  // asked while it read, not only once
  asked = 0;
  try {
    readWith([&] { return ++asked == 2; });
    FAIL() << "read to the end";
  } catch (const ESessionStopped& e) {
    EXPECT_EQ(std::string(e.what()), "long.jsonl:8192: reading stopped");
  }
}

TEST(SessionFile, ReadsWhatTheFormatAllowsBesideWhatTheWriterWrites) {
  // A byte order mark on the first line, carriage returns before the line breaks (as a
  // Windows editor saves), JSON's blanks around the values and fields in any order.
  const TSession session = SampleSession();
  const std::vector<std::string> lines = Lines(Written(session));
  std::string text = "\xEF\xBB\xBF";
  for (const std::string& line : lines) text += line + "\r\n";
  EXPECT_EQ(Read(text), session);
  std::vector<std::string> spaced = lines;
  spaced[2] = " {\t\"value\" : 255 , \"y\":4,\"x\":3,\"step\":0,\"type\":\"paint\"}\t ";
  EXPECT_EQ(Read(Joined(spaced)), session);
  // Keys and strings with JSON's escapes are the same keys and strings.
  std::vector<std::string> escaped = lines;
  escaped[3].replace(escaped[3].find("\"rule\":\"hill\""), 13, R"("r\u0075le":"hi\u006C\u006c")");
  escaped[2].replace(0, 7, R"({"\u0074ype")");
  EXPECT_EQ(Read(Joined(escaped)), session);
  std::vector<std::string> twice = lines;
  twice.back() = R"({"type":"end","t\u0079pe":"end","steps":9})";
  try {
    Read(Joined(twice));
    ADD_FAILURE() << "read";
  } catch (const ESessionError& e) {
    EXPECT_EQ(std::string(e.what()), "session.jsonl:8: field \"type\" given twice");
  }
}

TEST(SessionFile, RatesInEveryFormTheWriterUsesReadBack) {
  // The writer's forms: plain decimals, whole numbers, exponents in either case.
  for (const char* rate : {"0.13", "0", "1", "1.0", "0.130", "1E-5", "1.5e-07", "2.5E-1"}) {
    const std::vector<std::string> lines = Lines(Written(SampleSession()));
    std::vector<std::string> changed = lines;
    const std::string from = "\"evaporate\":\"0.13\"";
    changed[3].replace(changed[3].find(from), from.size(),
                       "\"evaporate\":\"" + std::string(rate) + "\"");
    const TSession read = Read(Joined(changed));
    const TExtended expected = StrToFloat(rate);
    EXPECT_EQ(
        std::memcmp(&std::get<TParamsEvent>(read.events[1]).params.evaporateRate, &expected, 10), 0)
        << rate;
  }
}

/// A stream that cannot tell its size, as a pipe: it hands out its text and cannot seek.
class TPipeBuffer : public std::streambuf {
 public:
  explicit TPipeBuffer(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 private:
  std::string text_;
};

TEST(SessionFile, LimitsAreCheckedAsTheFileIsRead) {
  const std::string text = Written(SampleSession());  // 8 lines, the longest (line 6) of 144 bytes
  const auto readWith = [&](const TReadLimits& limits, bool pipe) {
    std::istringstream file(text);
    TPipeBuffer buffer(text);
    std::istream piped(&buffer);
    try {
      ReadSession(pipe ? piped : file, "s.jsonl", {}, limits);
    } catch (const ESessionError& e) {
      return std::string(e.what());
    }
    return std::string("read");
  };
  EXPECT_EQ(readWith({.lines = 8}, false), "read");
  EXPECT_EQ(readWith({.lines = 7}, false),
            "s.jsonl:8: more than 7 lines, the most a session file holds");
  EXPECT_EQ(readWith({.lineBytes = 144}, false), "read");
  EXPECT_EQ(readWith({.lineBytes = 143}, false),
            "s.jsonl:6: the line is longer than 143 bytes: not a session line");
  const auto size = static_cast<std::int64_t>(text.size());
  EXPECT_EQ(readWith({.fileBytes = size}, false), "read");
  EXPECT_EQ(readWith({.fileBytes = size}, true), "read");
  // A file that tells its size is refused before a line is read; a pipe at the line that
  // passes the limit.
  EXPECT_EQ(readWith({.fileBytes = size - 1}, false),
            "s.jsonl:1: the file is " + std::to_string(size) + " bytes long, longer than the " +
                std::to_string(size - 1) + " bytes a session file holds at most");
  EXPECT_EQ(readWith({.fileBytes = 100}, true),
            "s.jsonl:2: the file is longer than 100 bytes, the most a session file holds");
}

TEST(SessionFile, TheFormatsLimitsHoldTheLongestSessionTheWriterWrites) {
  // The longest line the writer writes is far within the line limit, and a session of as
  // many lines as the reader takes fits the file limit with lines as long as that: the
  // limit on the lines is the one a session meets first.
  TSession session = SampleSession();
  RunParams longest;
  longest.evaporateRate = StrToFloat("0.123456789012345678901");
  longest.sniffRule = TSniffRule::RouletteWheel;
  longest.diffuseOn = false;
  session.steps = kMaxSteps;
  session.events = {TParamsEvent{0, longest}, TParamsEvent{kMaxSteps - 1, longest},
                    TMarkEvent{kMaxSteps, TMarkKind::Erase, 57, 57, 2147483647}};
  std::size_t longestLine = 0;
  for (const std::string& line : Lines(Written(session))) {
    longestLine = std::max(longestLine, line.size() + 1);
  }
  EXPECT_LT(longestLine, kMaxLineBytes);
  EXPECT_LE(static_cast<std::int64_t>(longestLine) * kMaxLines, kMaxFileBytes);
}

class SessionDamage : public ::testing::TestWithParam<TDamage> {};

// Each damaged text must raise ESessionError with a message that starts with the expected place,
// contains the expected reason and stays on one line.
TEST_P(SessionDamage, IsRefusedNamingTheLine) {
  const TDamage& damage = GetParam();
  try {
    Read(damage.text);
    FAIL() << "read without error";
  } catch (const ESessionError& e) {
    const std::string message = e.what();
    // rfind with position 0 can only match at the very start, so this is a prefix test: the place
    // has to lead the message, not merely occur in it.
    EXPECT_EQ(message.rfind(damage.where, 0), 0u) << message;
    EXPECT_NE(message.find(damage.message), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

/// What reading `text` a line at a time with a TSessionReader gives: the session, or the
/// message it was refused with; and how many parts it took.
struct TReadInParts {
  std::optional<TSession> session;
  std::string error;
  int parts = 0;
};

TReadInParts ReadInParts(const std::string& text, std::int64_t lines) {
  std::istringstream in(text);
  TReadInParts read;
  try {
    TSessionReader reader(in, "session.jsonl");
    for (;;) {
      ++read.parts;
      const std::int64_t before = reader.Lines();
      const bool done = reader.Read(lines);
      EXPECT_LE(reader.Lines() - before, lines);
      if (done) break;
    }
    EXPECT_TRUE(reader.Done());
    read.session = reader.Take();
  } catch (const ESessionError& e) {
    read.error = e.what();
  }
  return read;
}

TEST_P(SessionDamage, IsRefusedInPartsWithTheMessageOfAReadingAtOnce) {
  const TDamage& damage = GetParam();
  std::string atOnce;
  try {
    Read(damage.text);
  } catch (const ESessionError& e) {
    atOnce = e.what();
  }
  ASSERT_FALSE(atOnce.empty());
  for (const std::int64_t lines : {1, 2, 7}) {
    const TReadInParts read = ReadInParts(damage.text, lines);
    EXPECT_FALSE(read.session) << lines;
    EXPECT_EQ(read.error, atOnce) << lines;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SessionDamage, ::testing::ValuesIn(Damages()),
                         testing_support::ByCase());

TEST(SessionReader, ReadsInPartsWhatAReadingAtOnceReads) {
  // A session of a few thousand events: read a line at a time, in parts of 1000 lines and
  // at once, each part within its budget (the events are checked in parts too, once the end
  // line is read).
  TSession session = SampleSession();
  for (std::int32_t i = 0; i < 3000; ++i) {
    session.events.push_back(TMarkEvent{9, TMarkKind::Paint, i % 50, i % 40, i});
  }
  const std::string text = Written(session);
  for (const std::int64_t lines : {std::int64_t{1}, std::int64_t{1000}, kMaxLines}) {
    const TReadInParts read = ReadInParts(text, lines);
    ASSERT_TRUE(read.session) << read.error;
    EXPECT_EQ(*read.session, session);
    // The lines, then the events checked again, a part of the budget each.
    EXPECT_GE(read.parts, lines == 1 ? 3008 + 3005 : lines == 1000 ? 7 : 1) << lines;
  }
  // The size is known before the reading; the bytes read reach it.
  std::istringstream in(text);
  TSessionReader reader(in, "session.jsonl");
  EXPECT_EQ(reader.Size(), static_cast<std::int64_t>(text.size()));
  EXPECT_FALSE(reader.Read(100));
  EXPECT_EQ(reader.Lines(), 100);
  EXPECT_LT(reader.Bytes(), static_cast<std::int64_t>(text.size()));
  EXPECT_THROW(reader.Take(), std::logic_error);
  EXPECT_TRUE(reader.Read(kMaxLines));
  EXPECT_EQ(reader.Bytes(), static_cast<std::int64_t>(text.size()));
  EXPECT_EQ(reader.Lines(), 3008);
  // A reading past its deadline reads at least one line, and stops within a few hundred.
  std::istringstream again(text);
  TSessionReader late(again, "session.jsonl");
  EXPECT_FALSE(late.Read(kMaxLines, TSessionReader::TClock::time_point{}));
  EXPECT_GE(late.Lines(), 1);
  EXPECT_LE(late.Lines(), 256);
}

// --- the recorder ------------------------------------------------------------------------------

class Recorded : public ::testing::Test {
 protected:
  // All three are attached before any NewSetup, because the recorder's session begins with the
  // setup it is told of.
  void SetUp() override {
    world.Attach(picture);
    world.Attach(recorder);
    world.Attach(counts);
  }

  /// Paints or erases as the window does: the mark set through the world, which tells the
  /// recorder and has the picture draw an erased cell at once.
  void Mark(TMarkKind kind, std::int32_t x, std::int32_t y) {
    world.SetMark(x, y, kind == TMarkKind::Paint ? 255 : 1, kind);
  }

  TWorld world;
  TFieldPicture picture;
  TSessionRecorder recorder;
  TStepCounts counts;
};

TEST_F(Recorded, SetupAndParameterChangesOnly) {
  world.seed = 99;
  world.NewSetup(7, 50, 404, 404);
  ASSERT_TRUE(recorder.HasSession());
  EXPECT_EQ(recorder.Session().setup, (TSetup{99u, 7, 50, false, 404, 404}));
  EXPECT_EQ(recorder.EventCount(), 0u);
  RunParams params;
  for (int i = 0; i < 5; ++i) world.DoStep(params);
  // Parameters are recorded by the step that uses them, not by the setup: none were held after
  // NewSetup, and five steps with equal parameters leave one event.
  ASSERT_EQ(recorder.EventCount(), 1u);  // the parameters of step 0
  EXPECT_EQ(std::get<TParamsEvent>(recorder.Session().events[0]).step, 0);
  params.visibilityThreshold = 4;  // any field counts, the picture's one too
  world.DoStep(params);
  ASSERT_EQ(recorder.EventCount(), 2u);
  // An event's step is the number of steps done before it. Five were done (0 to 4), so the change
  // belongs to step 5 and the total then becomes 6.
  EXPECT_EQ(std::get<TParamsEvent>(recorder.Session().events[1]).step, 5);
  EXPECT_EQ(recorder.Steps(), 6);

  // A long run with the same parameters adds nothing.
  for (int i = 0; i < 20000; ++i) world.DoStep(params);
  EXPECT_EQ(recorder.EventCount(), 2u);
  EXPECT_EQ(recorder.Steps(), 20006);
  EXPECT_EQ(counts.Steps(), 20006);
}

TEST_F(Recorded, MarksAtTheirStepAndRepeatsKeptOnce) {
  world.seed = 1;
  world.NewSetup(7, 10, 404, 404);
  Mark(TMarkKind::Paint, 2, 3);
  Mark(TMarkKind::Paint, 2, 3);  // the same move twice
  world.DoStep(RunParams{});
  Mark(TMarkKind::Erase, 2, 3);
  Mark(TMarkKind::Paint, 2, 3);
  const auto& events = recorder.Session().events;
  // Four marks and one step give four events: the repeated paint is dropped, and the step adds its
  // parameters. The erase and the paint after it share a cell and a step but differ from each
  // other, so both stay.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(std::get<TMarkEvent>(events[0]), (TMarkEvent{0, TMarkKind::Paint, 2, 3, 255}));
  EXPECT_TRUE(std::holds_alternative<TParamsEvent>(events[1]));
  EXPECT_EQ(std::get<TMarkEvent>(events[2]), (TMarkEvent{1, TMarkKind::Erase, 2, 3, 1}));
  EXPECT_EQ(std::get<TMarkEvent>(events[3]), (TMarkEvent{1, TMarkKind::Paint, 2, 3, 255}));
}

TEST_F(Recorded, NewSetupStartsAfreshAndReleaseEndsTheSession) {
  world.seed = 1;
  world.NewSetup(7, 10, 404, 404);
  world.DoStep(RunParams{});
  world.FreeWorld();
  EXPECT_FALSE(recorder.HasSession());
  EXPECT_EQ(counts.Steps(), 0);
  // A setup that fails at its agents keeps its field: a session without a seed.
  try {
    // The agent count comes from a function that throws here. The recorder must still hold a
    // session, with no seed, 0 agents and the failure flag set.
    world.NewSetup(
        10, []() -> std::int32_t { throw std::runtime_error("no count"); }, 404, 404);
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(recorder.HasSession());
  EXPECT_EQ(recorder.Session().setup, (TSetup{std::nullopt, 10, 0, true, 404, 404}));
  EXPECT_EQ(recorder.Steps(), 0);
}

// --- the step counts ---------------------------------------------------------------------------

TEST(StepCounts, KeepsTheLastStepsInBlocks) {
  // A capacity of 10 is deliberately no multiple of the block size 4, so the last block has to be
  // cut short.
  TStepCounts counts(10, 4);
  EXPECT_EQ(counts.BytesHeld(), 0u);
  for (int i = 0; i < 7; ++i) counts.Add(100 + i);
  EXPECT_EQ(counts.BytesHeld(), 8 * sizeof(std::int32_t));  // two blocks of 4
  EXPECT_EQ(counts.FirstKept(), 0);
  for (int i = 7; i < 23; ++i) counts.Add(100 + i);
  // The last block holds only what is left of the capacity: 4 + 4 + 2.
  EXPECT_EQ(counts.BytesHeld(), 10 * sizeof(std::int32_t));
  EXPECT_EQ(counts.Steps(), 23);
  // Of 23 steps the last 10 are kept: 23 - 10 = 13 is the first. Step 12 has been dropped and step
  // 23 has not happened, so At throws for both.
  EXPECT_EQ(counts.FirstKept(), 13);
  for (int step = 13; step < 23; ++step) EXPECT_EQ(counts.At(step), 100 + step);
  EXPECT_THROW(counts.At(12), std::out_of_range);
  EXPECT_THROW(counts.At(23), std::out_of_range);

  std::ostringstream csv;
  counts.WriteCsv(csv);
  const auto lines = Lines(csv.str());
  // One note on the dropped steps, the column header and ten rows make twelve lines.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "# steps 0..12 are not kept (the window keeps the last 10 steps)");
  EXPECT_EQ(lines[1], "step,marked");
  EXPECT_EQ(lines[2], "13,113");
  EXPECT_EQ(lines[11], "22,122");

  counts.Clear();
  EXPECT_EQ(counts.BytesHeld(), 0u);
  std::ostringstream empty;
  counts.WriteCsv(empty);
  // After Clear no steps count as dropped, so the note disappears and only the header is left.
  EXPECT_EQ(empty.str(), "step,marked\n");
}

TEST(StepCounts, AtMostFourBytesAStepPlusOneBlock) {
  TStepCounts counts;
  EXPECT_EQ(counts.Capacity(), 10'000'000);
  for (int i = 0; i < 300'000; ++i) counts.Add(i);
  // At four bytes a step, 300,000 steps take 1,200,000 bytes; the bound allows one more block,
  // since the newest may be only partly filled.
  EXPECT_LE(counts.BytesHeld(),
            300'000 * sizeof(std::int32_t) + TStepCounts::kDefaultBlockSize * sizeof(std::int32_t));
  EXPECT_THROW(TStepCounts(0, 4), std::invalid_argument);
}

// --- the replay --------------------------------------------------------------------------------

struct TReplayCase {
  const char* name;
  const char* agents;  ///< nullptr: the setup fails at its agents
  std::int32_t cellSize;
};

// GoogleTest finds this by argument lookup and prints the case's name; otherwise it would dump the
// struct's bytes, pointers included, which can change from run to run.
void PrintTo(const TReplayCase& c, std::ostream* os) {
  *os << c.name;
}

// Recorded is already a ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ReplayOfARecording : public Recorded, public ::testing::WithParamInterface<TReplayCase> {};

TEST_P(ReplayOfARecording, RebuildsTheSameWorld) {
  const TReplayCase& c = GetParam();
  world.seed = 2024;
  try {
    world.NewSetup(
        c.cellSize,
        [&]() -> std::int32_t {
          if (c.agents == nullptr) throw std::runtime_error("no count");
          return StrToInt(c.agents);
        },
        404, 404);
  } catch (const std::runtime_error&) {
  }
  // Steps with parameters that change now and then, marks painted and erased between them.
  std::mt19937 rng(5);
  RunParams params;
  std::vector<std::int32_t> expectedCounts;
  for (int step = 0; step < 1500; ++step) {
    // Parameters change at steps 0, 97, 194 and so on up to 1455, and marks are set every 13
    // steps. The two periods coincide only at steps 0 and 1261, so changes and marks are met both
    // together and apart.
    if (step % 97 == 0) {
      params.angleThreshold = static_cast<std::int32_t>(rng() % 181);
      params.visibilityThreshold = static_cast<std::int32_t>(rng() % 8);
      params.evaporateRate = StrToFloat(FloatToStr((rng() % 101) / 100.0L));
      params.diffuseOn = rng() % 2 == 0;
      params.sniffRule = rng() % 2 == 0 ? TSniffRule::HillClimbing : TSniffRule::RouletteWheel;
    }
    if (step % 13 == 0) {
      for (int i = 0; i < 5; ++i) {
        Mark(rng() % 3 == 0 ? TMarkKind::Erase : TMarkKind::Paint,
             static_cast<std::int32_t>(rng() % world.cellsX),
             static_cast<std::int32_t>(rng() % world.cellsY));
      }
    }
    expectedCounts.push_back(world.DoStep(params));
  }
  // Its step is 1500, equal to the step count, so the replay must apply the marks left over once
  // its last step is done.
  Mark(TMarkKind::Erase, 1, 1);  // after the last step
  // The session passes through its text form, so anything lost in writing or reading would also
  // show up as a different world.
  const TSession saved = Read(Written(recorder.Session()));

  TWorld again;
  TFieldPicture againPicture;
  again.Attach(againPicture);
  std::vector<std::int32_t> counted;
  TReplayHooks hooks;
  hooks.stepped = [&](std::int64_t step, std::int32_t marked) {
    // The size before the push is the number of reports so far, so steps must arrive as 0, 1, 2
    // and onwards with no gap or repeat.
    EXPECT_EQ(step, static_cast<std::int64_t>(counted.size()));
    counted.push_back(marked);
  };
  ASSERT_TRUE(Replay(saved, again, hooks));

  EXPECT_EQ(counted, expectedCounts);
  EXPECT_EQ(again.stepCount, world.stepCount);
  EXPECT_EQ(MarksOf(again), MarksOf(world));
  EXPECT_EQ(AgentsOf(again), AgentsOf(world));
  EXPECT_EQ(PictureOf(againPicture), PictureOf(picture));
  // Equal next numbers show that both generators stand at the same point. Next moves them on, so
  // this comes after the other comparisons of the two worlds.
  EXPECT_EQ(again.random.Next(), world.random.Next());
  ASSERT_TRUE(FinalParams(saved).has_value());
  EXPECT_TRUE(SameParams(*FinalParams(saved), params));
}

INSTANTIATE_TEST_SUITE_P(Worlds, ReplayOfARecording,
                         ::testing::Values(TReplayCase{"default", "175", 7},
                                           TReplayCase{"small_cells", "40", 3},
                                           TReplayCase{"no_agents", "0", 5},
                                           TReplayCase{"agents_failed", nullptr, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Replay, StopsWhenAsked) {
  TSession session = SampleSession();
  TWorld world;
  int asked = 0;
  TReplayHooks hooks;
  hooks.stop = [&] { return ++asked == 4; };
  EXPECT_FALSE(Replay(session, world, hooks));
  // The fourth question is answered with a stop and three steps are done, so the replay asks once
  // before each step and nowhere else up to there.
  EXPECT_EQ(world.stepCount, 3);
}

}  // namespace
}  // namespace trelvash::session
