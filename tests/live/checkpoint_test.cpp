// Checkpoints: going back from a checkpoint gives, bit for bit, the world that the replay of
// the live world's own session from the setup gives (trelvash-batch --replay), and the
// checkpoints stay within their bound as the run grows.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "live/checkpoints.h"
#include "live/live_world.h"
#include "session/session.h"
#include "tests/support/case_name.h"

namespace trelvash::live {
namespace {

std::string Written(const std::function<void(std::ostream&)>& write) {
  std::ostringstream out;
  write(out);
  return out.str();
}

// The two pointers select the range constructor, so the pixels are copied and the canvas may
// change afterwards.
std::vector<std::uint32_t> Bits(const TCanvas& canvas) {
  return {canvas.Bits(), canvas.Bits() + static_cast<std::size_t>(canvas.Width()) *
                                             static_cast<std::size_t>(canvas.Height())};
}

/// The replay of `live`'s own session from its setup, in a live world of its own.
std::unique_ptr<TLiveWorld> Replayed(const TLiveWorld& live) {
  auto replay = std::make_unique<TLiveWorld>("a-test");
  replay->KeepCheckpoints(0, 1);  // none: the whole way from the setup
  replay->OpenSession(live.Recorder().Session());
  return replay;
}

/// Everything that makes the later steps, pixels and files of `actual` is that of `expected`.
void ExpectSameState(const TLiveWorld& actual, const TLiveWorld& expected) {
  const TWorld& a = actual.World();
  const TWorld& e = expected.World();
  EXPECT_EQ(a.stepCount, e.stepCount);
  EXPECT_EQ(a.placementSeed, e.placementSeed);
  EXPECT_TRUE(std::equal(a.cells.marks.Data(), a.cells.marks.Data() + a.cells.marks.Size(),
                         e.cells.marks.Data(), e.cells.marks.Data() + e.cells.marks.Size()));
  EXPECT_TRUE(std::equal(a.nbSums.Data(), a.nbSums.Data() + a.nbSums.Size(), e.nbSums.Data(),
                         e.nbSums.Data() + e.nbSums.Size()));
  ASSERT_EQ(a.agents.size(), e.agents.size());
  for (std::size_t i = 0; i < a.agents.size(); ++i) {
    EXPECT_TRUE(a.agents[i] == e.agents[i]) << "agent " << i;
  }
  TRandom ra = a.random;
  TRandom re = e.random;
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(ra.Next(), re.Next()) << "draw " << i;
  const TFieldPicture& pa = actual.Picture();
  const TFieldPicture& pe = expected.Picture();
  ASSERT_EQ(pa.Empty(), pe.Empty());
  if (!pa.Empty()) {
    EXPECT_EQ(Bits(pa.CellLayer()), Bits(pe.CellLayer()));
    EXPECT_EQ(Bits(pa.AgentLayer()), Bits(pe.AgentLayer()));
    EXPECT_TRUE(std::equal(pa.DrawnMarks().Data(), pa.DrawnMarks().Data() + pa.DrawnMarks().Size(),
                           pe.DrawnMarks().Data(),
                           pe.DrawnMarks().Data() + pe.DrawnMarks().Size()));
  }
  EXPECT_EQ(Written([&](std::ostream& o) { actual.WriteChartData(o); }),
            Written([&](std::ostream& o) { expected.WriteChartData(o); }));
  EXPECT_EQ(Written([&](std::ostream& o) { actual.WriteSession(o); }),
            Written([&](std::ostream& o) { expected.WriteSession(o); }));
  EXPECT_EQ(Written([&](std::ostream& o) { actual.WritePicture(o); }),
            Written([&](std::ostream& o) { expected.WritePicture(o); }));
}

/// A user's doings before step `step`: paints and erases, and the parameters of the step.
void MarksBefore(TLiveWorld& live, std::int64_t step) {
  if (step % 23 == 0 || step % 40 == 0) {
    const auto cols = live.World().cellsX;
    const auto rows = live.World().cellsY;
    live.Paint(
        {static_cast<std::int32_t>(step * 7 % cols), static_cast<std::int32_t>(step * 3 % rows)});
    live.Erase(
        {static_cast<std::int32_t>(step * 5 % cols), static_cast<std::int32_t>(step * 11 % rows)});
  }
}

// Depends on the step alone, and the changes add up: step 260 has the rate 0.21, the roulette
// wheel and the threshold 40, and at step 300 only the threshold goes back to its default. 96,
// 200, 248 and 320 are multiples of 8, where checkpoints fall; 300 is not.
RunParams ParamsOf(std::int64_t step) {
  RunParams params;
  if (step >= 96) params.evaporateRate = 0.21L;
  if (step >= 200) params.sniffRule = TSniffRule::RouletteWheel;
  if (step >= 248 && step < 300) params.visibilityThreshold = 40;
  if (step >= 320) params.diffuseOn = false;
  return params;
}

struct TWorldSize {
  std::int32_t cellSize;
  std::int32_t agents;
  std::int32_t panel;
};
constexpr TWorldSize kDefaultWorld{5, 60, 404};
constexpr TWorldSize kCellSizeOne{1, 40, 120};

/// A live world run to `steps` with the user's doings, keeping checkpoints every 8 steps at
/// first within `maxBytes`.
std::unique_ptr<TLiveWorld> RunTo(std::int64_t steps, std::size_t maxBytes,
                                  TWorldSize size = kDefaultWorld) {
  auto live = std::make_unique<TLiveWorld>("a-test");
  live->KeepCheckpoints(maxBytes, 8);
  live->SetSeed(777);
  live->NewSetup(size.cellSize, size.agents, size.panel, size.panel);
  for (std::int64_t step = 0; step < steps; ++step) {
    MarksBefore(*live, step);
    live->DoStep(ParamsOf(step));
  }
  // Marks after the last step belong to the session although no step follows them. With steps == 0
  // this is the only call that makes any.
  MarksBefore(*live, steps);
  return live;
}

constexpr std::int64_t kSteps = 400;
constexpr std::size_t kRoomy = std::size_t{64} << 20;

struct TCase {
  const char* name;
  // A function, so that a case's world is built when the case runs and not when the table is
  // registered.
  std::function<std::unique_ptr<TLiveWorld>()> make;
  std::vector<std::int64_t> stops;  ///< the steps gone to in turn
  bool thinned = false;             ///< the checkpoints were thinned on the way
};

class Checkpoints : public ::testing::TestWithParam<TCase> {};

TEST_P(Checkpoints, GoingToAStepIsTheReplayOfTheSessionUpToIt) {
  auto live = GetParam().make();
  const std::int64_t end = live->RecordedSteps();
  // Checked both ways: a case meant to cross a thinned region must really have one, and a roomy
  // one must still stand at the first interval of 8.
  EXPECT_EQ(live->Checkpoints().Interval() > 8, GetParam().thinned);
  for (const std::int64_t stop : GetParam().stops) {
    SCOPED_TRACE(stop);
    // Looked up before the move, and only its step is carried past it, as the move may change the
    // checkpoints. With none at or before the stop, as for stop 7, the way starts at the setup,
    // step 0.
    const TCheckpoint* from = live->Checkpoints().AtOrBefore(stop);
    const std::int64_t fromStep = from != nullptr ? from->step : 0;
    const bool back = stop < live->Recorder().Steps();
    live->GoToStep(stop);
    if (back) {
      EXPECT_EQ(live->WentBackFrom(), fromStep);  // it was put back, not replayed
    }
    ASSERT_EQ(live->Recorder().Steps(), stop);
    ExpectSameState(*live, *Replayed(*live));
    EXPECT_LE(live->Checkpoints().Bytes(), live->Checkpoints().MaxBytes());
  }
  // Forwards to the end of the record: the run as it was.
  if (live->HasRecordedFuture()) {
    live->GoToStep(end);
    ExpectSameState(*live, *Replayed(*live));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Checkpoints,
    ::testing::Values(
        TCase{"BackWithinTheRecord", [] { return RunTo(kSteps, kRoomy); }, {389, 250, 251}},
        TCase{"ToACheckpointsOwnStep", [] { return RunTo(kSteps, kRoomy); }, {368, 200, 8}},
        TCase{"ToACheckpointWithMarksAtItsStep", [] { return RunTo(kSteps, kRoomy); }, {280, 184}},
        TCase{"AcrossParameterChanges",
              [] { return RunTo(kSteps, kRoomy); },
              {97, 95, 96, 249, 321, 319}},
        TCase{"BeforeTheFirstCheckpoint", [] { return RunTo(kSteps, kRoomy); }, {7, 0, 3}},
        TCase{"BackPastAThinnedRegion",
              [] { return RunTo(kSteps, 600 * 1024); },
              {333, 77, 150, 12},
              true},
        TCase{"NoCheckpointFits", [] { return RunTo(kSteps, 1); }, {300, 299}},
        TCase{"AfterABranch",
              [] {
                auto live = RunTo(kSteps, kRoomy);
                live->GoToStep(150);
                live->Paint({1, 2});
                for (int i = 0; i < 90; ++i) live->DoStep(ParamsOf(i));
                return live;
              },
              {230, 151, 150, 149}},
        TCase{"AfterABranchOfParameters",
              [] {
                auto live = RunTo(kSteps, kRoomy);
                live->GoToStep(204);
                RunParams other = live->RunParameters();
                other.wiggleThreshold = 90;
                for (int i = 0; i < 50; ++i) live->DoStep(other);
                return live;
              },
              {240, 210, 200}},
        TCase{"AfterOpeningASession",
              [] {
                auto run = RunTo(kSteps, kRoomy);
                auto live = std::make_unique<TLiveWorld>("a-test");
                live->KeepCheckpoints(kRoomy, 8);
                live->OpenSession(run->Recorder().Session());
                return live;
              },
              {399, 123, 300}},
        TCase{"AtCellSizeOne", [] { return RunTo(kSteps, kRoomy, kCellSizeOne); }, {390, 185, 9}},
        TCase{"AtCellSizeOneThinned",
              [] { return RunTo(kSteps, 400 * 1024, kCellSizeOne); },
              {390, 185, 9},
              true}),
    testing_support::ByCase());

TEST(Checkpoints, StayWithinTheirBoundAndThinAsTheRunGrows) {
  auto live = RunTo(0, 600 * 1024);
  std::int64_t interval = live->Checkpoints().Interval();
  for (int step = 0; step < 1500; ++step) {
    live->DoStep();
    ASSERT_LE(live->Checkpoints().Bytes(), live->Checkpoints().MaxBytes());
    // Thinning only ever widens the interval; it never goes back to a finer one during the run.
    ASSERT_GE(live->Checkpoints().Interval(), interval);
    interval = live->Checkpoints().Interval();
    // On the interval, but for the latest few at the first one.
    const std::int64_t now = live->Recorder().Steps();
    for (const std::int64_t at : live->Checkpoints().Steps()) {
      ASSERT_EQ(at % 8, 0);
      // With an interval of 32, say, a checkpoint at 40 may stay only while it is among the last
      // kRecent * 8 steps; once older, it has to be gone.
      if (at <= now - TCheckpoints::kRecent * 8) {
        ASSERT_EQ(at % interval, 0) << at;
      }
    }
  }
  EXPECT_GT(interval, 8);
  EXPECT_GE(live->Checkpoints().Count(), 2u);
  // The latest are there at the first interval: a step back runs 7 steps at most.
  EXPECT_EQ(live->Checkpoints().Steps().back(), 1496);
  // Going back at the end still lands on the run that stopped there.
  live->GoToStep(1234);
  ExpectSameState(*live, *Replayed(*live));
}

TEST(Checkpoints, ANewBranchForgetsThoseOfTheDroppedFutureAndANewSetupAll) {
  auto live = RunTo(kSteps, kRoomy);
  live->GoToStep(100);
  EXPECT_EQ(live->Checkpoints().Steps().back(), 400);  // the recorded future keeps its own
  // Going back alone drops nothing. The first change made there does: the checkpoints from 104 to
  // 400 go, and 96 = 12 * 8 is the last one not after step 100.
  live->Erase({0, 0});
  EXPECT_EQ(live->Checkpoints().Steps().back(), 96);
  live->NewSetup(5, 10, 100, 100);
  EXPECT_EQ(live->Checkpoints().Count(), 0u);
}

TEST(Checkpoints, TheChartDataOfAWorldThatDroppedOldStepsKeepsWhatItKept) {
  // Past the count store's capacity the steps before its first kept one are gone: going
  // back keeps the counts it still has up to the step, and says from where.
  auto live = RunTo(0, kRoomy);
  live->KeepSteps(100, 16);
  for (int i = 0; i < 300; ++i) live->DoStep();
  // After 300 steps with 100 kept, the store holds 200 to 299. Going back to 250 leaves 200 to
  // 249.
  live->GoToStep(250);
  const std::string csv = Written([&](std::ostream& o) { live->WriteChartData(o); });
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "# steps 0..199 are not kept (the window keeps the last 100 steps)");
  EXPECT_NE(csv.find("\n249,"), std::string::npos);
  EXPECT_EQ(csv.find("\n250,"), std::string::npos);
  // 360 lies past the 300 recorded steps, so new ones are run to reach it. The store then holds
  // 260 to 359.
  live->GoToStep(360);
  EXPECT_EQ(live->StepCounts().FirstKept(), 260);
}

struct TPack {
  const char* name;
  std::vector<std::uint32_t> words;
  std::size_t rowLength;
};

class PackWordsTable : public ::testing::TestWithParam<TPack> {};

TEST_P(PackWordsTable, UnpacksToWhatWasPacked) {
  const TPack& c = GetParam();
  const auto packed = PackWords(c.words.data(), c.words.size(), c.rowLength);
  // Filled with a word that no case contains, so an element left unwritten shows up as a
  // difference.
  std::vector<std::uint32_t> back(c.words.size(), 0xDEADBEEFu);
  UnpackWords(packed, back.data(), back.size(), c.rowLength);
  EXPECT_EQ(back, c.words);
  // Words that do not repeat may grow when packed, but only by half plus one: the 6 different
  // words may take 10.
  EXPECT_LE(packed.size(), c.words.size() + c.words.size() / 2 + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PackWordsTable,
    ::testing::Values(TPack{"Empty", {}, 0}, TPack{"One", {7}, 0}, TPack{"TwoEqual", {7, 7}, 0},
                      TPack{"ThreeEqual", {7, 7, 7}, 0},
                      TPack{"AllDifferent", {1, 2, 3, 4, 5, 6}, 0},
                      TPack{"RunsAtBothEnds", {9, 9, 9, 9, 1, 2, 5, 5, 5}, 0},
                      TPack{"TopBitWords", {0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, 0},
                      TPack{"RowsAlike", {1, 2, 3, 1, 2, 3, 1, 2, 4}, 3},
                      TPack{"RowLongerThanTheWords", {1, 2}, 5}),
    testing_support::ByCase());

TEST(PackWords, LongRunsAndDamagedPacksAreTold) {
  std::vector<std::uint32_t> words(100000, 0xFF00FF00u);
  // The odd word leaves runs of 500 and 99499 equal words around it, which together must still
  // pack into 8 words.
  words[500] = 3;
  const auto packed = PackWords(words.data(), words.size(), 0);
  EXPECT_LE(packed.size(), 8u);
  std::vector<std::uint32_t> back(words.size());
  // The count asked for must match the pack exactly. back has words.size() elements, so the larger
  // count must be refused rather than written past its end.
  EXPECT_THROW(UnpackWords(packed, back.data(), back.size() - 1), std::runtime_error);
  EXPECT_THROW(UnpackWords(packed, back.data(), back.size() + 1), std::runtime_error);
  auto cut = packed;
  cut.pop_back();
  EXPECT_THROW(UnpackWords(cut, back.data(), back.size()), std::runtime_error);
}

}  // namespace
}  // namespace trelvash::live
