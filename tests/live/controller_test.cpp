// The front end's controller without a front end: long work in slices on a world built aside,
// which replaces the world shown only when it is done; a cancel or a refusal leaves the world
// shown, its picture, chart data, session, checkpoints and recorded future as they were; the
// rules of the pace's chart stride, the cell-size field, the controls and the status line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "live/controller.h"
#include "platform/atomic_file.h"
#include "platform/convert.h"
#include "platform/memory.h"
#include "session/session.h"
#include "tests/support/case_name.h"
#include "tests/support/field_pixels.h"

namespace trelvash::live {
namespace {

using testing_support::ComposedPixels;

// Catches what a writer saves in a string, so that two worlds' files can be compared byte for byte
// without touching the disk.
std::string Written(const std::function<void(std::ostream&)>& write) {
  std::ostringstream out;
  write(out);
  return out.str();
}

/// Everything a user sees or saves of a live world, and what going back relies on.
struct TShown {
  std::int32_t stepCount = 0;
  std::vector<std::int32_t> marks;
  // Stays empty when the live world has no picture.
  std::vector<std::uint32_t> pixels;
  std::string chartData;
  // Stays empty when the recorder holds no session.
  std::string session;
  // The steps the checkpoints stand at, not their contents; two worlds agree here only if they
  // keep checkpoints at the same interval.
  std::vector<std::int64_t> checkpoints;
  bool future = false;
  std::int64_t recorded = 0;
  // Compares every field, so a field added to the struct joins all the comparisons below, but it
  // proves something only once Shown fills it.
  bool operator==(const TShown&) const = default;
  // GoogleTest finds this by its name and argument. It prints sizes in place of contents, since a
  // failure would otherwise print every mark and pixel.
  friend void PrintTo(const TShown& s, std::ostream* os) {
    *os << "step " << s.stepCount << ", " << s.marks.size() << " marks, " << s.pixels.size()
        << " pixels, chart data of " << s.chartData.size() << " bytes, session of "
        << s.session.size() << " bytes, checkpoints";
    for (const std::int64_t c : s.checkpoints) *os << ' ' << c;
    *os << (s.future ? ", a recorded future to " : ", recorded to ") << s.recorded;
  }
};

// Takes copies only, so a snapshot stays valid after the controller has replaced the world it was
// taken from.
TShown Shown(const TLiveWorld& live) {
  TShown shown;
  shown.stepCount = live.StepCount();
  const auto& marks = live.World().cells.marks;
  shown.marks.assign(marks.Data(), marks.Data() + marks.Size());
  if (!live.Picture().Empty()) shown.pixels = ComposedPixels(live.Picture());
  shown.chartData = Written([&](std::ostream& o) { live.WriteChartData(o); });
  // A live world may have no session to write, so the recorder is asked first.
  if (live.Recorder().HasSession()) {
    shown.session = Written([&](std::ostream& o) { live.WriteSession(o); });
  }
  shown.checkpoints = live.Checkpoints().Steps();
  shown.future = live.HasRecordedFuture();
  shown.recorded = live.RecordedSteps();
  return shown;
}

/// A run of `steps` steps from seed 99 with a paint every 37 steps and a parameter change.
void RunBusy(TLiveWorld& live, std::int64_t steps) {
  // The setup takes no seed of its own, so the seed has to be set before it. Two calls with the
  // same number of steps then give equal worlds, which the tests rely on for their expected side.
  live.SetSeed(99);
  live.NewSetup(5, 50, 404, 404);
  // Checkpoints start at an interval of 64 steps, so a target below 64 can only be reached from
  // the setup.
  live.KeepCheckpoints(TCheckpoints::kDefaultMaxBytes, 64);
  for (std::int64_t step = 0; step < steps; ++step) {
    // Paints before steps 5, 42, 79 and so on. The column runs from 0 to 79, within the 80 whole
    // cells of 5 pixels that a panel of 404 holds.
    if (step % 37 == 5) live.Paint({static_cast<std::int32_t>(step % 80), 12});
    RunParams params;
    // The change comes at step 150, so runs of 40 or 100 steps do not have it, and going back from
    // 3000 to 40 has to bring the earlier mark strength back.
    if (step >= 150) params.markStrength = 35;
    live.DoStep(params);
  }
}

/// Counts the steps it sees, to show that the front end's observers follow the world shown.
struct TStepCounter final : TWorldObserver {
  std::int64_t steps = 0;
  void Observe(const TWorld&, const RunParams&, std::int32_t) override { ++steps; }
};

// --- long work ---------------------------------------------------------------------------

struct TGoing {
  const char* name;
  std::int64_t ran;     ///< the steps run by hand first
  std::int64_t before;  ///< then gone to in place (a recorded future), -1: not
  std::int64_t target;  ///< then gone to by the controller
};

class LongWork : public ::testing::TestWithParam<TGoing> {};

// The expected world makes the same run and goes to the target in one call; the controller's world
// gets there in slices. Both must end alike in all that Shown collects.
TEST_P(LongWork, GoingInSlicesEndsAtTheWorldOfGoingAtOnce) {
  const TGoing& going = GetParam();
  TController controller("a-test");
  RunBusy(controller.Live(), going.ran);
  TLiveWorld expected("a-test");
  RunBusy(expected, going.ran);
  if (going.before >= 0) {
    // Going back in place keeps the record: after 3000 steps and a return to 200, the steps from
    // 200 to 3000 are still there as the recorded future.
    controller.Live().GoToStep(going.before);
    expected.GoToStep(going.before);
  }
  expected.GoToStep(going.target);
  TStepCounter counter;
  // Attached before the work starts, so the replacement has to carry the observer over to the new
  // world.
  controller.Attach(counter);
  int replaced = 0;
  controller.worldReplaced = [&] { ++replaced; };

  const TShown start = Shown(controller.Live());
  controller.BeginGoToStep(going.target);
  ASSERT_TRUE(controller.Busy());
  // Slices of a millisecond: the world shown stays as it was until the work is done.
  int slices = 0;
  // RunSlice gives true once the work is done, so the body sees unfinished work only. On a machine
  // that finishes within one slice the body does not run at all.
  while (!controller.RunSlice(std::chrono::milliseconds(1))) {
    ++slices;
    EXPECT_EQ(Shown(controller.Live()), start);
    EXPECT_EQ(replaced, 0);
  }
  EXPECT_FALSE(controller.Busy());
  EXPECT_EQ(controller.LastEnd(), TWorkEnd::Done);
  // One call for the whole work, made when the new world takes its place, not one for each slice.
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(Shown(controller.Live()), Shown(expected));
  // TShown holds no parameters, so they are compared apart here and in the tests below.
  EXPECT_TRUE(session::SameParams(controller.Live().RunParameters(), expected.RunParameters()));
  // The front end's observer now watches the new world.
  counter.steps = 0;
  controller.Live().DoStep();
  // Exactly one: 0 would mean the observer was left with the old world, 2 that it was attached
  // twice.
  EXPECT_EQ(counter.steps, 1);
  // The counter is declared after the controller and so is destroyed before it; detaching first
  // keeps the controller from holding an observer that is gone.
  controller.Detach(counter);
}

TEST_P(LongWork, ACancelLeavesEverythingAsItWas) {
  const TGoing& going = GetParam();
  TController controller("a-test");
  RunBusy(controller.Live(), going.ran);
  if (going.before >= 0) controller.Live().GoToStep(going.before);
  const TShown start = Shown(controller.Live());
  const RunParams params = controller.Live().RunParameters();
  controller.BeginGoToStep(going.target);
  // A slice of no time runs a few steps only.
  ASSERT_FALSE(controller.RunSlice(std::chrono::milliseconds(0)));
  controller.Cancel();
  EXPECT_FALSE(controller.Busy());
  EXPECT_EQ(controller.LastEnd(), TWorkEnd::Cancelled);
  // Both numbers are grouped: a target of 5000 reads 5,000. The step named is the one shown before
  // the work, not the one the work had reached.
  EXPECT_EQ(controller.EndText(), "Going to step " + TController::Grouped(going.target) +
                                      " was cancelled: the world stays at step " +
                                      TController::Grouped(start.stepCount) + ", as it was.");
  EXPECT_EQ(Shown(controller.Live()), start);
  EXPECT_TRUE(session::SameParams(controller.Live().RunParameters(), params));
  // And the world goes on from there as if nothing had been started.
  TLiveWorld expected("a-test");
  RunBusy(expected, going.ran);
  if (going.before >= 0) expected.GoToStep(going.before);
  // One more step brings out state that Shown does not hold, such as the random numbers to come:
  // had the cancelled work drawn from them, the two worlds would part here.
  controller.Live().DoStep();
  expected.DoStep();
  EXPECT_EQ(Shown(controller.Live()), Shown(expected));
}

// Onwards runs past the record's end at 300. Target 1050 has a checkpoint step at 1024 before it,
// while 40 lies before the first one at 64. From 200, target 2900 stays within the record of 3000
// steps, and 6000 follows it to the end and then runs new steps.
INSTANTIATE_TEST_SUITE_P(Table, LongWork,
                         ::testing::Values(TGoing{"Onwards", 300, -1, 5000},
                                           TGoing{"BackFromACheckpoint", 3000, -1, 1050},
                                           TGoing{"BackFromTheSetup", 3000, -1, 40},
                                           TGoing{"AlongTheRecordedFuture", 3000, 200, 2900},
                                           TGoing{"PastTheRecordedFuture", 3000, 200, 6000}),
                         testing_support::ByCase());

TEST(Controller, OpeningInSlicesIsOpeningAtOnceAndACancelKeepsTheWorld) {
  TLiveWorld saved("a-test");
  RunBusy(saved, 2500);
  const session::TSession opened = saved.Recorder().Session();
  TLiveWorld expected("a-test");
  // The same bound and interval that RunBusy gives the controller's world. Shown compares the
  // checkpoint steps, so other values here would fail the test although the worlds agree.
  expected.KeepCheckpoints(TCheckpoints::kDefaultMaxBytes, 64);
  expected.OpenSession(opened);

  TController controller("a-test");
  RunBusy(controller.Live(), 40);
  const TShown start = Shown(controller.Live());
  controller.BeginOpenSession(opened, "busy.jsonl");
  // Beginning only prepares the work; the world shown is not touched even before the first slice.
  EXPECT_EQ(Shown(controller.Live()), start);
  controller.RunSlice(std::chrono::milliseconds(1));
  EXPECT_TRUE(controller.Busy());
  // Only the fixed part of the text is looked for, since the step reached in a millisecond depends
  // on the machine.
  EXPECT_NE(controller.ProgressText().find("Opening 'busy.jsonl': step "), std::string::npos)
      << controller.ProgressText();
  controller.Cancel();
  EXPECT_EQ(Shown(controller.Live()), start);
  EXPECT_EQ(controller.EndText(),
            "Opening 'busy.jsonl' was cancelled: the world stays at step 40, as it was.");

  // The same session is opened again after the cancel, which shows that the dropped work leaves
  // nothing behind that hinders the next one.
  controller.BeginOpenSession(opened, "busy.jsonl");
  controller.RunToEnd();
  EXPECT_EQ(controller.LastEnd(), TWorkEnd::Done);
  EXPECT_EQ(Shown(controller.Live()), Shown(expected));
  EXPECT_TRUE(session::SameParams(controller.Live().RunParameters(), expected.RunParameters()));
}

// --- opening a large session file: the reading in slices ----------------------------------

constexpr std::int64_t kPaints = 300000;
// The most lines one slice may read. The file's 300,004 lines therefore need seven slices: six
// read 300,000 and the seventh the last four.
constexpr std::int64_t kReadBudget = 50000;

/// A session of 300,000 paint lines over 300 steps (and the parameters at its start), written as a
/// file's text.
session::TSession LargeSession() {
  TLiveWorld saved("a-test");
  saved.SetSeed(3);
  saved.NewSetup(7, 20, 404, 404);
  // The setup is taken from a real live world, so only the events and the step count are made by
  // hand.
  session::TSession large = saved.Recorder().Session();
  large.events.push_back(session::TParamsEvent{0, RunParams{}});
  for (std::int64_t i = 0; i < kPaints; ++i) {
    // A thousand paints fall on each step from 0 to 299, in rising order, on columns and rows 0 to
    // 49. Index 249,996 gives step 249, column 46 and row 49, which is the line the damage tests
    // change.
    large.events.push_back(session::TMarkEvent{
        i / 1000, session::TMarkKind::Paint, static_cast<std::int32_t>(i % 50),
        static_cast<std::int32_t>(i / 50 % 50), static_cast<std::int32_t>(i % 200)});
  }
  // One past the last paint's step of 299, so every event has a step that follows it.
  large.steps = 300;
  return large;
}

const std::string& LargeText() {
  // Built on the first call and shared by the tests after it, as writing 300,000 lines takes time.
  // It is const, so a test that wants a damaged file has to copy it.
  static const std::string text =
      Written([](std::ostream& out) { session::WriteSession(out, LargeSession()); });
  return text;
}

std::unique_ptr<std::istream> Stream(const std::string& text) {
  // The string stream holds its own copy of the text, so the caller's string may change or go
  // while the controller reads.
  return std::make_unique<std::istringstream>(text);
}

TEST(ControllerReading, ALargeSessionIsReadInSlicesWithinTheBudgetThenOpened) {
  TController controller("a-test");
  RunBusy(controller.Live(), 40);
  const TShown start = Shown(controller.Live());
  TLiveWorld expected("a-test");
  expected.KeepCheckpoints(TCheckpoints::kDefaultMaxBytes, 64);
  expected.OpenSession(LargeSession());

  // Set before the reading begins, so that the first slice is already bound by it.
  controller.SetReadBudget(kReadBudget);
  controller.BeginReadSession(Stream(LargeText()), "big.jsonl");
  ASSERT_TRUE(controller.Reading());
  // No slice has run yet, but the size of the whole stream is known already.
  EXPECT_EQ(controller.ProgressText(), "Opening 'big.jsonl': line 0 read, 0 of " +
                                           TController::Grouped(LargeText().size()) + " bytes");
  int slices = 0;
  double fraction = 0;
  while (controller.Reading()) {
    const std::int64_t before = controller.LinesRead();
    // A slice of a day: only the budget bounds it.
    ASSERT_FALSE(controller.RunSlice(std::chrono::hours(24)));
    ++slices;
    // The slice that ends the reading is left out of these checks; until then the fraction may
    // stand still but not go back.
    if (controller.Reading()) {
      EXPECT_LE(controller.LinesRead() - before, kReadBudget);
      EXPECT_GE(controller.Fraction(), fraction);
      fraction = controller.Fraction();
    }
    EXPECT_EQ(Shown(controller.Live()), start);
    // Two slices of 50,000 have read 100,000 of the 300,004 lines, about a third, so the fraction
    // must lie between 0.3 and 0.35.
    if (slices == 2) {
      EXPECT_EQ(controller.LinesRead(), 2 * kReadBudget);
      // Searching backwards from position 0 can match only at the start, so this checks what the
      // text begins with and leaves the byte count after it open.
      EXPECT_EQ(controller.ProgressText().rfind("Opening 'big.jsonl': line 100,000 read, ", 0), 0u)
          << controller.ProgressText();
      EXPECT_GT(controller.Fraction(), 0.3);
      EXPECT_LT(controller.Fraction(), 0.35);
    }
  }
  // The 300,004 lines at 50,000 a slice, and the events checked again.
  EXPECT_GE(slices, 7);
  // The end of the reading is not the end of the work: the session read still has to be run to its
  // step 300 before the world is replaced.
  EXPECT_TRUE(controller.Busy());
  EXPECT_EQ(controller.Target(), 300);
  controller.RunToEnd();
  EXPECT_EQ(controller.LastEnd(), TWorkEnd::Done);
  EXPECT_EQ(Shown(controller.Live()), Shown(expected));
  EXPECT_EQ(controller.Live().Recorder().Session().setup, LargeSession().setup);
}

TEST(ControllerReading, ACancelDuringTheReadingKeepsEverything) {
  TController controller("a-test");
  // 400 steps take in the parameter change at 150 and several checkpoints, so there is more to
  // lose than in a short run.
  RunBusy(controller.Live(), 400);
  const TShown start = Shown(controller.Live());
  const RunParams params = controller.Live().RunParameters();
  int replaced = 0;
  controller.worldReplaced = [&] { ++replaced; };
  controller.SetReadBudget(kReadBudget);
  controller.BeginReadSession(Stream(LargeText()), "big.jsonl");
  ASSERT_FALSE(controller.RunSlice(std::chrono::hours(24)));
  ASSERT_FALSE(controller.RunSlice(std::chrono::hours(24)));
  // Two of the seven slices are done, so the cancel falls in the reading, before any step of the
  // new world has run.
  ASSERT_TRUE(controller.Reading());
  controller.Cancel();
  EXPECT_FALSE(controller.Busy());
  EXPECT_FALSE(controller.Reading());
  EXPECT_EQ(controller.LastEnd(), TWorkEnd::Cancelled);
  EXPECT_EQ(controller.EndText(),
            "Opening 'big.jsonl' was cancelled: the world stays at step 400, as it was.");
  EXPECT_EQ(replaced, 0);
  EXPECT_EQ(Shown(controller.Live()), start);
  EXPECT_TRUE(session::SameParams(controller.Live().RunParameters(), params));
  // And it goes on as if nothing had been started.
  TLiveWorld expected("a-test");
  RunBusy(expected, 400);
  controller.Live().DoStep();
  expected.DoStep();
  EXPECT_EQ(Shown(controller.Live()), Shown(expected));
}

struct TLateDamage {
  const char* name;
  const char* from;  ///< the text on line 250,000 replaced
  const char* to;
  const char* message;  ///< "big.jsonl:250000: ..."
};

class ControllerLateDamage : public ::testing::TestWithParam<TLateDamage> {};

TEST_P(ControllerLateDamage, IsRefusedNamingItsLineAndTheWorldStays) {
  // Line 250,000 holds the paint with index 249,996 (after the parameters): cell 46,49.
  const TLateDamage& damage = GetParam();
  std::string text = LargeText();
  std::size_t at = 0;
  for (int line = 1; line < 250000; ++line) at = text.find('\n', at) + 1;
  const std::size_t from = text.find(damage.from, at);
  // Without this check a misspelt text could match on a later line or nowhere, and the damage
  // would land in the wrong place.
  ASSERT_LT(from, text.find('\n', at));
  text.replace(from, std::string(damage.from).size(), damage.to);

  TController controller("a-test");
  RunBusy(controller.Live(), 40);
  const TShown start = Shown(controller.Live());
  controller.SetReadBudget(kReadBudget);
  controller.BeginReadSession(Stream(text), "big.jsonl");
  std::string error;
  int slices = 0;
  try {
    while (!controller.RunSlice(std::chrono::hours(24))) ++slices;
  } catch (const session::ESessionError& e) {
    error = e.what();
  }
  EXPECT_GE(slices, 4);
  EXPECT_EQ(error, damage.message);
  // The message of a reading at once, word for word.
  std::istringstream in(text);
  // EXPECT_THROW checks only the type, so the inner catch compares the message and throws the
  // error on for the outer check.
  EXPECT_THROW(
      {
        try {
          session::ReadSession(in, "big.jsonl");
        } catch (const session::ESessionError& e) {
          EXPECT_EQ(std::string(e.what()), error);
          throw;
        }
      },
      session::ESessionError);
  EXPECT_FALSE(controller.Busy());
  // A refusal ends as Failed, not Cancelled, and the end text is the error's own message.
  EXPECT_EQ(controller.LastEnd(), TWorkEnd::Failed);
  EXPECT_EQ(controller.EndText(), error);
  EXPECT_EQ(Shown(controller.Live()), start);
}

// The first row breaks the JSON itself, at the byte after the brace. The second stays valid JSON
// and fails only against the setup: 58 columns run from 0 to 57, so 4600 is outside.
INSTANTIATE_TEST_SUITE_P(
    Table, ControllerLateDamage,
    ::testing::Values(
        TLateDamage{"NoJson", "{\"type\"", "{type", "big.jsonl:250000: not valid JSON (at byte 2)"},
        TLateDamage{"OffTheGrid", "\"x\":46", "\"x\":4600",
                    "big.jsonl:250000: cell 4600,49 lies outside the grid of 58 columns and 58 "
                    "rows"}),
    testing_support::ByCase());

TEST(ControllerReading, AFileThatCannotBeOpenedIsRefusedWithNothingChanged) {
  TController controller("a-test");
  RunBusy(controller.Live(), 40);
  const TShown start = Shown(controller.Live());
  // Thrown by the begin call itself, before there is any work, so no slice or cancel has to clear
  // up after it.
  EXPECT_THROW(controller.BeginOpenSessionFile("/nonexistent/dir/none.jsonl"), EFileError);
  EXPECT_FALSE(controller.Busy());
  EXPECT_EQ(Shown(controller.Live()), start);
}

TEST(Controller, ASessionWithoutStepsOpensAtOnce) {
  TLiveWorld saved("a-test");
  saved.SetSeed(3);
  saved.NewSetup(7, 20, 404, 404);
  // A paint but no step: the mark must be there after opening, although there is nothing to run
  // and a single slice finishes.
  saved.Paint({4, 4});
  TController controller("a-test");
  controller.BeginOpenSession(saved.Recorder().Session(), "empty.jsonl");
  EXPECT_TRUE(controller.RunSlice());
  EXPECT_EQ(Shown(controller.Live()), Shown(saved));
}

TEST(Controller, ASetupTooLargeForTheMemoryIsRefusedWithItsFiguresAndTheWorldStays) {
  TController controller("a-test");
  RunBusy(controller.Live(), 60);
  const TShown start = Shown(controller.Live());
  session::TSession huge = controller.Live().Recorder().Session();
  // One pixel a cell on a panel of 2,000,000 by 2,000,000 asks for 4,000,000,000,000 cells. Events
  // and steps are cleared so that the setup alone can be the reason for the refusal.
  huge.setup.cellSize = 1;
  huge.setup.panelWidth = 2000000;
  huge.setup.panelHeight = 2000000;
  huge.events.clear();
  huge.steps = 0;
  // Either refusal passes, by the memory or by the world's own limits; only an opening that
  // succeeds fails the test. The memory error must give its figures in MiB.
  try {
    controller.BeginOpenSession(huge, "huge.jsonl");
    FAIL() << "opened";
  } catch (const EOutOfMemory& e) {
    EXPECT_NE(std::string(e.what()).find("MiB"), std::string::npos) << e.what();
  } catch (const std::invalid_argument& e) {
    // A panel the world refuses outright: refused all the same.
    SUCCEED() << e.what();
  }
  EXPECT_FALSE(controller.Busy());
  EXPECT_EQ(Shown(controller.Live()), start);
}

TEST(Controller, ABadStepIsRefusedBeforeAnythingStarts) {
  TController controller("a-test");
  RunBusy(controller.Live(), 30);
  const TShown start = Shown(controller.Live());
  EXPECT_THROW(controller.BeginGoToStep(-1), std::invalid_argument);
  // 2 to the power 31 is 2,147,483,648, one more than the largest step allowed.
  EXPECT_THROW(controller.BeginGoToStep(std::int64_t{1} << 31), std::invalid_argument);
  EXPECT_FALSE(controller.Busy());
  controller.BeginGoToStep(30);  // there already: nothing to do
  EXPECT_FALSE(controller.Busy());
  EXPECT_EQ(Shown(controller.Live()), start);
  controller.Live().FreeWorld();
  // Step 3 would be a valid target, but there is no world to start from. Stepping back answers the
  // same case with false in place of an error, as it does at step 0.
  EXPECT_THROW(controller.BeginGoToStep(3), std::runtime_error);
  EXPECT_FALSE(controller.BeginStepBack());
}

TEST(Controller, StepBackGoesOneStepBackAndStopsAtTheSetup) {
  TController controller("a-test");
  RunBusy(controller.Live(), 2);
  ASSERT_TRUE(controller.BeginStepBack());
  controller.RunToEnd();
  EXPECT_EQ(controller.Live().StepCount(), 1);
  ASSERT_TRUE(controller.BeginStepBack());
  controller.RunToEnd();
  EXPECT_EQ(controller.Live().StepCount(), 0);
  // At step 0 there is nothing before the setup, so no work starts and the caller learns it from
  // the false.
  EXPECT_FALSE(controller.BeginStepBack());
}

TEST(Controller, NewWorkCancelsTheWorkUnderWay) {
  TController controller("a-test");
  RunBusy(controller.Live(), 100);
  controller.BeginGoToStep(1000000);
  controller.RunSlice(std::chrono::milliseconds(1));
  // No cancel is called in between. The world shown never left step 100, so the second work goes
  // back from there to 50, whatever the first had reached.
  controller.BeginGoToStep(50);
  EXPECT_EQ(controller.Target(), 50);
  controller.RunToEnd();
  EXPECT_EQ(controller.Live().StepCount(), 50);
}

TEST(Controller, WorkThatTakesLongerThanAMinuteAsksFirst) {
  TController controller("a-test");
  RunBusy(controller.Live(), 10);
  controller.BeginGoToStep(session::kMaxSteps);
  EXPECT_EQ(controller.LongWorkQuestion(), std::nullopt);  // no speed measured yet
  // This slice gives the first measure of the speed. At the largest step a minute would be enough
  // only at over 35 million steps a second, so the question is sure to come.
  ASSERT_FALSE(controller.RunSlice());
  const std::optional<std::string> question = controller.LongWorkQuestion();
  ASSERT_TRUE(question.has_value());
  // The duration itself is left out of the check, because it depends on the machine.
  EXPECT_EQ(question->rfind("Going to step 2,147,483,647 takes about ", 0), 0u) << *question;
  EXPECT_NE(question->find(" at this machine's speed: go on?"), std::string::npos) << *question;
  controller.Cancel();
  EXPECT_EQ(controller.LongWorkQuestion(), std::nullopt);
  // A speed measured: the next work of a few thousand steps asks nothing.
  controller.BeginGoToStep(5000);
  // The speed measured by the cancelled work may still serve here; 5,000 steps are far below a
  // minute, so there is nothing to ask.
  ASSERT_FALSE(controller.RunSlice(std::chrono::milliseconds(0)));
  EXPECT_EQ(controller.LongWorkQuestion(), std::nullopt);
}

TEST(Controller, ProgressIsShownOnlyAfterHalfASecond) {
  TController controller("a-test");
  RunBusy(controller.Live(), 10);
  EXPECT_FALSE(controller.ProgressDue());
  // Times are passed in, so the test need not sleep. This one is taken before the work begins and
  // so cannot lie half a second after its start.
  const auto start = TController::TClock::now();
  controller.BeginGoToStep(100000);
  EXPECT_FALSE(controller.ProgressDue(start));
  EXPECT_TRUE(controller.ProgressDue(start + std::chrono::seconds(1)));
  EXPECT_EQ(controller.WorkTitle(), "going to step 100,000");
  // No slice has run, so the work still stands at step 10, with 100,000 - 10 = 99,990 to go.
  EXPECT_EQ(
      controller.ProgressText().rfind("Going to step 100,000: step 10 reached, 99,990 to go", 0),
      0u)
      << controller.ProgressText();
  // Work under way puts its title where the line otherwise ends in "paused".
  EXPECT_EQ(controller.StatusText(false),
            "seed 99  step 10  pace: " + std::string(TController::PaceName(kDefaultPace)) +
                "  going to step 100,000");
  controller.Cancel();
  EXPECT_EQ(
      controller.StatusText(false),
      "seed 99  step 10  pace: " + std::string(TController::PaceName(kDefaultPace)) + "  paused");
}

// --- the rules -----------------------------------------------------------------------------

TEST(Controller, TheChartStrideFollowsThePace) {
  const std::int32_t strides[] = {1, 1, 1, 1, 10, 100};
  // A pace added without a stride in this table stops the build here.
  static_assert(std::size(strides) == kPaceCount);
  for (int i = 0; i < kPaceCount; ++i) EXPECT_EQ(TController::ChartStride(i), strides[i]) << i;
  // A pace below or above the known ones falls back to a stride of 1 and reads nothing outside the
  // table.
  EXPECT_EQ(TController::ChartStride(-1), 1);
  EXPECT_EQ(TController::ChartStride(kPaceCount), 1);
}

struct TCellSizeCase {
  const char* name;
  const char* text;
  // Empty when the typed text may stay as it is, otherwise the text that replaces it.
  std::optional<std::string> kept;
};

class CellSizeField : public ::testing::TestWithParam<TCellSizeCase> {};

TEST_P(CellSizeField, KeepsItsNumberWithinOneToTen) {
  EXPECT_EQ(TController::KeptCellSizeText(GetParam().text), GetParam().kept);
}

// Numbers outside 1 to 10 go to the nearer end: 12 gives 10 and -5 gives 1. The text $A is 10 in
// hexadecimal, so it is in range and stays as typed.
INSTANTIATE_TEST_SUITE_P(Table, CellSizeField,
                         ::testing::Values(TCellSizeCase{"InRange", "7", std::nullopt},
                                           TCellSizeCase{"One", "1", std::nullopt},
                                           TCellSizeCase{"Ten", "10", std::nullopt},
                                           TCellSizeCase{"Twelve", "12", "10"},
                                           TCellSizeCase{"Zero", "0", "1"},
                                           TCellSizeCase{"Negative", "-5", "1"},
                                           TCellSizeCase{"Hexadecimal", "$A", std::nullopt},
                                           TCellSizeCase{"Largest", "2147483647", "10"}),
                         testing_support::ByCase());

TEST(Controller, ACellSizeThatIsNoIntegerThrowsTheConversionError) {
  // Text that is no integer is an error for the caller to show, not a number to be moved into the
  // range.
  for (const char* text : {"", "-", "x", "2.5"}) {
    EXPECT_THROW(TController::KeptCellSizeText(text), EConvertError) << text;
  }
  // The two ends of the 64-bit range show that the limit is applied before any narrowing; a value
  // cut to 32 bits first could land on a wrong size.
  EXPECT_EQ(TController::KeptCellSize(std::numeric_limits<std::int64_t>::min()), 1);
  EXPECT_EQ(TController::KeptCellSize(std::numeric_limits<std::int64_t>::max()), 10);
}

TEST(Controller, TheControlsPositionsGiveTheParametersTheLabelsGive) {
  for (std::int32_t position = 0; position <= 100; ++position) {
    const RunParams params = TController::ParamsFromPositions(45, 40, 20, position, 3, position,
                                                              TSniffRule::HillClimbing, true);
    // The rate must be the number read back from the label's text, such as 0.13 for position 13,
    // so that what runs is exactly what the user reads.
    EXPECT_EQ(params.evaporateRate, StrToFloat(FloatToStr(TExtended(position) / 100)));
    EXPECT_EQ(params.sniffThreshold, position);
    // The way back must hit each of the 101 positions exactly; a rate cut down in place of rounded
    // could land one too low.
    EXPECT_EQ(TController::EvaporatePosition(params.evaporateRate), position);
  }
  const RunParams defaults =
      TController::ParamsFromPositions(45, 40, 20, 10, 3, 13, TSniffRule::HillClimbing, true);
  // These positions stand for the default parameters, so controls left alone run the same as a
  // default RunParams.
  EXPECT_TRUE(session::SameParams(defaults, RunParams{}));
}

TEST(Controller, DurationsAndGroupedNumbers) {
  // Steps and steps a second: 2,147,483,647 / 68,000 is about 31,581 seconds, or 8.8 hours,
  // rounded to 9.
  EXPECT_EQ(TController::Duration(2147483647.0, 68000), "about 9 hours");
  EXPECT_EQ(TController::Duration(100, 1000), "less than a second");
  EXPECT_EQ(TController::Duration(40000, 1000), "about 40 seconds");
  EXPECT_EQ(TController::Duration(180000, 1000), "about 3 minutes");
  EXPECT_EQ(TController::Duration(1e12, 1), "about 11574074 days");
  // A speed of 0 gets words of its own, as there is no quotient to show.
  EXPECT_EQ(TController::Duration(10, 0), "a long time");
  EXPECT_EQ(TController::Grouped(0), "0");
  EXPECT_EQ(TController::Grouped(999), "999");
  EXPECT_EQ(TController::Grouped(1000), "1,000");
  EXPECT_EQ(TController::Grouped(2147483647), "2,147,483,647");
  // The sign is not counted as a digit, so the groups are those of 1,234,567.
  EXPECT_EQ(TController::Grouped(-1234567), "-1,234,567");
}

TEST(Controller, TheStatusLineNamesTheWorld) {
  TController controller("a-test");
  EXPECT_EQ(controller.SeedText(), "no world");
  EXPECT_EQ(controller.WorldTip(), "no world: the last setup failed");
  // The cell size is taken first and 12 is held to 10; the "x" after it then throws. What remains
  // is a world of cell size 10 without a seed, which the status line tells apart from no world at
  // all.
  EXPECT_THROW(controller.NewSetup("12", "x", 7u, 404, 404), EConvertError);
  EXPECT_EQ(controller.Live().World().cellSize, 10);
  EXPECT_EQ(controller.SeedText(), "no seed");
  controller.NewSetup("7", "5", 7u, 404, 404);
  EXPECT_EQ(controller.SeedText(), "seed 7");
  EXPECT_EQ(controller.WorldTip(), "seed 7");
  EXPECT_EQ(controller.StepText(), "step 0");
  // A cell size that is no integer changes nothing.
  EXPECT_THROW(controller.NewSetup("", "5", std::nullopt, 404, 404), EConvertError);
  EXPECT_EQ(controller.SeedText(), "seed 7");
}

}  // namespace
}  // namespace trelvash::live
