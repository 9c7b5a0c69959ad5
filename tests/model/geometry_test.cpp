// Sizing the grid from the cell size and the panel, cell places, and the toroidal wrap.
#include <gtest/gtest.h>

#include <stdexcept>

#include "model/world.h"
#include "platform/memory.h"
#include "tests/support/case_name.h"

namespace trelvash {
namespace {

// Builds worlds with NewSetup from a cell size and a panel size, then checks the resulting grid
// through three views of one field: cell handles, the marks grid and the neighbour sums. Cell
// counts are the panel divided by the cell size and rounded, with halves going to the even number,
// separately for columns and rows. Handles are indexed column first. Further tests give NewSetup
// sizes it must refuse and pass coordinates just outside the grid to WrapCoords.
struct GridCase {
  std::int32_t cellSize, halfCell, cells, firstCentre, lastCentre;
};

class GridOn404 : public testing::TestWithParam<GridCase> {};

// A centre lies at index * cellSize + halfCell. For cell size 7, halfCell is Round(3.5) = 4 and
// there are Round(57.71) = 58 cells, so the last centre is 57 * 7 + 4 = 403. Cell size 8 shows the
// tie going down: 50.5 gives 50 cells.
TEST_P(GridOn404, SizesAndCentresFollowHalfEvenRounding) {
  const GridCase c = GetParam();
  TWorld world;
  world.NewSetup(c.cellSize, 0, 404, 404);
  EXPECT_EQ(world.halfCell, c.halfCell);
  EXPECT_EQ(world.cellsX, c.cells);
  EXPECT_EQ(world.cellsY, c.cells);
  EXPECT_EQ(world.cells[0][0].PositionX(), c.firstCentre);
  EXPECT_EQ(world.cells[c.cells - 1][0].PositionX(), c.lastCentre);
  EXPECT_EQ(world.cells[c.cells - 1][0].PositionY(), c.halfCell);  // top-right cell
  EXPECT_EQ(world.cells[0][c.cells - 1].PositionY(), c.lastCentre);
  // A cell's Size is the half cell, not the full cell size.
  EXPECT_EQ(world.cells[3][5].Size(), c.halfCell);
}

INSTANTIATE_TEST_SUITE_P(EveryCellSize, GridOn404,
                         testing::Values(GridCase{1, 0, 404, 0, 403}, GridCase{2, 1, 202, 1, 403},
                                         GridCase{3, 2, 135, 2, 404}, GridCase{4, 2, 101, 2, 402},
                                         GridCase{5, 2, 81, 2, 402}, GridCase{6, 3, 67, 3, 399},
                                         GridCase{7, 4, 58, 4, 403}, GridCase{8, 4, 50, 4, 396},
                                         GridCase{9, 4, 45, 4, 400}, GridCase{10, 5, 40, 5, 395}),
                         [](const auto& info) {
                           return "CellSize" + std::to_string(info.param.cellSize);
                         });

TEST(Grid, RectangularPanelSizesColumnsAndRowsSeparately) {
  TWorld world;
  world.NewSetup(7, 0, 1010, 404);
  EXPECT_EQ(world.cellsX, 144);  // 144.29
  EXPECT_EQ(world.cellsY, 58);
}

TEST(Grid, RightAfterSetupEveryCellHoldsOne) {
  TWorld world;
  world.NewSetup(7, 10, 404, 404);
  world.cells.marks.At(3, 3) = 50;
  // The second setup has the same dimensions, so the 50 must be overwritten even though the grid
  // keeps its shape.
  world.NewSetup(7, 10, 404, 404);
  for (std::int32_t y = 0; y < world.cellsY; ++y) {
    for (std::int32_t x = 0; x < world.cellsX; ++x) {
      ASSERT_EQ(world.cells[x][y].mark, 1) << x << "," << y;
    }
  }
}

TEST(Grid, NeighbourSumsAreKeptOnlyWhereDiffusionWritesThem) {
  struct Case {
    std::int32_t cellSize, panel;
    bool kept;
  };
  // 58 x 58 and 256 x 256 cells keep them; 257 x 257 (66,049 cells) and more do not.
  for (const Case& c :
       {Case{7, 404, true}, Case{1, 256, true}, Case{1, 257, false}, Case{1, 404, false}}) {
    TWorld world;
    world.NewSetup(c.cellSize, 0, c.panel, c.panel);
    EXPECT_EQ(world.nbSums.Size(), c.kept ? world.cells.marks.Size() : 0u) << c.panel;
    world.cells.marks.At(1, 1) = 80;
    world.Diffuse(0.13L);  // writes the sums it keeps, leaves the rest alone
    // Where the sums are not kept the grid is empty, so it must not be read; there the test only
    // runs Diffuse.
    if (c.kept) {
      // The sum covers the eight neighbours without the cell itself, whose own 1 would make it 88,
      // and uses the marks from before the diffusion.
      EXPECT_EQ(world.nbSums.At(1, 2), 87.0L);  // 80 and seven 1s
    }
  }
}

TEST(Grid, CellHandlesWriteThroughToTheField) {
  TWorld world;
  world.NewSetup(7, 0, 404, 404);
  world.cells.marks.At(57, 0) = 42;
  EXPECT_EQ(world.cells.marks.At(57, 0), 42);
  // At takes column then row, while Row picks the row first; both must reach the same cell.
  EXPECT_EQ(world.cells.marks.Row(0)[57], 42);
  EXPECT_EQ(world.cells[56][0].mark, 1);
  EXPECT_EQ(world.cells[57][1].mark, 1);
}

struct BadSize {
  std::int32_t cellSize, width, height;
};

class RefusedSetup : public testing::TestWithParam<BadSize> {};

TEST_P(RefusedSetup, ThrowsBeforeTouchingTheOldWorld) {
  const BadSize c = GetParam();
  TWorld world;
  world.seed = 1;
  world.NewSetup(7, 5, 404, 404);
  world.cells.marks.At(1, 1) = 9;
  EXPECT_THROW(world.NewSetup(c.cellSize, 5, c.width, c.height), std::invalid_argument);
  EXPECT_EQ(world.cellSize, 7);
  EXPECT_EQ(world.cellsX, 58);
  EXPECT_EQ(world.cells[1][1].mark, 9);
  EXPECT_EQ(world.agents.size(), 5u);
}

// Cell sizes just outside 1 to 10, sides that are zero or negative, and sides that round to no
// cells.
INSTANTIATE_TEST_SUITE_P(Sizes, RefusedSetup,
                         testing::Values(BadSize{0, 404, 404}, BadSize{11, 404, 404},
                                         BadSize{-7, 404, 404}, BadSize{7, 0, 404},
                                         BadSize{7, 404, -1},
                                         BadSize{7, 3, 404},   // Round(3 / 7) = 0 columns
                                         BadSize{8, 404, 4}),  // Round(0.5) = 0 rows
                         [](const auto& info) {
                           return testing_support::CaseName(
                               "cell" + std::to_string(info.param.cellSize) + " " +
                               std::to_string(info.param.width) + "x" +
                               std::to_string(info.param.height));
                         });

TEST(Grid, AGridBeyondTheMachinesMemoryIsAClearError) {
  TWorld world;
  // The arguments are valid in themselves, so the failure is EOutOfMemory and not
  // invalid_argument: at cell size 1 this asks for almost 2^62 cells.
  EXPECT_THROW(world.NewSetup(1, 0, 2147483647, 2147483647), EOutOfMemory);
  EXPECT_FALSE(world.HasWorld());
}

struct WrapCase {
  std::int32_t x, y, wantX, wantY;
};

TEST(Grid, WrapCoordsBringsOneCellOutsideBackOntoTheTorus) {
  TWorld world;
  world.NewSetup(7, 0, 404, 404);  // 58 x 58
  const WrapCase cases[] = {
      {-1, -1, 57, 57}, {58, 58, 0, 0},  {0, 0, 0, 0},     {57, 57, 57, 57},
      {-1, 20, 57, 20}, {20, 58, 20, 0}, {31, 12, 31, 12},
  };
  for (const WrapCase& c : cases) {
    // WrapCoords changes its arguments in place, so it gets copies and the case stays intact for
    // the messages.
    std::int32_t x = c.x, y = c.y;
    world.WrapCoords(x, y);
    EXPECT_EQ(x, c.wantX) << c.x << "," << c.y;
    EXPECT_EQ(y, c.wantY) << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace trelvash
