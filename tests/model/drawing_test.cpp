// The picture: cell colours and squares, the agents' discs and heading lines, and the
// drawing pass that repaints only changed cells.
#include <gtest/gtest.h>

#include "model/world.h"

namespace trelvash {
namespace {

// The colour of a mark of 1 at a threshold below it. A freshly set up world shows it on its cells,
// so the tests below read it as "not repainted".
constexpr TColor kMarkOne = Rgb(3, 8, 3);

// Red and blue are 3 times the mark and green 8 times, each capped at 255: 31 gives 93, 248, 93,
// while at 32 green would be 256 and stops at 255. From 85 on all three are full. The largest
// 32-bit mark must reach white without its product overflowing. The threshold of -1 lets 0
// through, so its black comes from the shade itself.
TEST(MarkColor, ShadesFromBlackThroughGreenToWhite) {
  const std::pair<std::int32_t, TColor> cases[] = {
      {0, Rgb(0, 0, 0)},       {1, Rgb(3, 8, 3)},          {3, Rgb(9, 24, 9)},
      {10, Rgb(30, 80, 30)},   {31, Rgb(93, 248, 93)},     {32, Rgb(96, 255, 96)},
      {84, Rgb(252, 255, 252)}, {85, Rgb(255, 255, 255)},  {2147483647, Rgb(255, 255, 255)},
      {-5, Rgb(0, 0, 0)}};
  for (const auto& [mark, colour] : cases) EXPECT_EQ(TCell::MarkColor(mark, -1), colour) << mark;
}

// Above the threshold the shade follows the whole mark, not its excess: 4 at threshold 3 paints
// 12, 32, 12.
TEST(MarkColor, MarksAtOrBelowTheThresholdPaintAsZero) {
  EXPECT_EQ(TCell::MarkColor(3, 3), clBlack);
  EXPECT_EQ(TCell::MarkColor(4, 3), Rgb(12, 32, 12));
  EXPECT_EQ(TCell::MarkColor(1, 0), kMarkOne);
}

// The sides are twice half the cell size, with halves rounded to even: 3 gives 1.5, then 2, so 4
// pixels, while 5 gives 2.5, then 2, so 4 as well. A side may thus exceed the cell and overlap its
// neighbour, or fall short and leave a gap. Size 1 would come to 0 and paints one pixel.
struct SquareCase {
  std::int32_t cellSize;
  std::int32_t side;     // painted pixels per cell edge
  bool gaps;             // white lines between squares
};

class Squares : public testing::TestWithParam<SquareCase> {};

TEST_P(Squares, CellSquaresStartAtTheCellCornerWithSideTwiceHalfCell) {
  const SquareCase c = GetParam();
  TWorld world;
  world.NewSetup(c.cellSize, 0, 404, 404);
  const TCanvas& layer = *world.cellLayer;
  // Cell (2, 3) starts at pixel (2 * cellSize, 3 * cellSize).
  const std::int32_t left = 2 * c.cellSize, top = 3 * c.cellSize;
  EXPECT_EQ(layer.Pixel(left, top), kMarkOne);
  EXPECT_EQ(layer.Pixel(left + c.side - 1, top + c.side - 1), kMarkOne);
  if (c.gaps) {
    EXPECT_EQ(layer.Pixel(left + c.cellSize - 1, top), clWhite);
    EXPECT_EQ(layer.Pixel(left, top + c.cellSize - 1), clWhite);
  }
  // Repainting one cell shows where its square ends.
  world.cells[2][3].mark = 100;
  world.cells[2][3].Draw(*world.cellLayer, 0);
  EXPECT_EQ(layer.Pixel(left, top), clWhite);
  // For an overlapping square this pixel lies in the next cell; it is white because this cell was
  // painted last.
  EXPECT_EQ(layer.Pixel(left + c.side - 1, top + c.side - 1), clWhite);
  EXPECT_EQ(layer.Pixel(left + c.side, top), c.gaps ? clWhite : kMarkOne);
  // With gaps, the pixel just left of the square is the white line, so the neighbour's colour is
  // looked for one further: at size 5 the square starts at 10, 9 is the gap and 8 is painted.
  EXPECT_EQ(layer.Pixel(left - (c.gaps ? 2 : 1), top), kMarkOne);
}

INSTANTIATE_TEST_SUITE_P(CellSizes, Squares,
                         testing::Values(SquareCase{1, 1, false}, SquareCase{2, 2, false},
                                         SquareCase{3, 4, false}, SquareCase{5, 4, true},
                                         SquareCase{7, 8, false}, SquareCase{8, 8, false},
                                         SquareCase{9, 8, true}, SquareCase{10, 10, false}));

// A threshold of 50 would turn a mark of 1 black, but the mark has not changed since it was
// painted, so Draw leaves the pixel alone.
TEST(CellDraw, AnUnchangedMarkIsNotRepaintedEvenUnderANewThreshold) {
  TWorld world;
  world.NewSetup(7, 0, 404, 404);
  world.cells[4][4].Draw(*world.cellLayer, 50);
  EXPECT_EQ(world.cellLayer->Pixel(28, 28), kMarkOne);
}

TEST(CellDraw, AtCellSizeOneEachCellIsItsOwnPixel) {
  TWorld world;
  world.NewSetup(1, 0, 404, 404);
  world.cells[100][200].mark = 200;
  world.cells[100][200].Draw(*world.cellLayer, 3);
  EXPECT_EQ(world.cellLayer->Pixel(100, 200), clWhite);
  EXPECT_EQ(world.cellLayer->Pixel(101, 200), kMarkOne);
  EXPECT_EQ(world.cellLayer->Pixel(100, 201), kMarkOne);
}

TEST(AgentDraw, ARedDiscWithAGreyRimAndAFourPixelGreenLine) {
  TCanvas canvas(20, 20);
  TAgent agent;
  agent.posX = 10;
  agent.posY = 10;
  agent.radius = 2;
  agent.heading = 90;  // line points down
  agent.Draw(canvas);
  EXPECT_EQ(canvas.Pixel(9, 9), clRed);
  EXPECT_EQ(canvas.Pixel(10, 8), clGray);
  EXPECT_EQ(canvas.Pixel(11, 9), clGray);
  EXPECT_EQ(canvas.Pixel(11, 8), clWhite);
  EXPECT_EQ(canvas.Pixel(8, 9), clGray);
  EXPECT_EQ(canvas.Pixel(8, 8), clWhite);  // corner of the box stays outside the disc
  // The line starts at the centre and lies over the red of the disc, so it has to be drawn after
  // it. It covers rows 10 to 13.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(canvas.Pixel(10, 10 + i), clGreen) << i;
  EXPECT_EQ(canvas.Pixel(10, 14), clWhite);
}

TEST(AgentDraw, HeadingLinesFollowTheDrawingTable) {
  const std::pair<std::int32_t, TCellOffset> cases[] = {
      {29, {1, 0}},   {30, {1, 1}},    {59, {1, 1}},    {60, {0, 1}},  {119, {0, 1}},
      {120, {-1, 1}}, {149, {-1, 1}},  {150, {-1, 0}},  {210, {-1, -1}}, {240, {0, -1}},
      {300, {1, -1}}, {330, {1, 0}},   {360, {1, 0}}};
  for (const auto& [heading, d] : cases) {
    TCanvas canvas(20, 20);
    TAgent agent;
    agent.posX = 10;
    agent.posY = 10;
    agent.radius = 2;
    agent.heading = heading;
    agent.Draw(canvas);
    // The line's four pixels are 0 to 3 steps from the centre, so the third step is still green
    // and the fourth is blank.
    EXPECT_EQ(canvas.Pixel(10 + 3 * d.dx, 10 + 3 * d.dy), clGreen) << heading;
    EXPECT_EQ(canvas.Pixel(10 + 4 * d.dx, 10 + 4 * d.dy), clWhite) << heading;
  }
}

class Pass : public testing::Test {
 protected:
  void SetUp() override {
    // The seed is set before NewSetup, so that another world prepared in the same way starts with
    // the same agents; the tests below compare against such twins.
    world.seed = 42;
    world.NewSetup(7, 3, 404, 404);
  }
  TWorld world;
};

TEST_F(Pass, WipesTheAgentLayerAndDrawsAgentsWhereTheyStandBeforeMoving) {
  world.agentLayer->SetPixel(0, 0, clRed);
  world.DoStep(RunParams{});
  EXPECT_EQ(world.agentLayer->Pixel(0, 0), clWhite);
  // After the step the agents have moved, but the layer shows where they were.
  TWorld again;
  again.seed = 42;
  again.NewSetup(7, 3, 404, 404);
  for (const TAgent& agent : again.agents) {
    // One pixel up and left of the centre lies inside the disc, so it is painted whatever the
    // heading.
    EXPECT_NE(world.agentLayer->Pixel(agent.posX - 1, agent.posY - 1), clWhite);
  }
}

TEST_F(Pass, AMarkFallingToTheThresholdTurnsTheCellBlack) {
  world.cells[5][5].mark = 4;
  RunParams params;
  // Diffusion would mix in the neighbours' marks; without it only evaporation acts on the 4.
  params.diffuseOn = false;
  world.DrawWorld(params);  // 4 -> 3 at threshold 3
  EXPECT_EQ(world.cells[5][5].mark, 3);
  EXPECT_EQ(world.cellLayer->Pixel(35, 35), clBlack);
}

TEST_F(Pass, WithoutDrawingTheMarksAndCountsAreTheSame) {
  TWorld blind;
  blind.seed = 42;
  blind.drawing = false;
  blind.NewSetup(7, 3, 404, 404);
  EXPECT_FALSE(blind.cellLayer.has_value());
  for (int step = 0; step < 50; ++step) {
    ASSERT_EQ(blind.DoStep(RunParams{}), world.DoStep(RunParams{})) << step;
  }
  for (std::int32_t y = 0; y < world.cellsY; ++y) {
    for (std::int32_t x = 0; x < world.cellsX; ++x) {
      ASSERT_EQ(blind.cells[x][y].mark, world.cells[x][y].mark);
    }
  }
}

TEST_F(Pass, TheCountIsHandedOnBeforeTheAgentsAreDrawn) {
  // Starts false and is set only inside the callback, so the test also fails if the count is never
  // handed on.
  bool agentLayerWiped = false;
  world.plotMarked = [&](std::int32_t) {
    agentLayerWiped = true;
    for (const TAgent& agent : world.agents) {
      // The heading line starts at the agent's centre, so an agent already drawn would show here.
      if (world.agentLayer->Pixel(agent.posX, agent.posY) != clWhite) agentLayerWiped = false;
    }
  };
  world.DoStep(RunParams{});
  EXPECT_TRUE(agentLayerWiped);
}

}  // namespace
}  // namespace trelvash
