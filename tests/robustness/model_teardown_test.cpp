// The world is released whole: after setup, many steps, a new setup and the release, the heap
// is back where it was before the first setup, and LeakSanitizer finds nothing. Steps keep
// the heap as the first step left it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "model/world.h"
#include "picture/field_picture.h"
#include "platform/convert.h"
#include "platform/memory.h"
#include "tests/robustness/heap_probe.h"

namespace trelvash {
namespace {

using robustness::kHeapSlackBytes;
using robustness::LeaksReported;
using robustness::LiveHeapBytes;

/// The heap has come back to `before` (within the sanitizers' slack).
::testing::AssertionResult HeapBackTo(std::size_t before) {
  const std::size_t now = LiveHeapBytes();
  const std::size_t moved = now > before ? now - before : before - now;
  if (moved <= kHeapSlackBytes) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "heap " << now << " bytes, " << before << " before (" << moved << " apart)";
}

constexpr std::int32_t kPanel = 404;

struct TeardownCase {
  const char* name;
  std::int32_t cellSize;
  std::int32_t agents;
  bool drawing;
  bool diffuseOn;
  std::int32_t steps;
};

void PrintTo(const TeardownCase& c, std::ostream* os) {
  *os << c.name;
}

class WorldTeardown : public ::testing::TestWithParam<TeardownCase> {
 protected:
  RunParams Params() const {
    RunParams params;
    params.diffuseOn = GetParam().diffuseOn;
    // A strong mark and no evaporation let marks pile up, so the counts and the chart feed
    // see large values too.
    params.markStrength = 100;
    params.evaporateRate = 0;
    return params;
  }
};

// One life of a world: setup, steps, a new setup over it, steps, release.
void Cycle(const TeardownCase& c, const RunParams& params) {
  auto world = std::make_unique<TWorld>();
  auto picture = std::make_unique<TFieldPicture>();
  if (c.drawing) world->Attach(*picture);
  world->seed = 12345;
  struct Plot : TWorldObserver {
    void Observe(const TWorld&, const RunParams&, std::int32_t count) override { plotted += count; }
    std::int64_t plotted = 0;
  } plot;
  world->Attach(plot);
  world->NewSetup(c.cellSize, c.agents, kPanel, kPanel);
  for (std::int32_t i = 0; i < c.steps; ++i) world->DoStep(params);
  // A new setup over a world that was not released first.
  world->NewSetup(c.cellSize, c.agents, kPanel, kPanel);
  for (std::int32_t i = 0; i < c.steps; ++i) world->DoStep(params);
  world->FreeWorld();
  EXPECT_FALSE(world->HasWorld());
  EXPECT_EQ(world->agents.capacity(), 0u);
  EXPECT_EQ(world->nbSums.Size(), 0u);
  EXPECT_TRUE(picture->Empty());
  EXPECT_TRUE(picture->DrawnMarks().Empty());
  // A release without a world is harmless.
  world->FreeWorld();
  EXPECT_EQ(world->DoStep(params), 0);
}

TEST_P(WorldTeardown, ReleasesEverythingItTook) {
  // The first life may leave what the run-time sets up once on first use; every later one
  // must give back all it took.
  Cycle(GetParam(), Params());
  const std::size_t before = LiveHeapBytes();
  Cycle(GetParam(), Params());
  EXPECT_TRUE(HeapBackTo(before));
  EXPECT_FALSE(LeaksReported());
}

TEST_P(WorldTeardown, StepsKeepTheHeapAsTheFirstStepLeftIt) {
  const TeardownCase& c = GetParam();
  TWorld world;
  TFieldPicture picture;
  if (c.drawing) world.Attach(picture);
  world.seed = 777;
  world.NewSetup(c.cellSize, c.agents, kPanel, kPanel);
  world.DoStep(Params());
  const std::size_t afterFirstStep = LiveHeapBytes();
  for (std::int32_t i = 1; i < c.steps; ++i) world.DoStep(Params());
  EXPECT_TRUE(HeapBackTo(afterFirstStep));
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, WorldTeardown,
    ::testing::Values(TeardownCase{"Default", 7, 175, true, true, 300},
                      TeardownCase{"DefaultNoDiffusion", 7, 175, true, false, 300},
                      TeardownCase{"CellSize1", 1, 500, true, true, 20},
                      TeardownCase{"CellSize10Crowded", 10, 5000, true, false, 100},
                      TeardownCase{"NoAgents", 7, 0, true, true, 50},
                      TeardownCase{"NegativeAgents", 3, -5, false, true, 50},
                      TeardownCase{"Headless", 2, 2000, false, true, 50}),
    [](const ::testing::TestParamInfo<TeardownCase>& info) { return info.param.name; });

// The failures a setup can meet leave a world that can still be released whole.
// The failures a setup can meet leave a world that can still be released whole.
void AgentCountThatIsNoNumber() {
  TWorld world;
  world.NewSetup(7, 175, kPanel, kPanel);
  for (int i = 0; i < 20; ++i) world.DoStep(RunParams{});
  world.FreeWorld();
  // What the window does when the agent field holds no integer: the grid is built, the
  // conversion fails, no agents.
  EXPECT_THROW(world.NewSetup(
                   7, [] { return StrToInt("x"); }, kPanel, kPanel),
               EConvertError);
  EXPECT_TRUE(world.HasWorld());
  EXPECT_TRUE(world.agents.empty());
  for (int i = 0; i < 20; ++i) world.DoStep(RunParams{});
  world.FreeWorld();
}

void RefusedSetups() {
  TWorld world;
  world.NewSetup(7, 175, kPanel, kPanel);
  world.DoStep(RunParams{});
  EXPECT_THROW(world.NewSetup(0, 175, kPanel, kPanel), std::invalid_argument);
  EXPECT_THROW(world.NewSetup(11, 175, kPanel, kPanel), std::invalid_argument);
  // More agents than the machine has memory for are refused before any is made.
  EXPECT_THROW(world.NewSetup(7, 2147483647, kPanel, kPanel), EOutOfMemory);
  world.FreeWorld();
  EXPECT_THROW(world.NewSetup(7, 175, 0, kPanel), std::invalid_argument);
  EXPECT_FALSE(world.HasWorld());
  world.FreeWorld();
}

TEST(WorldTeardownAfterFailure, AgentCountThatIsNoNumber) {
  AgentCountThatIsNoNumber();
  const std::size_t before = LiveHeapBytes();
  AgentCountThatIsNoNumber();
  EXPECT_TRUE(HeapBackTo(before));
  EXPECT_FALSE(LeaksReported());
}

TEST(WorldTeardownAfterFailure, RefusedSetupsLeaveNothingBehind) {
  RefusedSetups();
  const std::size_t before = LiveHeapBytes();
  RefusedSetups();
  EXPECT_TRUE(HeapBackTo(before));
  EXPECT_FALSE(LeaksReported());
}

}  // namespace
}  // namespace trelvash
