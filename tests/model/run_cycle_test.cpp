// The run cycle: setup, steps, release, what a failed setup leaves, and reproducibility.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/world.h"
#include "platform/convert.h"
#include "platform/memory.h"
#include "test_support.h"

namespace trelvash {
namespace {

// Drives a TWorld through its public calls and checks the state left behind: NewSetup builds the
// grid and places the agents, DoStep advances it, FreeWorld releases it. The cases share no state;
// most build their own world on a 404 by 404 panel with cell size 7, which gives 58 by 58 cells
// numbered 0 to 57. Expected placements come from a second generator given the same seed, and
// observers record what the world reports. Calls made out of order, such as a step or a mark
// without a grid, must either do nothing or throw and leave the state as it was.
TEST(Setup, PlacesAgentsInsideTheGridWithTheirStartingValues) {
  TWorld world;
  world.seed = 7;
  world.NewSetup(7, 175, 404, 404);
  ASSERT_EQ(world.agents.size(), 175u);
  for (const TAgent& a : world.agents) {
    ASSERT_GE(a.cellX, 0);
    ASSERT_LT(a.cellX, world.cellsX);
    ASSERT_GE(a.cellY, 0);
    ASSERT_LT(a.cellY, world.cellsY);
    ASSERT_GE(a.heading, 0);
    ASSERT_LE(a.heading, 359);
    ASSERT_EQ(a.radius, 2);
    ASSERT_EQ(a.stepX, 0);
    ASSERT_EQ(a.stepY, 0);
    // The position is the middle pixel of the agent's cell: cell 0 gives 4 and cell 57 gives 57 *
    // 7 + 4 = 403, still inside the 404-pixel panel.
    ASSERT_EQ(a.posX, a.cellX * 7 + 4);
    ASSERT_EQ(a.posY, a.cellY * 7 + 4);
  }
  EXPECT_EQ(world.stepCount, 0);
  EXPECT_EQ(world.placementSeed, 7u);
}

// A twin generator with the same seed replays the placement. The three draws per agent must stay
// in the order column, row, heading, with no other draw between them; one extra or swapped draw
// shifts every later value and changes what a given seed produces.
TEST(Setup, PlacementDrawsColumnRowHeadingPerAgentFromTheSeed) {
  TWorld world;
  world.seed = 12345;
  world.NewSetup(7, 2, 404, 404);
  TRandom twin;
  twin.Seed(12345);
  for (const TAgent& a : world.agents) {
    EXPECT_EQ(a.cellX, twin.Random(58));
    EXPECT_EQ(a.cellY, twin.Random(58));
    EXPECT_EQ(a.heading, twin.Random(360));
  }
}

TEST(Setup, ZeroOrNegativeAgentCountsGiveAnEmptyWorldThatStillSteps) {
  // A negative count converted straight to an unsigned size would become an enormous request, so
  // it has to be caught as "no agents" first; the smallest int32 is included because it cannot
  // even be negated.
  for (std::int32_t count : {0, -5, std::numeric_limits<std::int32_t>::min()}) {
    TWorld world;
    world.NewSetup(7, count, 404, 404);
    EXPECT_TRUE(world.agents.empty());
    world.DoStep(RunParams{});
    world.DoStep(RunParams{});
    EXPECT_EQ(world.stepCount, 2);
  }
}

TEST(Setup, TooManyAgentsForTheMachineIsAClearErrorNotACrash) {
  TWorld world;
  try {
    world.NewSetup(7, std::numeric_limits<std::int32_t>::max(), 404, 404);
    FAIL() << "expected EOutOfMemory";
  } catch (const EOutOfMemory& e) {
    // The message has to carry the requested number, so the text is searched as well as the
    // exception type.
    EXPECT_NE(std::string(e.what()).find("2147483647 agents"), std::string::npos) << e.what();
  }
  // The grid was built before the agents were asked for; it stays, without agents.
  EXPECT_TRUE(world.HasWorld());
  EXPECT_TRUE(world.agents.empty());
}

TEST(Setup, AFailingAgentCountLeavesTheNewGridWithoutAgents) {
  TWorld world;
  world.seed = 3;
  world.NewSetup(7, 20, 404, 404);
  world.DoStep(RunParams{});
  world.FreeWorld();
  // The agent count may be passed as a callable, and it is evaluated only after the grid is built.
  // The failing conversion therefore leaves the new geometry in place: 81 columns of cell size 5,
  // not the 58 of the earlier world.
  EXPECT_THROW(world.NewSetup(
                   5, [] { return StrToInt("x"); }, 404, 404),
               EConvertError);
  EXPECT_TRUE(world.HasWorld());
  EXPECT_EQ(world.cellsX, 81);
  EXPECT_TRUE(world.agents.empty());
  EXPECT_EQ(world.stepCount, 0);
  // Cell (80, 80) is the last of the new grid, so reading its starting mark of 1 shows that the
  // grid was built to its full size.
  EXPECT_EQ(world.cells[80][80].mark, 1);
  world.DoStep(RunParams{});  // steps run on the agentless world
  EXPECT_EQ(world.stepCount, 1);
}

TEST(FreeWorld, ReleasesEverythingButTheGeometry) {
  TWorld world;
  world.NewSetup(7, 10, 404, 404);
  world.DoStep(RunParams{});
  world.FreeWorld();
  EXPECT_FALSE(world.HasWorld());
  EXPECT_TRUE(world.agents.empty());
  EXPECT_EQ(world.nbSums.Size(), 0u);
  EXPECT_EQ(world.stepCount, 0);
  // Cell size and column count outlive the grid, so they cannot tell whether a world exists;
  // HasWorld does that.
  EXPECT_EQ(world.cellSize, 7);
  EXPECT_EQ(world.cellsX, 58);
}

// --- marks set from outside the run ------------------------------------------------------------

/// Every MarkChanged an observer is told, with the mark the cell holds by then.
struct TMarksSeen : TWorldObserver {
  struct TSeen {
    std::int32_t x, y, mark;
    TMarkKind kind;
    // Lets whole vectors be compared, which checks the number and order of the calls along with
    // their contents.
    bool operator==(const TSeen&) const = default;
  };
  void MarkChanged(const TWorld& world, std::int32_t x, std::int32_t y, TMarkKind kind) override {
    seen.push_back({x, y, world.cells.marks.At(x, y), kind});
  }
  std::vector<TSeen> seen;
};

// The observers are attached before NewSetup, yet the expected list holds just the three SetMark
// calls, so building the grid reports no mark changes. The largest int32 is stored as given,
// without clamping.
TEST(SetMark, SetsTheMarkAndTellsEveryObserverInOrder) {
  TWorld world;
  TMarksSeen first;
  TMarksSeen second;
  world.Attach(first);
  world.Attach(second);
  world.NewSetup(7, 0, 404, 404);
  world.SetMark(3, 4, 255, TMarkKind::Paint);
  world.SetMark(57, 57, 1, TMarkKind::Erase);
  world.SetMark(0, 0, std::numeric_limits<std::int32_t>::max(), TMarkKind::Paint);
  EXPECT_EQ(world.cells[3][4].mark, 255);
  EXPECT_EQ(world.cells[57][57].mark, 1);
  const std::vector<TMarksSeen::TSeen> expected = {
      {3, 4, 255, TMarkKind::Paint},
      {57, 57, 1, TMarkKind::Erase},
      {0, 0, std::numeric_limits<std::int32_t>::max(), TMarkKind::Paint}};
  EXPECT_EQ(first.seen, expected);
  EXPECT_EQ(second.seen, expected);
  // Nothing else of the world moves: no step, no draw of the generator.
  EXPECT_EQ(world.stepCount, 0);
}

// The name becomes the suffix of the generated test's name, where a minus sign is not allowed;
// hence "minus_1" in words.
struct TCellCase {
  const char* name;
  std::int32_t x, y;
};

class SetMarkOutsideTheGrid : public ::testing::TestWithParam<TCellCase> {};

TEST_P(SetMarkOutsideTheGrid, IsRefusedAndChangesNothing) {
  TWorld world;
  TMarksSeen seen;
  world.Attach(seen);
  world.NewSetup(7, 0, 404, 404);  // 58 x 58 cells
  // The whole mark store is copied, not one cell, because in flat storage an index just outside
  // one column or row can fall on a valid cell of the next.
  const std::vector<std::int32_t> before(world.cells.marks.Data(),
                                         world.cells.marks.Data() + world.cells.marks.Size());
  EXPECT_THROW(world.SetMark(GetParam().x, GetParam().y, 255, TMarkKind::Paint), std::out_of_range);
  EXPECT_EQ(std::vector<std::int32_t>(world.cells.marks.Data(),
                                      world.cells.marks.Data() + world.cells.marks.Size()),
            before);
  EXPECT_TRUE(seen.seen.empty());
}

// Valid coordinates run from 0 to 57, so -1 and 58 are the nearest bad values on either side. The
// int32 extremes would overflow if an index were computed before the range check.
INSTANTIATE_TEST_SUITE_P(
    Cells, SetMarkOutsideTheGrid,
    ::testing::Values(TCellCase{"column_minus_1", -1, 0}, TCellCase{"row_minus_1", 0, -1},
                      TCellCase{"column_58", 58, 0}, TCellCase{"row_58", 0, 58},
                      TCellCase{"far_off", std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max()}),
    [](const auto& info) { return std::string(info.param.name); });

// After FreeWorld the geometry still says 58 by 58, so (0, 0) looks valid by the cell counts
// alone; the refusal has to depend on the grid itself.
TEST(SetMark, WithoutAWorldIsRefused) {
  TWorld world;
  EXPECT_THROW(world.SetMark(0, 0, 255, TMarkKind::Paint), std::out_of_range);
  world.NewSetup(7, 0, 404, 404);
  world.FreeWorld();  // the geometry stays, the grid goes
  EXPECT_THROW(world.SetMark(0, 0, 255, TMarkKind::Erase), std::out_of_range);
}

// Both the never-built and the released world are stepped. The step returns 0 before any observer
// is called, so a plot gets no point for a step that did not happen.
TEST(DoStep, WithoutAWorldDoesNothing) {
  TWorld world;
  struct Plots : TWorldObserver {
    void Observe(const TWorld&, const RunParams&, std::int32_t) override { ++count; }
    int count = 0;
  } plots;
  world.Attach(plots);
  EXPECT_EQ(world.DoStep(RunParams{}), 0);
  world.NewSetup(7, 5, 404, 404);
  world.FreeWorld();
  EXPECT_EQ(world.DoStep(RunParams{}), 0);
  EXPECT_EQ(plots.count, 0);
  EXPECT_EQ(world.stepCount, 0);
}

// Whatever the 175 agents lay during this step is not in the count it returns.
TEST(DoStep, TheFirstStepAfterSetupCountsNothing) {
  TWorld world;
  world.NewSetup(7, 175, 404, 404);
  EXPECT_EQ(world.DoStep(RunParams{}), 0);
  EXPECT_EQ(world.stepCount, 1);
}

// Signed overflow is undefined in C++, so a plain increment at 2147483647 would not do. The
// counter goes on at -2147483648, and a negative count must not stop later steps.
TEST(DoStep, TheStepCounterWrapsInsteadOfOverflowing) {
  TWorld world;
  world.NewSetup(7, 0, 404, 404);
  world.stepCount = std::numeric_limits<std::int32_t>::max();
  world.DoStep(RunParams{});
  EXPECT_EQ(world.stepCount, std::numeric_limits<std::int32_t>::min());
  world.DoStep(RunParams{});
  EXPECT_EQ(world.stepCount, std::numeric_limits<std::int32_t>::min() + 1);
}

TEST(DoStep, DiffusionRunsOnlyWhenSwitchedOn) {
  TWorld world;
  world.NewSetup(7, 0, 404, 404);
  // Written straight into the store, so no observer hears of it. With no agents in the world,
  // later changes come from the step's own pass over the marks.
  world.cells.marks.At(10, 10) = 255;
  RunParams params;
  params.diffuseOn = false;
  world.DoStep(params);
  EXPECT_EQ(world.cells[10][10].mark, 254);
  EXPECT_EQ(world.cells[11][10].mark, 1);
  params.diffuseOn = true;
  world.DoStep(params);
  // With diffusion a cell's new mark comes from its neighbours, not from its own old one: the 254
  // drops to 1 among cells holding 1, while the cell beside it rises from 1 to 29.
  EXPECT_EQ(world.cells[10][10].mark, 1);
  EXPECT_EQ(world.cells[11][10].mark, 29);
}

TEST(DoStep, RefusesRunParametersOutsideTheirRanges) {
  TWorld world;
  world.NewSetup(7, 5, 404, 404);
  // Starts from the defaults and changes a single field, so each refusal can be traced to that
  // field.
  const auto with = [](auto change) {
    RunParams p;
    change(p);
    return p;
  };
  const RunParams bad[] = {
      with([](RunParams& p) { p.angleThreshold = 181; }),
      with([](RunParams& p) { p.angleThreshold = -1; }),
      with([](RunParams& p) { p.wiggleThreshold = 1000; }),
      with([](RunParams& p) { p.markStrength = 101; }),
      with([](RunParams& p) { p.sniffThreshold = -3; }),
      with([](RunParams& p) { p.visibilityThreshold = 200; }),
      with([](RunParams& p) { p.sniffRule = static_cast<TSniffRule>(3); }),
      with([](RunParams& p) { p.sniffRule = static_cast<TSniffRule>(-1); }),
      with([](RunParams& p) { p.evaporateRate = 1.01L; }),
      with([](RunParams& p) { p.evaporateRate = -0.01L; }),
      with([](RunParams& p) { p.evaporateRate = std::numeric_limits<long double>::quiet_NaN(); }),
  };
  for (const RunParams& p : bad) EXPECT_THROW(world.DoStep(p), std::invalid_argument);
  // The counter is still 0 after all the refusals, so parameters are checked before the step is
  // counted.
  EXPECT_EQ(world.stepCount, 0);
}

TEST(Reproducibility, OneSeedGivesTheSameRunTwice) {
  // Returns the 200 step counts followed by each agent's final column and heading, so two runs are
  // compared both along the way and at the end.
  const auto run = [](std::uint32_t seed, TSniffRule rule) {
    TWorld world;
    world.seed = seed;
    world.NewSetup(7, 300, 404, 404);
    RunParams params;
    params.sniffRule = rule;
    std::vector<std::int32_t> counts;
    for (int i = 0; i < 200; ++i) counts.push_back(world.DoStep(params));
    for (const TAgent& a : world.agents) {
      counts.push_back(a.cellX);
      counts.push_back(a.heading);
    }
    return counts;
  };
  for (const TSniffRule rule : {TSniffRule::RouletteWheel, TSniffRule::HillClimbing}) {
    EXPECT_EQ(run(99, rule), run(99, rule));
    // Without this check, a world that ignored its seed would pass the equality above.
    EXPECT_NE(run(99, rule), run(100, rule));
  }
}

TEST(Reproducibility, TrailsFormAndAreCountedWithoutDiffusion) {
  TWorld world;
  world.seed = 5;
  world.NewSetup(7, 175, 404, 404);
  RunParams params;
  params.diffuseOn = false;
  std::int32_t last = 0;
  for (int i = 0; i < 100; ++i) last = world.DoStep(params);
  EXPECT_GT(last, 100);  // each agent lays 20 per step, far above the count threshold
  for (std::int32_t y = 0; y < world.cellsY; ++y) {
    // A mark of 1 is the floor as well as the starting value: 100 steps of fading must not take
    // any cell below it.
    for (std::int32_t x = 0; x < world.cellsX; ++x) ASSERT_GE(world.cells[x][y].mark, 1);
  }
}

}  // namespace
}  // namespace trelvash
