// The moves of many agents on threads: the same agents, marks and generator as the moves one
// after another, over small grids where bands of two rows, bands the rows do not divide
// evenly, and bands that meet the wrap all occur, with thousands of agents on a few hundred
// cells (so that most cones hold cells that agents earlier in the list leave), every rule,
// and marks near the 32-bit maximum; and the worlds the moves on threads leave to the moves
// one by one.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "model/band_pool.h"
#include "model/world.h"
#include "tests/model/same_world.h"

namespace trelvash {
namespace {

constexpr std::int32_t kMaxMark = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kAgents = static_cast<std::int32_t>(TWorld::kThreadedAgents) + 123;

using testing_support::ExpectSameWorld;

// Two worlds alike but for their threads.
struct WorldPair {
  TWorld many;
  TWorld one;

  WorldPair(std::int32_t threads, std::int32_t cols, std::int32_t rows, std::int32_t agents,
            std::uint32_t seed) {
    many.SetThreads(threads);
    for (TWorld* world : {&many, &one}) {
      world->seed = seed;
      world->NewSetup(1, agents, cols, rows);
    }
  }
};

// Runs both worlds through `steps` moves with parameters and marks that change on the way:
// both rules and neither, narrow and wide cones, and marks painted in, some near the
// maximum so that drops saturate.
void MoveBoth(WorldPair& pair, std::int32_t steps, std::mt19937& rng, const std::string& name) {
  RunParams params;
  for (std::int32_t step = 0; step < steps; ++step) {
    const std::uint32_t rule = rng() % 5;
    params.sniffRule = rule < 2   ? TSniffRule::HillClimbing
                       : rule < 4 ? TSniffRule::RouletteWheel
                                  : TSniffRule::None;
    params.angleThreshold = static_cast<std::int32_t>(rng() % 181);
    params.wiggleThreshold = static_cast<std::int32_t>(rng() % 181);
    params.sniffThreshold = static_cast<std::int32_t>(rng() % 101);
    params.markStrength = static_cast<std::int32_t>(rng() % 101);
    for (int k = 0; k < 3; ++k) {
      const auto x = static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(pair.one.cellsX));
      const auto y = static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(pair.one.cellsY));
      const std::int32_t mark = rng() % 4 == 0 ? kMaxMark - static_cast<std::int32_t>(rng() % 200)
                                               : static_cast<std::int32_t>(rng() % 5000);
      pair.many.cells.marks.At(x, y) = mark;
      pair.one.cells.marks.At(x, y) = mark;
    }
    pair.many.MoveAgents(params);
    pair.one.MoveAgents(params);
    const std::string when = name + " step " + std::to_string(step);
    ExpectSameWorld(pair.many, pair.one, when);
    ASSERT_EQ(pair.many.random.Next(), pair.one.random.Next()) << when << ": generator";
  }
}

class BandMoves : public testing::TestWithParam<std::int32_t> {};

TEST_P(BandMoves, AsOneAfterAnotherOverSmallGrids) {
  const std::int32_t threads = GetParam();
  if (!TBandPool::kThreadsAvailable) GTEST_SKIP() << "no threads on this platform";
  std::mt19937 rng(77u + static_cast<std::uint32_t>(threads));
  // Every height at which the bands have two rows or more, up to 41; columns from one (where
  // the cells left and right of an agent are its own) to more than the agents need.
  for (std::int32_t rows = 2 * threads; rows <= 41; ++rows) {
    for (std::int32_t cols : {1, 2, 3, 5, 13, 41}) {
      const std::string name = std::to_string(cols) + " x " + std::to_string(rows);
      WorldPair pair(threads, cols, rows, kAgents, rng());
      ASSERT_EQ(pair.many.Bands(), threads) << name;
      MoveBoth(pair, 4, rng, name);
      EXPECT_TRUE(pair.many.MovedOnThreads()) << name;
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// A grid too short for bands of two rows, and a field under the agents' threshold, move one
// by one and come out the same.
TEST_P(BandMoves, WhereTheyCannotRunTheResultsAreTheSame) {
  const std::int32_t threads = GetParam();
  std::mt19937 rng(5u);
  {
    WorldPair pair(threads, 30, 2 * threads - 1, kAgents, 11u);
    MoveBoth(pair, 3, rng, "short grid");
    EXPECT_FALSE(pair.many.MovedOnThreads());
  }
  {
    WorldPair pair(threads, 30, 41, static_cast<std::int32_t>(TWorld::kThreadedAgents) - 1, 12u);
    MoveBoth(pair, 3, rng, "few agents");
    EXPECT_FALSE(pair.many.MovedOnThreads());
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, BandMoves, testing::Values(2, 3, 7, 16),
                         [](const auto& info) { return std::to_string(info.param) + "Threads"; });

// What the moves on threads leave to the moves one by one: they say it as those do, with the
// world as those leave it.
class BandMovesRefuse : public testing::Test {
 protected:
  BandMovesRefuse() : pair_(4, 50, 40, kAgents, 9u) {}
  WorldPair pair_;
};

TEST_F(BandMovesRefuse, AnAgentOutsideTheGrid) {
  std::mt19937 rng(2u);
  MoveBoth(pair_, 1, rng, "before");
  EXPECT_EQ(pair_.many.MovedOnThreads(), TBandPool::kThreadsAvailable);
  for (TWorld* world : {&pair_.many, &pair_.one}) world->agents[3000].cellY = 40;
  EXPECT_THROW(pair_.many.MoveAgents(RunParams{}), std::out_of_range);
  EXPECT_THROW(pair_.one.MoveAgents(RunParams{}), std::out_of_range);
  ExpectSameWorld(pair_.many, pair_.one, "after the refusal");
  EXPECT_EQ(pair_.many.random.Next(), pair_.one.random.Next());
}

TEST_F(BandMovesRefuse, AHeadingOutsideTheCircle) {
  for (TWorld* world : {&pair_.many, &pair_.one}) {
    world->agents[10].SetHeading(-700);
    world->agents[4000].SetHeading(1000);
  }
  std::mt19937 rng(3u);
  MoveBoth(pair_, 1, rng, "wild headings");
  EXPECT_FALSE(pair_.many.MovedOnThreads());
  // The turn that follows an entry brings a heading back into the circle.
  MoveBoth(pair_, 3, rng, "after the wild headings");
}

TEST_F(BandMovesRefuse, AgentsAddedAfterTheSetup) {
  for (TWorld* world : {&pair_.many, &pair_.one}) {
    TAgent extra;
    extra.cellX = 7;
    extra.cellY = 39;
    extra.heading = 90;
    world->agents.push_back(extra);
  }
  std::mt19937 rng(4u);
  MoveBoth(pair_, 3, rng, "an agent more");
  EXPECT_FALSE(pair_.many.MovedOnThreads());
}

TEST_F(BandMovesRefuse, ThreadsChangedBetweenSteps) {
  std::mt19937 rng(6u);
  for (const std::int32_t threads : {1, 7, 2, TWorld::kAutomaticThreads, 16}) {
    pair_.many.SetThreads(threads);
    MoveBoth(pair_, 2, rng, std::to_string(threads) + " threads");
    EXPECT_EQ(pair_.many.MovedOnThreads(), threads > 1 && TBandPool::kThreadsAvailable);
    if (testing::Test::HasFatalFailure()) return;
  }
}

// The log of the cones is kept one agent after another, with the same moves.
TEST_F(BandMovesRefuse, FollowedCones) {
  std::vector<TCone> many;
  std::vector<TCone> one;
  pair_.many.sniffLog = &many;
  pair_.one.sniffLog = &one;
  std::mt19937 rng(8u);
  MoveBoth(pair_, 2, rng, "followed");
  EXPECT_FALSE(pair_.many.MovedOnThreads());
  ASSERT_EQ(many.size(), one.size());
  for (std::size_t i = 0; i < one.size(); ++i) ASSERT_EQ(many[i].sniffSum, one[i].sniffSum) << i;
}

}  // namespace
}  // namespace trelvash
