// Going back in time: the world at step k, reached backwards or forwards, is the world of a run
// that stopped at k (and of the batch runner's replay of its session); the recorded future is
// followed again step by step until a new mark or parameter starts a new branch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "live/live_world.h"
#include "session/session.h"
#include "tests/batch/run_batch_main.h"
#include "tests/support/case_name.h"
#include "tests/support/field_pixels.h"
#include "tests/support/png_read.h"
#include "tests/support/scratch.h"

namespace trelvash::live {
namespace {

using testing_support::ComposedPixels;
using testing_support::ReadPng;
using testing_support::RunBatchMain;
using testing_support::TScratchTest;

// Checks time travel by comparison: a world that ran 400 steps is sent to some step and compared
// with a fresh world that ran only that far. Both come from RunTo, whose marks and parameters
// depend on the step number alone, so the same step gets the same input in either world.
// ExpectSameWorld then compares state, picture, chart data and saved session. The remaining tests
// branch off from a past step, run past the end of the record, try bad step numbers, and replay a
// saved session through the batch runner.
constexpr std::int64_t kSteps = 400;

std::string Written(const std::function<void(std::ostream&)>& write) {
  std::ostringstream out;
  write(out);
  return out.str();
}

/// What a user did before step `step`: paints and erases, and the parameters of the step.
void MarksBefore(TLiveWorld& live, std::int64_t step) {
  // Marks fall on multiples of 23, step 0 included, and the remainders keep both coordinates
  // within 0 to 79. At step 230 the paint goes to (10, 50) and the erase to (30, 50).
  if (step % 23 == 0) {
    live.Paint(
        {static_cast<std::int32_t>(step * 7 % 80), static_cast<std::int32_t>(step * 3 % 80)});
    live.Erase(
        {static_cast<std::int32_t>(step * 5 % 80), static_cast<std::int32_t>(step * 11 % 80)});
  }
}

// Depends on nothing but the step, so a replayed step can be given the same parameters again. The
// values change at steps 100, 200, 250 and 300; at 300 the visibility threshold falls back to its
// default while the other two changes stay.
RunParams ParamsOf(std::int64_t step) {
  RunParams params;
  if (step >= 100) params.evaporateRate = 0.21L;
  if (step >= 200) params.sniffRule = TSniffRule::RouletteWheel;
  if (step >= 250 && step < 300) params.visibilityThreshold = 40;
  return params;
}

/// A run that stopped at step `steps`, with what the user did then.
std::unique_ptr<TLiveWorld> RunTo(std::int64_t steps) {
  auto live = std::make_unique<TLiveWorld>("a-test");
  // The seed is fixed before the setup is made. Two calls of RunTo must give the same world, or no
  // comparison in these tests would mean anything.
  live->SetSeed(4242);
  live->NewSetup(5, 60, 404, 404);
  for (std::int64_t step = 0; step < steps; ++step) {
    MarksBefore(*live, step);
    live->DoStep(ParamsOf(step));
  }
  // The loop makes the marks of steps 0 to steps - 1 only. Marks made at the stop itself, before
  // the next step runs, belong to the stopped world too: without this line a stop at 0 or 230
  // would lack its marks.
  MarksBefore(*live, steps);
  return live;
}

/// Everything a user sees or saves of the world is that of `expected`.
void ExpectSameWorld(const TLiveWorld& actual, const TLiveWorld& expected) {
  EXPECT_EQ(actual.StepCount(), expected.StepCount());
  const auto& a = actual.World().cells.marks;
  const auto& e = expected.World().cells.marks;
  // Given both ends of both ranges, std::equal also fails when the sizes differ.
  EXPECT_TRUE(std::equal(a.Data(), a.Data() + a.Size(), e.Data(), e.Data() + e.Size()));
  // A fatal check, since the loop below indexes both lists by the size of the first. It leaves
  // only this helper; the calling test goes on.
  ASSERT_EQ(actual.World().agents.size(), expected.World().agents.size());
  for (std::size_t i = 0; i < actual.World().agents.size(); ++i) {
    const TAgent& x = actual.World().agents[i];
    const TAgent& y = expected.World().agents[i];
    EXPECT_TRUE(x.cellX == y.cellX && x.cellY == y.cellY && x.heading == y.heading) << i;
  }
  EXPECT_EQ(ComposedPixels(actual.Picture()), ComposedPixels(expected.Picture()));
  EXPECT_EQ(Written([&](std::ostream& o) { actual.WritePicture(o); }),
            Written([&](std::ostream& o) { expected.WritePicture(o); }));
  EXPECT_EQ(Written([&](std::ostream& o) { actual.WriteChartData(o); }),
            Written([&](std::ostream& o) { expected.WriteChartData(o); }));
  // The expected world never ran further, so this also requires that a session saved after going
  // back holds nothing of the recorded future.
  EXPECT_EQ(Written([&](std::ostream& o) { actual.WriteSession(o); }),
            Written([&](std::ostream& o) { expected.WriteSession(o); }));
  EXPECT_TRUE(session::SameParams(actual.RunParameters(), expected.RunParameters()));
}

struct TTravel {
  const char* name;
  std::vector<std::int64_t> stops;  ///< the steps gone to in turn, from the end of the run
};

class TimeTravel : public ::testing::TestWithParam<TTravel> {};

TEST_P(TimeTravel, EachStepIsTheRunThatStoppedThereAndTheRecordIsFollowedToItsEnd) {
  auto live = RunTo(kSteps);
  for (const std::int64_t stop : GetParam().stops) {
    SCOPED_TRACE(stop);
    live->GoToStep(stop);
    ExpectSameWorld(*live, *RunTo(stop));
    EXPECT_EQ(live->RecordedSteps(), kSteps);
    // Going back leaves the record at 400 steps; a future remains at any stop before 400 and none
    // at 400 itself.
    EXPECT_EQ(live->HasRecordedFuture(), stop < kSteps);
  }
  // Forwards with the parameters the world shows, as the window steps: the record is
  // followed to its end, the parameter changes and the marks with it.
  while (live->StepCount() < kSteps) live->DoStep(live->RunParameters());
  EXPECT_FALSE(live->HasRecordedFuture());
  // Stepping with the parameters the world shows counts as following the record, even where the
  // recorded parameters change on the way, so no branch may have begun.
  EXPECT_EQ(live->DroppedFutures(), 0u);
  ExpectSameWorld(*live, *RunTo(kSteps));
}

// A stop at k has run steps 0 to k - 1. At 100 the last step run still had the old evaporation
// rate and the next one brings the new. Likewise 299 and 300 lie on either side of the last step
// with visibility threshold 40, and 299, being 13 times 23, has marks as well.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeTravel,
    ::testing::Values(TTravel{"ToTheSetup", {0}}, TTravel{"OneBack", {kSteps - 1}},
                      TTravel{"ToAStepWithMarks", {230}},
                      TTravel{"ToTheFirstStepOfNewParameters", {100}},
                      TTravel{"ToTheStepBeforeNewParameters", {99}},
                      TTravel{"BackThenForwardWithinTheRecord", {50, 299, 300}},
                      TTravel{"ToTheEndAgain", {10, kSteps}},
                      TTravel{"BackAndBackAgain", {260, 259, 1}}),
    testing_support::ByCase());

TEST(TimeTravel, StepBackGoesOneStepAndStopsAtTheSetup) {
  auto live = RunTo(3);
  EXPECT_TRUE(live->StepBack());
  ExpectSameWorld(*live, *RunTo(2));
  EXPECT_TRUE(live->StepBack());
  EXPECT_TRUE(live->StepBack());
  ExpectSameWorld(*live, *RunTo(0));
  // From step 3, three steps back reach 0; a fourth reports false and leaves the count there.
  EXPECT_FALSE(live->StepBack());
  EXPECT_EQ(live->StepCount(), 0);
}

TEST(TimeTravel, PastTheRecordTheWorldRunsOnWithTheParametersInForce) {
  auto live = RunTo(120);
  live->GoToStep(130);
  auto expected = RunTo(120);
  // Steps without an argument keep the parameters of step 119, the last one given, which include
  // the evaporation rate of 0.21.
  for (int i = 0; i < 10; ++i) expected->DoStep();
  ExpectSameWorld(*live, *expected);
  EXPECT_FALSE(live->HasRecordedFuture());
}

// The act runs on both the travelled world and a fresh one stopped at 150, so it must depend only
// on the world it is handed.
struct TBranch {
  const char* name;
  std::function<void(TLiveWorld&)> act;
};

class Branch : public ::testing::TestWithParam<TBranch> {};

TEST_P(Branch, DropsTheRecordedFutureAndGoesOnFromThere) {
  auto live = RunTo(kSteps);
  live->GoToStep(150);
  GetParam().act(*live);
  EXPECT_FALSE(live->HasRecordedFuture());
  // One branch counts once, even for the act that sets parameters and then steps.
  EXPECT_EQ(live->DroppedFutures(), 1u);
  EXPECT_EQ(live->DroppedFutureAt(), 150);
  auto expected = RunTo(150);
  GetParam().act(*expected);
  ExpectSameWorld(*live, *expected);
  // Its end is now: there is nothing recorded after it to go forward to.
  EXPECT_EQ(live->RecordedSteps(), live->StepCount());
}

INSTANTIATE_TEST_SUITE_P(Table, Branch,
                         ::testing::Values(TBranch{"APaint",
                                                   [](TLiveWorld& l) {
                                                     l.Paint({3, 4});
                                                   }},
                                           TBranch{"AnErase",
                                                   [](TLiveWorld& l) {
                                                     l.Erase({3, 4});
                                                   }},
                                           TBranch{"AStepWithOtherParameters",
                                                   [](TLiveWorld& l) {
                                                     // Starting from the parameters of step 150 keeps the
                                                     // 0.21 rate of the recorded step, so the one changed
                                                     // threshold alone makes the branch.
                                                     RunParams p = ParamsOf(150);
                                                     p.wiggleThreshold = 3;
                                                     l.DoStep(p);
                                                   }},
                                           TBranch{"OtherParametersSet",
                                                   [](TLiveWorld& l) {
                                                     RunParams p = ParamsOf(150);
                                                     p.markStrength = 9;
                                                     l.SetRunParams(p);
                                                     l.DoStep();
                                                   }}),
                         testing_support::ByCase());

struct TStepText {
  const char* name;
  const char* text;
  std::int64_t step;  ///< -1: refused
};

class StepText : public ::testing::TestWithParam<TStepText> {};

TEST_P(StepText, ReadsAWholeStepInRangeAndRefusesTheRest) {
  const TStepText& c = GetParam();
  // A negative step can serve as the mark for refusal because no accepted text yields one.
  if (c.step < 0) {
    EXPECT_THROW(TLiveWorld::ParseStep(c.text), std::invalid_argument);
  } else {
    EXPECT_EQ(TLiveWorld::ParseStep(c.text), c.step);
  }
}

// The largest step taken is 2^31 - 1 and one more is refused. The longest number would not fit in
// 64 bits either, so overflow has to be refused, not wrapped. Blanks around a number are allowed,
// but blanks alone are not a number.
INSTANTIATE_TEST_SUITE_P(
    Table, StepText,
    ::testing::Values(TStepText{"Zero", "0", 0}, TStepText{"Spaces", "  41000\t", 41000},
                      TStepText{"Largest", "2147483647", 2147483647},
                      TStepText{"TooLarge", "2147483648", -1},
                      TStepText{"Huge", "99999999999999999999999", -1},
                      TStepText{"Negative", "-1", -1}, TStepText{"Plus", "+5", -1},
                      TStepText{"Fraction", "1.5", -1}, TStepText{"Empty", "", -1},
                      TStepText{"Blank", "   ", -1}, TStepText{"Words", "step 5", -1}),
    testing_support::ByCase());

TEST(TimeTravel, AStepOutOfRangeIsRefusedAndTheWorldStays) {
  auto live = RunTo(40);
  live->GoToStep(20);
  // The session text is taken before the bad calls, to show that a refused step changes nothing
  // that would be saved.
  const std::string before = Written([&](std::ostream& o) { live->WriteSession(o); });
  for (const std::int64_t bad : {std::int64_t{-1}, session::kMaxSteps + 1}) {
    EXPECT_THROW(live->GoToStep(bad), std::invalid_argument);
  }
  EXPECT_EQ(Written([&](std::ostream& o) { live->WriteSession(o); }), before);
  EXPECT_TRUE(live->HasRecordedFuture());
  ExpectSameWorld(*live, *RunTo(20));

  TLiveWorld none("a-test");
  // Step 0 is in range, so the refusal here comes from having no setup, and it has its own
  // exception type.
  EXPECT_THROW(none.GoToStep(0), std::runtime_error);
  EXPECT_FALSE(none.StepBack());
}

class TimeTravelFiles : public TScratchTest {};

TEST_F(TimeTravelFiles, ASaveAfterGoingBackIsTheBatchRunnersReplayOfThatStep) {
  auto live = RunTo(kSteps);
  // By step 261 all three parameter changes are in force and marks have been made up to step 253,
  // so the replay has to reproduce each kind of recorded input.
  live->GoToStep(261);
  const std::string path = Path("back.jsonl");
  live->SaveSession(path);
  const std::string png = Path("batch.png");
  const auto replay = RunBatchMain({"--replay", path, "--png", png});
  // Stops here if the runner failed, as its picture is read back below.
  ASSERT_EQ(replay.status, 0) << replay.err;
  EXPECT_EQ(Written([&](std::ostream& o) { live->WriteChartData(o); }), replay.out);
  live->SavePicture(Path("window.png"));
  // Decoded pixels are compared, not file bytes, so the two files may be encoded differently.
  EXPECT_EQ(ReadPng(png).pixels, ReadPng(Path("window.png")).pixels);
}

}  // namespace
}  // namespace trelvash::live
