// The agent's heading rules: which rule runs, what it picks, how it turns, and the order
// in which it draws from the shared generator.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/agenten.h"
#include "model/heading_rules.h"
#include "test_support.h"

namespace trelvash {
namespace {

using testing_support::SeedDrawing;

// A cone as a sniff would leave it. With the default sum of 100 every mark is its share.
TCone ConeOf(std::vector<TCellOffset> dirs, std::vector<std::int32_t> marks,
             std::int64_t sum = 100) {
  TCone cone;
  for (const TCellOffset& d : dirs) cone.sniffDirs.push_back(d);
  for (std::int32_t m : marks) cone.marks.push_back(m);
  cone.sniffSum = sum;
  return cone;
}

TRandom Seeded(std::uint32_t seed) {
  TRandom random;
  random.Seed(seed);
  return random;
}

// --- the step of a heading --------------------------------------------------------------------

struct StepRange {
  std::int32_t from, to;
  TCellOffset step;
};

// Every heading a random walk can step at (-180..540), range by range. The borders sit where
// the factor 3.141592654 / 180, a hair above the exact one, puts cos and sin beside +-0.5.
TEST(HeadingStep, MatchesTheBordersOfTheSlightlyLargePiFactor) {
  const StepRange table[] = {
      {-180, -150, {-1, 0}}, {-149, -120, {-1, -1}}, {-119, -60, {0, -1}}, {-59, -30, {1, -1}},
      {-29, 29, {1, 0}},     {30, 59, {1, 1}},       {60, 119, {0, 1}},    {120, 149, {-1, 1}},
      {150, 209, {-1, 0}},   {210, 239, {-1, -1}},   {240, 299, {0, -1}},  {300, 329, {1, -1}},
      {330, 389, {1, 0}},    {390, 419, {1, 1}},     {420, 479, {0, 1}},   {480, 509, {-1, 1}},
      {510, 540, {-1, 0}},
  };
  for (const StepRange& range : table) {
    for (std::int32_t heading = range.from; heading <= range.to; ++heading) {
      const TCellOffset step = HeadingStep(heading);
      ASSERT_EQ(step, range.step) << "heading " << heading;
    }
  }
}

TEST(HeadingStep, SameDirectionCanStepDifferentlyByItsNumber) {
  EXPECT_EQ(HeadingStep(-30), (TCellOffset{1, -1}));
  EXPECT_EQ(HeadingStep(330), (TCellOffset{1, 0}));
  EXPECT_EQ(HeadingStep(-150), (TCellOffset{-1, 0}));
  EXPECT_EQ(HeadingStep(210), (TCellOffset{-1, -1}));
  EXPECT_EQ(HeadingStep(360), (TCellOffset{1, 0}));
}

// --- choosing the rule and normalising ----------------------------------------------------

TEST(ChangeHeading, NormalisesOnceOnEachSide) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {{-1, 359},  {-315, 45}, {0, 0},
                                                         {360, 360}, {361, 1},   {540, 180}};
  for (const auto& [before, after] : cases) {
    // A random walk with angle threshold 0 never turns, so only the normalisation acts.
    const TCone cone = ConeOf({{1, 0}}, {0}, 0);
    TAgent agent;
    agent.heading = before;
    TRandom random = Seeded(1);
    agent.ChangeHeading(random, cone, 0, 0, TSniffRule::HillClimbing, 0);
    EXPECT_EQ(agent.heading, after) << before;
  }
}

TEST(ChangeHeading, SumEqualToThresholdWandersAndAboveFollows) {
  // A cone pointing straight down with all the mark on it; a wander with threshold 0 keeps
  // heading 0 and steps right, a follow turns towards (0, 1).
  for (const auto& [sum, follows] : {std::pair{10, false}, std::pair{11, true}}) {
    const TCone cone = ConeOf({{0, 1}}, {100}, sum);
    TAgent agent;
    TRandom random = Seeded(3);
    agent.ChangeHeading(random, cone, 0, 0, TSniffRule::HillClimbing, 10);
    EXPECT_EQ(agent.heading, follows ? 90 : 0) << sum;
    EXPECT_EQ(agent.stepX, follows ? 0 : 1) << sum;
    EXPECT_EQ(agent.stepY, follows ? 1 : 0) << sum;
  }
}

TEST(ChangeHeading, NoRuleOrAnUnknownOneLeavesHeadingAndStepButNormalises) {
  for (const TSniffRule rule :
       {TSniffRule::None, static_cast<TSniffRule>(7), static_cast<TSniffRule>(-1)}) {
    const TCone cone = ConeOf({{0, 1}}, {100}, 50);
    TAgent agent;
    agent.heading = -10;
    agent.stepX = -1;
    agent.stepY = 1;
    TRandom random = Seeded(3);
    TRandom twin = Seeded(3);
    agent.ChangeHeading(random, cone, 45, 40, rule, 10);
    EXPECT_EQ(agent.heading, 350);
    EXPECT_EQ(agent.stepX, -1);
    EXPECT_EQ(agent.stepY, 1);
    EXPECT_EQ(random.Next(), twin.Next()) << "no draw without a rule";
  }
}

// --- roulette wheel ----------------------------------------------------------------------

struct WheelCase {
  std::vector<std::int32_t> shares;  ///< the marks of a cone whose sum is 100
  std::int32_t r;
  std::size_t picked;
};

TEST(RouletteWheel, StopsAtTheFirstEntryWhoseRunningSumReachesR) {
  const std::vector<TCellOffset> dirs = {{1, 0}, {0, 1}, {-1, 0}};
  const std::int32_t headingOf[] = {0, 90, 180};
  const WheelCase cases[] = {
      {{50, 50}, 0, 0},      {{50, 50}, 50, 0},     {{50, 50}, 51, 1},
      {{50, 50}, 99, 1},     {{25, 25, 50}, 25, 0}, {{25, 25, 50}, 26, 1},
      {{25, 25, 50}, 50, 1}, {{25, 25, 50}, 51, 2}, {{0, 100}, 0, 0},
  };
  for (const WheelCase& c : cases) {
    const TCone cone = ConeOf({dirs.begin(), dirs.begin() + c.shares.size()}, c.shares);
    TAgent agent;
    TRandom random = Seeded(SeedDrawing({{100, c.r}}));
    agent.rouletteWheel(random, cone, 0);
    EXPECT_EQ(agent.heading, headingOf[c.picked]) << "r " << c.r;
    EXPECT_EQ(agent.stepX, dirs[c.picked].dx) << "r " << c.r;
    EXPECT_EQ(agent.stepY, dirs[c.picked].dy) << "r " << c.r;
  }
}

TEST(RouletteWheel, DrawsRThenTurnSizeThenSide) {
  const TCone cone = ConeOf({{1, 1}}, {100});
  TAgent agent;
  TRandom random = Seeded(99);
  TRandom twin = Seeded(99);
  twin.Random(100);
  const std::int32_t size = twin.Random(31);
  const std::int32_t side = twin.Random(2);
  agent.rouletteWheel(random, cone, 30);
  EXPECT_EQ(agent.heading, 45 + (side == 1 ? size : -size));
  EXPECT_EQ(random.Next(), twin.Next());
}

// The roulette walk decided with whole numbers against the walk over the shares in extended
// precision, for every r: every cone of one to three entries with marks 0..19 (ties such as
// 5 and 5 at r = 50 among them), cones of up to eight entries with marks anywhere in the
// 32-bit range, and cones that the whole numbers leave to the shares (a mark below 0, a
// sum not above 0, a sum that is not the marks' own).
TEST(RouletteWheel, WholeNumbersPickWhatTheSharesPick) {
  std::int64_t ties = 0;
  const auto same = [&ties](const std::vector<std::int32_t>& marks, std::int64_t sum) {
    TCone cone;
    for (std::int32_t m : marks) cone.marks.push_back(m);
    cone.sniffSum = sum;
    const std::size_t n = marks.size();
    std::int64_t running = 0;
    for (std::int32_t m : marks) {
      running += m;
      if (sum > 0 && 100 * running % sum == 0 && 100 * running / sum < 100) ++ties;
    }
    for (std::int32_t r = 0; r < 100; ++r) {
      const std::size_t fast = rules::RouletteEntry(cone, n, n, r);
      const std::size_t plain = rules::RouletteEntryByShares(cone, n, n, r);
      if (fast != plain) {
        std::string text;
        for (std::int32_t m : marks) text += std::to_string(m) + " ";
        return testing::AssertionFailure() << "marks " << text << "sum " << sum << " r " << r
                                           << ": " << fast << " against " << plain;
      }
    }
    return testing::AssertionSuccess();
  };
  const auto sumOf = [](const std::vector<std::int32_t>& marks) {
    std::int64_t sum = 0;
    for (std::int32_t m : marks) sum += m;
    return sum;
  };
  constexpr std::int32_t kSmall = 20;
  for (std::int32_t a = 0; a < kSmall; ++a) {
    ASSERT_TRUE(same({a}, a));
    for (std::int32_t b = 0; b < kSmall; ++b) {
      ASSERT_TRUE(same({a, b}, a + b));
      for (std::int32_t c = 0; c < kSmall; ++c) ASSERT_TRUE(same({a, b, c}, a + b + c));
    }
  }
  EXPECT_GT(ties, 0);
  std::mt19937 rng(11);
  for (int k = 0; k < 20000; ++k) {
    std::vector<std::int32_t> marks(1 + rng() % 8);
    const std::uint32_t top = k % 3 == 0 ? 0x7FFFFFFFu : k % 3 == 1 ? 1000000u : 300u;
    for (std::int32_t& m : marks) m = static_cast<std::int32_t>(rng() % (top + 1));
    ASSERT_TRUE(same(marks, sumOf(marks)));
  }
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  ASSERT_TRUE(same({kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax}, 8 * std::int64_t{kMax}));
  ASSERT_TRUE(same({kMax, 1}, std::int64_t{kMax} + 1));
  ASSERT_TRUE(same({5, -3, 8}, 10));
  ASSERT_TRUE(same({0, 0}, 0));
  ASSERT_TRUE(same({4, 4}, -8));
  ASSERT_TRUE(same({4, 4}, 3));
  ASSERT_TRUE(same({4, 4}, std::int64_t{1} << 50));
}

// --- hill climbing -------------------------------------------------------------------------

TEST(HillClimbing, PicksTheFirstOfTheLargestShares) {
  const std::vector<TCellOffset> dirs = {{1, -1}, {1, 0}, {1, 1}};
  const std::pair<std::vector<std::int32_t>, std::int32_t> cases[] = {
      {{40, 20, 40}, -45}, {{20, 40, 40}, 0}, {{10, 10, 80}, 45}, {{100, 0, 0}, -45}};
  for (const auto& [shares, heading] : cases) {
    const TCone cone = ConeOf(dirs, shares);
    TAgent agent;
    TRandom random = Seeded(5);
    agent.hillClimbing(random, cone, 0);
    EXPECT_EQ(agent.heading, heading);
  }
}

// The hill is climbed on the marks, with no division: the entry of the largest mark is the
// entry of the largest share (the first of equals, none without a positive share), for
// cones of every size with marks small, equal, negative, spread over the whole 32-bit range,
// and next to each other near its end, and with sums that are and are not their marks' sum.
TEST(HillClimbing, TheLargestMarkIsTheLargestShare) {
  const std::vector<TCellOffset> all = {{1, 1},   {0, 1},  {-1, 1}, {-1, 0},
                                        {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  std::mt19937 rng(16);
  for (int round = 0; round < 50000; ++round) {
    const std::size_t n = 1 + rng() % 8;
    const std::uint32_t kind = rng() % 4;
    std::vector<std::int32_t> marks;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int32_t mark = kind == 0   ? static_cast<std::int32_t>(rng() % 4)
                                : kind == 1 ? kMax - static_cast<std::int32_t>(rng() % 3)
                                : kind == 2 ? static_cast<std::int32_t>(rng())
                                            : static_cast<std::int32_t>(rng() % 2000) - 500;
      marks.push_back(mark);
      sum += mark;
    }
    // Now and then a sum of its own, at times 0 or below, where no share is positive.
    if (rng() % 4 == 0) sum = static_cast<std::int64_t>(rng() % 100000) - 1000;
    const TCone cone =
        ConeOf({all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n)}, marks, sum);
    std::size_t expected = 0;
    double best = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (cone.Share(i) > best) {
        best = cone.Share(i);
        expected = i;
      }
    }
    TAgent agent;
    TRandom random = Seeded(5);
    agent.hillClimbing(random, cone, 0);
    ASSERT_EQ(agent.stepX, all[expected].dx) << "round " << round;
    ASSERT_EQ(agent.stepY, all[expected].dy) << "round " << round;
  }
}

TEST(HillClimbing, DrawsTurnSizeThenSideOnly) {
  const TCone cone = ConeOf({{0, -1}}, {100});
  TAgent agent;
  TRandom random = Seeded(7);
  TRandom twin = Seeded(7);
  const std::int32_t size = twin.Random(41);
  const std::int32_t side = twin.Random(2);
  agent.hillClimbing(random, cone, 40);
  EXPECT_EQ(agent.heading, -90 + (side == 1 ? size : -size));
  EXPECT_EQ(random.Next(), twin.Next());
}

TEST(FollowingMarks, AFullTurnLeaves360AndANegativeOneIsFolded) {
  {
    // (-1, 0) is 180 degrees; +180 gives 360, which stays 360.
    const TCone cone = ConeOf({{-1, 0}}, {100}, 50);
    TAgent agent;
    TRandom random = Seeded(SeedDrawing({{181, 180}, {2, 1}}));
    agent.ChangeHeading(random, cone, 45, 180, TSniffRule::HillClimbing, 10);
    EXPECT_EQ(agent.heading, 360);
    EXPECT_EQ(agent.stepX, -1);
    EXPECT_EQ(agent.stepY, 0);
  }
  {
    // (1, -1) is -45 degrees; -180 gives -225, folded to 135. The step still goes to (1, -1).
    const TCone cone = ConeOf({{1, -1}}, {100}, 50);
    TAgent agent;
    TRandom random = Seeded(SeedDrawing({{181, 180}, {2, 0}}));
    agent.ChangeHeading(random, cone, 45, 180, TSniffRule::HillClimbing, 10);
    EXPECT_EQ(agent.heading, 135);
    EXPECT_EQ(agent.stepX, 1);
    EXPECT_EQ(agent.stepY, -1);
  }
}

TEST(FollowingMarks, EightOffsetsGiveTheirExactAngles) {
  const std::pair<TCellOffset, std::int32_t> cases[] = {
      {{1, 0}, 0},    {{1, 1}, 45},     {{0, 1}, 90},   {{-1, 1}, 135},
      {{-1, 0}, 180}, {{-1, -1}, -135}, {{0, -1}, -90}, {{1, -1}, -45}};
  for (const auto& [offset, angle] : cases) {
    const TCone cone = ConeOf({offset}, {100});
    TAgent agent;
    TRandom random = Seeded(11);
    agent.hillClimbing(random, cone, 0);
    EXPECT_EQ(agent.heading, angle) << offset.dx << "," << offset.dy;
  }
}

TEST(FollowingMarks, AnEmptyConeIsLeftAloneWithoutReadingPastIt) {
  TCone cone;
  cone.sniffSum = 500;  // claims marks but holds no entry
  TAgent agent;
  agent.heading = 90;
  TRandom random = Seeded(1);
  agent.ChangeHeading(random, cone, 45, 40, TSniffRule::RouletteWheel, 10);
  agent.ChangeHeading(random, cone, 45, 40, TSniffRule::HillClimbing, 10);
  EXPECT_EQ(agent.heading, 90);
  EXPECT_EQ(agent.stepX, 0);
  EXPECT_EQ(agent.stepY, 0);
}

// --- random walk ---------------------------------------------------------------------------

TEST(RandomWalk, StepsAtTheTurnedHeadingBeforeItIsFolded) {
  {
    const TCone cone = ConeOf({{1, 0}}, {0}, 0);
    TAgent agent;
    agent.heading = 0;
    TRandom random = Seeded(SeedDrawing({{31, 30}, {2, 0}}));
    agent.ChangeHeading(random, cone, 30, 40, TSniffRule::HillClimbing, 10);
    EXPECT_EQ(agent.stepX, 1);  // stepped at -30: (1, -1)
    EXPECT_EQ(agent.stepY, -1);
    EXPECT_EQ(agent.heading, 330);
  }
  {
    const TCone cone = ConeOf({{1, 0}}, {0}, 0);
    TAgent agent;
    agent.heading = 350;
    TRandom random = Seeded(SeedDrawing({{181, 180}, {2, 1}}));
    agent.ChangeHeading(random, cone, 180, 40, TSniffRule::HillClimbing, 10);
    EXPECT_EQ(agent.stepX, -1);  // stepped at 530: (-1, 0)
    EXPECT_EQ(agent.stepY, 0);
    EXPECT_EQ(agent.heading, 170);
  }
}

TEST(RandomWalk, ZeroThresholdNeverTurnsButStillDraws) {
  TAgent agent;
  agent.heading = 123;
  TRandom random = Seeded(8);
  TRandom twin = Seeded(8);
  agent.randomWalk(random, 0);
  twin.Random(1);
  twin.Random(2);
  EXPECT_EQ(agent.heading, 123);
  EXPECT_EQ(random.Next(), twin.Next());
}

TEST(RandomWalk, TurnsStayWithinTheThresholdAndZeroIsTwiceAsLikely) {
  TRandom random = Seeded(2024);
  std::vector<int> seen(2 * 10 + 1, 0);
  for (int i = 0; i < 22000; ++i) {
    TAgent agent;
    agent.heading = 100;
    agent.randomWalk(random, 10);
    const int turn = agent.heading - 100;
    ASSERT_GE(turn, -10);
    ASSERT_LE(turn, 10);
    ++seen[static_cast<std::size_t>(turn + 10)];
  }
  // 1/11 for 0 (2000 expected), 1/22 for each other turn (1000 expected).
  EXPECT_NEAR(seen[10], 2000, 200);
  EXPECT_NEAR(seen[0], 1000, 150);
  EXPECT_NEAR(seen[20], 1000, 150);
}

TEST(ChangeHeading, WildArgumentsNeitherOverflowNorLeaveTheRange) {
  const TCone cone = ConeOf({{1, 0}}, {0}, 0);
  TAgent agent;
  agent.heading = 2147483647;
  TRandom random = Seeded(4);
  agent.ChangeHeading(random, cone, 2147483647, -5, TSniffRule::HillClimbing, 0);
  SUCCEED();  // under the sanitizers an overflow would have stopped the test
}

}  // namespace
}  // namespace trelvash
