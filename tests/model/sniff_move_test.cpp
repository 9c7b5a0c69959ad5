// The sensing cone, the shares it records, and how agents deposit and move over the torus.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "model/world.h"
#include "test_support.h"

namespace trelvash {
namespace {

using Cone = std::vector<TCellOffset>;

// A 58 x 58 world with no agent of its own; tests put agents where they need them.
class Field : public testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts with the same seed and all
  // marks at 1.
  void SetUp() override {
    world.seed = 1;
    world.NewSetup(7, 0, 404, 404);
  }

  // Sets only the cell and heading and checks nothing, so a test can also place an agent outside
  // the grid. The other fields keep their defaults.
  TAgent& AddAgent(std::int32_t x, std::int32_t y, std::int32_t heading) {
    TAgent agent;
    agent.cellX = x;
    agent.cellY = y;
    agent.heading = heading;
    world.agents.push_back(agent);
    return world.agents.back();
  }

  // Clears the agents first so that the new one has index 0. Cell (10, 10) lies well inside the
  // grid, so no wrapping is involved.
  Cone ConeOf(std::int32_t heading, std::int32_t threshold) {
    world.agents.clear();
    AddAgent(10, 10, heading);
    const TCone a = world.Sniff(0, threshold);
    return Cone(a.sniffDirs.begin(), a.sniffDirs.end());
  }

  TWorld world;
};

struct ConeCase {
  std::int32_t heading, threshold;
  Cone cone;
};

// An edge is the heading plus or minus the threshold, less 22.5, rounded with halves to even.
// Heading 22 gives -0.5, folded to 359.5 and rounded to 360, the last sector, (1, 0); heading 23
// gives 0.5, rounded to 0, the first sector, (1, 1). The edges 90.5 and 270.5 must likewise round
// down to 90 and 270, or their cones would gain or lose a cell.
TEST_F(Field, ConeRunsClockwiseBetweenTheRoundedEdges) {
  const ConeCase cases[] = {
      {22, 0, {{1, 0}}},
      {23, 0, {{1, 1}}},
      {67, 0, {{1, 1}}},
      {68, 0, {{0, 1}}},
      {0, 45, {{1, -1}, {1, 0}, {1, 1}}},
      {90, 45, {{1, 1}, {0, 1}, {-1, 1}}},
      {180, 45, {{-1, 1}, {-1, 0}, {-1, -1}}},
      {270, 45, {{-1, -1}, {0, -1}, {1, -1}}},
      {68, 45, {{1, 1}, {0, 1}}},                     // edges 0.5 and 90.5
      {338, 45, {{0, -1}, {1, -1}, {1, 0}, {1, 1}}},  // edges 270.5 and 0.5
      {360, 45, {{1, -1}, {1, 0}, {1, 1}}},           // as heading 0
      {0, 180, {{-1, 0}}},                            // both edges behind the agent
      {90, 180, {{0, -1}}},
      {24, 180, {{-1, -1}}},
  };
  for (const ConeCase& c : cases) {
    EXPECT_EQ(ConeOf(c.heading, c.threshold), c.cone)
        << "heading " << c.heading << " threshold " << c.threshold;
  }
}

// The gap behind the agent is 360 less twice the threshold, so 44 down to 2 degrees, less than a
// sector. If both edges fall in one sector the cone is that sector alone; if they fall in adjacent
// ones it runs all the way round. No size between can occur.
TEST_F(Field, ThresholdsFrom158To179GiveAllEightOrOne) {
  for (std::int32_t threshold = 158; threshold <= 179; ++threshold) {
    for (std::int32_t heading = 0; heading <= 360; ++heading) {
      const std::size_t size = ConeOf(heading, threshold).size();
      ASSERT_TRUE(size == 8 || size == 1) << heading << "/" << threshold << ": " << size;
    }
  }
}

TEST_F(Field, EveryConeHoldsOneToEightDistinctNeighbours) {
  for (std::int32_t threshold = 0; threshold <= 180; threshold += 3) {
    for (std::int32_t heading = 0; heading <= 360; heading += 7) {
      const Cone cone = ConeOf(heading, threshold);
      ASSERT_GE(cone.size(), 1u);
      ASSERT_LE(cone.size(), 8u);
      for (std::size_t i = 0; i < cone.size(); ++i) {
        // A neighbour listed twice would be counted twice in the sum and get two shares.
        for (std::size_t j = i + 1; j < cone.size(); ++j) ASSERT_NE(cone[i], cone[j]);
      }
    }
  }
}

TEST_F(Field, SharesArePercentagesOfTheConeSum) {
  AddAgent(10, 10, 0);
  // At heading 0 the cone runs upper right, right, lower right, which is the order of the shares
  // below. The marks 1, 1 and 2 give values that a double holds exactly, so plain equality is
  // right.
  world.cells.marks.At(11, 9) = 1;
  world.cells.marks.At(11, 10) = 1;
  world.cells.marks.At(11, 11) = 2;
  const TCone a = world.Sniff(0, 45);
  EXPECT_EQ(a.sniffSum, 4);
  ASSERT_EQ(a.sniffShares().size(), 3u);
  EXPECT_EQ(a.sniffShares()[0], 25.0);
  EXPECT_EQ(a.sniffShares()[1], 25.0);
  EXPECT_EQ(a.sniffShares()[2], 50.0);
}

TEST_F(Field, ThirdsAreFormedInExtendedPrecisionThenNarrowed) {
  AddAgent(10, 10, 0);
  world.cells.marks.At(11, 9) = 1;
  world.cells.marks.At(11, 10) = 1;
  world.cells.marks.At(11, 11) = 1;
  // The division comes before the multiplication and the narrowing comes last; the same steps in
  // double could differ in the last bit.
  EXPECT_EQ(world.Sniff(0, 45).Share(0), static_cast<double>(1.0L / 3.0L * 100.0L));
}

TEST_F(Field, AConeWithoutMarksHasAllSharesZero) {
  AddAgent(10, 10, 0);
  // Zero is written directly into the grid, since the marks start at 1. The shares must then be 0
  // and not the NaN of 0 / 0.
  for (std::int32_t y = 9; y <= 11; ++y) world.cells.marks.At(11, y) = 0;
  const TCone a = world.Sniff(0, 45);
  EXPECT_EQ(a.sniffSum, 0);
  ASSERT_EQ(a.sniffShares().size(), 3u);
  for (double share : a.sniffShares()) EXPECT_EQ(share, 0.0);
}

TEST_F(Field, EightMaximalMarksAddUpExactly) {
  AddAgent(10, 10, 5);
  for (std::int32_t dy = -1; dy <= 1; ++dy) {
    for (std::int32_t dx = -1; dx <= 1; ++dx) {
      world.cells.marks.At(10 + dx, 10 + dy) = std::numeric_limits<std::int32_t>::max();
    }
  }
  // edges 184.5 and 140.5: sectors 5 round to 4, all eight
  const TCone a = world.Sniff(0, 158);
  ASSERT_EQ(a.sniffDirs.size(), 8u);
  // The sum is 17179869176, about eight times what a 32-bit integer holds, so it has to be added
  // in 64 bits.
  EXPECT_EQ(a.sniffSum, 8LL * std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(a.Share(0), 12.5);
}

TEST_F(Field, TheConeWrapsRoundTheTorus) {
  AddAgent(0, 57, 180);              // left edge, bottom row, facing left
  world.cells.marks.At(57, 56) = 5;  // upper left over the left edge
  world.cells.marks.At(57, 0) = 7;   // lower left over both edges
  const TCone a = world.Sniff(0, 45);
  // The 1 is the untouched cell (57, 57), straight left over the edge. The cone is read clockwise,
  // so the lower left comes first for an agent facing left.
  EXPECT_EQ(a.sniffSum, 7 + 1 + 5);
  EXPECT_EQ(std::vector<std::int32_t>(a.marks.begin(), a.marks.end()),
            (std::vector<std::int32_t>{7, 1, 5}));  // lower left, left, upper left
}

TEST_F(Field, SniffRefusesAnAgentThatIsNotThere) {
  EXPECT_THROW(world.Sniff(0, 45), std::out_of_range);
  // Column 58 is the first one past the grid. The index 0 is now valid, so this refusal comes from
  // the agent's position, and MoveAgents below must refuse it as well.
  AddAgent(58, 3, 0);  // outside the grid
  EXPECT_THROW(world.Sniff(0, 45), std::out_of_range);
  EXPECT_THROW(world.Sniff(-1, 45), std::out_of_range);
  EXPECT_THROW(world.MoveAgents(RunParams{}), std::out_of_range);
}

// Each neighbour is read where it lies, on grids of several widths set up one after the
// other in one world, at every cell of the field and every heading.
TEST(Sniffing, ReadsTheNeighboursOfEveryCellOnGridsOfSeveralWidths) {
  TWorld world;
  world.seed = 1;
  for (const auto& [cols, rows] : {std::pair{9, 7}, std::pair{13, 7}, std::pair{3, 4}}) {
    // With cell size 1 the panel size is the grid size, so any width can be asked for directly.
    world.NewSetup(1, 0, cols, rows);
    for (std::int32_t y = 0; y < rows; ++y) {
      // Gives every cell its own value, as the rows stay far below 1000; a neighbour read from the
      // wrong row or column then shows in the mark.
      for (std::int32_t x = 0; x < cols; ++x) world.cells.marks.At(x, y) = 1000 * x + y;
    }
    // The setup with no agents has emptied the list, so the one agent is created anew for each
    // grid.
    world.agents.resize(1);
    for (std::int32_t y = 0; y < rows; ++y) {
      for (std::int32_t x = 0; x < cols; ++x) {
        for (std::int32_t heading = 0; heading <= 360; heading += 15) {
          world.agents[0].cellX = x;
          world.agents[0].cellY = y;
          world.agents[0].heading = heading;
          const TCone cone = world.Sniff(0, 70);
          ASSERT_EQ(cone.marks.size(), cone.sniffDirs.size());
          std::int64_t sum = 0;
          for (std::size_t i = 0; i < cone.marks.size(); ++i) {
            // The grid size is added before the remainder because an offset of -1 from column 0
            // would otherwise give -1.
            const std::int32_t nx = (x + cone.sniffDirs[i].dx + cols) % cols;
            const std::int32_t ny = (y + cone.sniffDirs[i].dy + rows) % rows;
            ASSERT_EQ(cone.marks[i], 1000 * nx + ny)
                << cols << " x " << rows << " at " << x << "," << y << " heading " << heading;
            sum += cone.marks[i];
          }
          ASSERT_EQ(cone.sniffSum, sum);
        }
      }
    }
  }
}

// --- moving ----------------------------------------------------------------------------------

TEST_F(Field, AgentsDepositOnTheCellTheyLeaveAndStepOverTheEdge) {
  // The cone's sum of 1 is not above the threshold of 100, so the agent wanders, and a turn limit
  // of 0 keeps heading 45 and the step (1, 1). Both coordinates go from 57 to 58 and wrap to 0,
  // the old cell rises to 1 + 20 = 21, and the new centre lies at 0 * 7 + 4.
  AddAgent(57, 57, 45);  // bottom-right corner, heading down right
  RunParams params;
  params.sniffThreshold = 100;  // wander
  params.angleThreshold = 0;    // and never turn
  params.markStrength = 20;
  world.MoveAgents(params);
  const TAgent& a = world.agents[0];
  EXPECT_EQ(world.cells[57][57].mark, 21);
  EXPECT_EQ(a.cellX, 0);
  EXPECT_EQ(a.cellY, 0);
  EXPECT_EQ(a.posX, 4);
  EXPECT_EQ(a.posY, 4);
}

// The deposits add up rather than replace each other: 1 + 7 + 7 = 15.
TEST_F(Field, TwoAgentsLeavingOneCellBothDeposit) {
  AddAgent(5, 5, 0);
  AddAgent(5, 5, 90);
  RunParams params;
  params.sniffThreshold = 100;
  params.angleThreshold = 0;
  params.markStrength = 7;
  world.MoveAgents(params);
  EXPECT_EQ(world.cells[5][5].mark, 15);
}

TEST_F(Field, ALaterAgentSeesTheDepositOfAnEarlierOneInTheSameStep) {
  // Agent 0 leaves (6, 5) to the right; agent 1 at (5, 5) facing right with a one-cell cone
  // then smells that deposit: 1 + 90 = 91 above the sniff threshold.
  AddAgent(6, 5, 0);
  AddAgent(5, 5, 0);
  RunParams params;
  params.sniffThreshold = 50;
  params.angleThreshold = 0;
  params.wiggleThreshold = 0;
  params.markStrength = 90;
  std::vector<TCone> sniffs;
  // The world writes through this pointer during the move, so the vector has to outlive the call.
  // It receives one cone per agent, in the order of the agents.
  world.sniffLog = &sniffs;
  world.MoveAgents(params);
  ASSERT_EQ(sniffs.size(), 2u);
  EXPECT_EQ(sniffs[1].sniffSum, 91);
  EXPECT_EQ(sniffs[0].sniffSum, 1);
}

// MoveAgents alone neither evaporates nor diffuses, so each mark must still be exactly 1 after 20
// moves.
TEST_F(Field, ZeroStrengthMovesWithoutMarking) {
  AddAgent(5, 5, 0);
  RunParams params;
  params.markStrength = 0;
  for (int i = 0; i < 20; ++i) world.MoveAgents(params);
  for (std::int32_t y = 0; y < world.cellsY; ++y) {
    for (std::int32_t x = 0; x < world.cellsX; ++x) ASSERT_EQ(world.cells[x][y].mark, 1);
  }
}

TEST_F(Field, DepositsSaturateAtTheLargestMark) {
  AddAgent(5, 5, 0);
  // Only 3 below the limit, so a deposit of 100 would overflow if it were simply added.
  world.cells.marks.At(5, 5) = std::numeric_limits<std::int32_t>::max() - 3;
  RunParams params;
  params.markStrength = 100;
  world.MoveAgents(params);
  EXPECT_EQ(world.cells[5][5].mark, std::numeric_limits<std::int32_t>::max());
}

TEST_F(Field, WithoutAgentsMovingChangesNothing) {
  // A copy of the generator; if the next values agree, the move has used up no draw.
  TRandom before = world.random;
  world.MoveAgents(RunParams{});
  EXPECT_EQ(world.random.Next(), before.Next());
}

}  // namespace
}  // namespace trelvash
