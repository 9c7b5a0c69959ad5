// Marks at the ends of their range: the batch runner's --mark takes any value up to
// 2147483647, and with no evaporation the agents' deposits pile up without end. Steps on
// such a field must stay defined (the sanitizer build checks every overflow), keep every
// mark within 1..2147483647 and every agent inside the grid.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "model/world.h"

namespace trelvash {
namespace {

// Fills a grid with marks at or near the largest 32-bit value, runs 40 steps on it and checks the
// count returned, the marks and the agents after each one. A table row picks the pattern, the cell
// size and the step parameters. The order matters: the seed is set first, NewSetup then builds the
// grid, and MarkOf's values overwrite its marks before the first DoStep.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

enum class TPattern { AllMax, Checkerboard, Stripe, Single };

struct TExtremeCase {
  const char* name;
  TPattern pattern;
  std::int32_t cellSize;
  bool diffuseOn;
  // A whole percentage, 0 to 100 in the table; the test turns it into a fraction, so 13 becomes
  // 0.13.
  int evaporatePercent;
  TSniffRule sniffRule;
};

void PrintTo(const TExtremeCase& c, std::ostream* os) {
  *os << c.name;
}

// Gives the starting mark of one cell, within 1..kMax for the grids used here. In Stripe the rows
// between the full ones hold 1073741823 + x, so from x = 1 on, two neighbours in a row already add
// up to more than 2147483647.
std::int32_t MarkOf(TPattern pattern, std::int32_t x, std::int32_t y) {
  switch (pattern) {
    case TPattern::AllMax:
      return kMax;
    // Cells that share an edge differ by the widest step the range allows, 1 against kMax.
    case TPattern::Checkerboard:
      return (x + y) % 2 == 0 ? kMax : 1;
    case TPattern::Stripe:
      return y % 3 == 0 ? kMax : kMax / 2 + x;
    case TPattern::Single:
      return x == 3 && y == 3 ? kMax : 1;
  }
  // Every enumerator returns inside the switch; this gives the function a value on the path after
  // it.
  return 1;
}

class ExtremeMarks : public ::testing::TestWithParam<TExtremeCase> {};

TEST_P(ExtremeMarks, StepsKeepMarksInRangeAndAgentsOnTheGrid) {
  const TExtremeCase& c = GetParam();
  TWorld world;
  world.seed = 4242;
  // Setup gives the cells marks of its own, so the pattern has to be written after this call.
  world.NewSetup(c.cellSize, 300, 404, 404);
  for (std::int32_t y = 0; y < world.cellsY; ++y) {
    for (std::int32_t x = 0; x < world.cellsX; ++x)
      world.cells.marks.At(x, y) = MarkOf(c.pattern, x, y);
  }
  RunParams params;
  params.diffuseOn = c.diffuseOn;
  // The cast comes before the division: in integers, 13 / 100 would be 0.
  params.evaporateRate = static_cast<long double>(c.evaporatePercent) / 100;
  // A cell that starts at kMax has no room for a deposit of 100, so plain 32-bit addition would
  // overflow there.
  params.markStrength = 100;
  params.sniffThreshold = 0;
  params.sniffRule = c.sniffRule;
  for (int step = 0; step < 40; ++step) {
    const std::int32_t marked = world.DoStep(params);
    ASSERT_GE(marked, 0);
    ASSERT_LE(marked, world.cellsX * world.cellsY);
    for (std::int32_t y = 0; y < world.cellsY; ++y) {
      for (std::int32_t x = 0; x < world.cellsX; ++x) {
        const std::int32_t mark = world.cells.marks.At(x, y);
        // The 32-bit type already bounds the mark from above, so only the lower end is tested; a
        // sum that wrapped to a negative number fails here. The assertion ends the case at the
        // first bad cell instead of reporting thousands.
        ASSERT_GE(mark, 1) << "cell " << x << "," << y << " after step " << step;
      }
    }
    for (const TAgent& agent : world.agents) {
      ASSERT_TRUE(agent.cellX >= 0 && agent.cellX < world.cellsX && agent.cellY >= 0 &&
                  agent.cellY < world.cellsY)
          << "agent at " << agent.cellX << "," << agent.cellY << " after step " << step;
      // The upper bound is inclusive: 360 passes as well as 0.
      ASSERT_TRUE(agent.heading >= 0 && agent.heading <= 360) << agent.heading;
    }
  }
}

// AllMax pairs diffusion on and off with evaporation of both 0 and 100 percent; the other patterns
// vary the cell size and the sniff rule as well. Row names become test names, so they must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Fields, ExtremeMarks,
    ::testing::Values(TExtremeCase{"AllMaxDiffusedNoEvaporation", TPattern::AllMax, 7, true, 0,
                                   TSniffRule::HillClimbing},
                      TExtremeCase{"AllMaxDiffusedFullEvaporation", TPattern::AllMax, 7, true, 100,
                                   TSniffRule::RouletteWheel},
                      TExtremeCase{"AllMaxEvaporatedInDrawing", TPattern::AllMax, 7, false, 0,
                                   TSniffRule::RouletteWheel},
                      TExtremeCase{"AllMaxEvaporatedHardest", TPattern::AllMax, 10, false, 100,
                                   TSniffRule::HillClimbing},
                      TExtremeCase{"CheckerboardDiffused", TPattern::Checkerboard, 4, true, 13,
                                   TSniffRule::RouletteWheel},
                      TExtremeCase{"CheckerboardNoDiffusion", TPattern::Checkerboard, 4, false, 0,
                                   TSniffRule::HillClimbing},
                      TExtremeCase{"StripeDiffusedCellSize1", TPattern::Stripe, 1, true, 0,
                                   TSniffRule::HillClimbing},
                      TExtremeCase{"StripeNoDiffusionCellSize2", TPattern::Stripe, 2, false, 50,
                                   TSniffRule::RouletteWheel},
                      TExtremeCase{"SingleMaxDiffused", TPattern::Single, 7, true, 5,
                                   TSniffRule::RouletteWheel},
                      TExtremeCase{"SingleMaxNoDiffusion", TPattern::Single, 7, false, 0,
                                   TSniffRule::HillClimbing}),
    [](const ::testing::TestParamInfo<TExtremeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace trelvash
