// Whole runs on threads against the plain reference world: the same counts, marks, sums and
// agents step after step, at several numbers of threads, with the run parameters, the
// mechanism and the marks changing under way (set with SetMark and written into the grid).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>

#include "model/world.h"
#include "tests/model/reference_world.h"

namespace trelvash {
namespace {

// Steps a TWorld running on several threads beside a single RefWorld started from the same seed,
// and compares the two after each step, so a difference is reported at the first step where it
// shows. A scenario fixes the field, the agents and the length of the run, and the suite pairs it
// with a thread count. One generator apart from the worlds' own draws the parameters and mark
// edits, and both worlds get the same values, so any difference comes from how the step is
// computed.
struct ThreadScenario {
  const char* name;
  std::int32_t cellSize;
  std::int32_t panelWidth;
  std::int32_t panelHeight;
  std::int32_t agentCount;
  std::int32_t steps;
};

class ThreadsAgainstReference
    : public testing::TestWithParam<std::tuple<ThreadScenario, std::int32_t>> {};

TEST_P(ThreadsAgainstReference, StepForStep) {
  const auto& [s, threads] = GetParam();
  // The seed follows the thread count, 1002 for 2 threads and 1016 for 16, so the counts run
  // different worlds.
  const std::uint32_t seed = 1000u + static_cast<std::uint32_t>(threads);
  TWorld world;
  world.SetThreads(threads);
  world.seed = seed;
  world.NewSetup(s.cellSize, s.agentCount, s.panelWidth, s.panelHeight);
  reference::RefWorld ref;
  ref.drawing = false;
  ref.NewSetup(s.cellSize, s.agentCount, s.panelWidth, s.panelHeight, seed);
  std::mt19937 rng(seed);
  RunParams params;
  for (std::int32_t step = 0; step < s.steps; ++step) {
    // Parameters drawn at steps 0, 5, 10 and so on hold for five steps. The draw is converted to
    // TExtended before the division: 37 gives 0.37, where integers would give 0.
    if (step % 5 == 0) {
      params.evaporateRate = TExtended(static_cast<std::int32_t>(rng() % 101)) / 100;
      params.diffuseOn = rng() % 4 != 0;
      params.angleThreshold = static_cast<std::int32_t>(rng() % 181);
      params.sniffRule = rng() % 2 == 0 ? TSniffRule::HillClimbing : TSniffRule::RouletteWheel;
    }
    if (rng() % 6 == 0) {
      const auto x = static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(world.cellsX));
      const auto y = static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(world.cellsY));
      const auto mark = static_cast<std::int32_t>(rng() % 3000);
      if (rng() % 2 == 0) {
        world.SetMark(x, y, mark, TMarkKind::Paint);
      } else {
        world.cells.marks.At(x, y) = mark;
      }
      ref.mark[x][y] = mark;
    }
    const std::string when = "step " + std::to_string(step);
    ASSERT_EQ(world.DoStep(params), ref.DoStep(params)) << when << " count";
    for (std::int32_t y = 0; y < world.cellsY; ++y) {
      for (std::int32_t x = 0; x < world.cellsX; ++x) {
        ASSERT_EQ(world.cells[x][y].mark, ref.mark[x][y]) << when << " cell " << x << "," << y;
      }
    }
    // Larger fields skip the sums, so the table is read only up to kNbSumsCells cells. The product
    // is taken in 64 bits so that it cannot overflow.
    if (std::int64_t{world.cellsX} * world.cellsY <= TWorld::kNbSumsCells) {
      for (std::int32_t y = 0; y < world.cellsY; ++y) {
        for (std::int32_t x = 0; x < world.cellsX; ++x) {
          const TExtended fast = world.nbSums[x][y];
          const TExtended plain = ref.nbSums[x][y];
          // An 80-bit extended value fills ten bytes and the rest is padding with no fixed
          // content, so comparing ten demands equal bits without tripping over the padding.
          ASSERT_EQ(std::memcmp(&fast, &plain, 10), 0) << when << " sum " << x << "," << y;
        }
      }
    }
    for (std::size_t i = 0; i < world.agents.size(); ++i) {
      ASSERT_EQ(world.agents[i].cellX, ref.agents[i].cellX) << when << " agent " << i;
      ASSERT_EQ(world.agents[i].cellY, ref.agents[i].cellY) << when << " agent " << i;
      ASSERT_EQ(world.agents[i].heading, ref.agents[i].heading) << when << " agent " << i;
    }
    // Equal next draws show that both generators stand at the same point. Each world gives up one
    // number here, which keeps them level for the next step.
    ASSERT_EQ(world.random.Next(), ref.random.Next()) << when;
  }
}

// clang-format off
const ThreadScenario kThreadScenarios[] = {
  // name               size  width height agents steps
  {"Default",            7,   404,  404,   175,   150},
  {"CellSizeOne",        1,   160,  121,   80,    120},
  {"ALongFieldOfRows",   1,   1100, 37,    60,    60},   // rows long enough for column sums
  {"FewRows",            2,   90,   6,     10,    120},
  {"OneRow",             1,   70,   1,     5,     120},
  {"ManyAgentsMoving",   1,   45,   37,    5000,  40},   // the moves on threads as well
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(RandomWorlds, ThreadsAgainstReference,
                         testing::Combine(testing::ValuesIn(kThreadScenarios),
                                          testing::Values(2, 3, 7, 16)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "Threads";
                         });

}  // namespace
}  // namespace trelvash
