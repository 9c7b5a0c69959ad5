// The picture of the field: cell colours and squares, the agents' discs and heading lines,
// the drawing pass that repaints only changed cells, and the observation point it is
// painted at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/world.h"
#include "picture/field_picture.h"
#include "picture/picture_png.h"
#include "platform/canvas.h"
#include "platform/random.h"
#include "platform/version.h"
#include "tests/support/case_name.h"
#include "tests/support/png_read.h"

namespace trelvash {
namespace {

// Checks painting from the single mark up to whole runs: the colour a mark gives, cells and agents
// drawn on a canvas, and a TFieldPicture that follows a TWorld as its observer. The world calls
// its observers at setup, during a step, on SetMark and at release, and the picture remembers the
// mark last drawn per cell so that it can skip unchanged ones. The tests attach the picture before
// NewSetup, so the setup's paint reaches it. Short tests read pixels and dirty rectangles, while
// the long run compares whole layers with an observer that paints at once. A new field holds mark
// 1, so kMarkOne is its background colour.
constexpr TColor kMarkOne = Rgb(3, 8, 3);

TEST(MarkColor, ShadesFromBlackThroughGreenToWhite) {
  // Red and blue are three times the mark and green eight times, each capped at 255: 31 gives 93,
  // 248, 93, while 32 would give green 256 and stops at 255. From 85 on red and blue are full too.
  // The largest mark checks that the products do not wrap.
  const std::pair<std::int32_t, TColor> cases[] = {
      {0, Rgb(0, 0, 0)},        {1, Rgb(3, 8, 3)},        {3, Rgb(9, 24, 9)},
      {10, Rgb(30, 80, 30)},    {31, Rgb(93, 248, 93)},   {32, Rgb(96, 255, 96)},
      {84, Rgb(252, 255, 252)}, {85, Rgb(255, 255, 255)}, {2147483647, Rgb(255, 255, 255)},
      {-5, Rgb(0, 0, 0)}};
  // The threshold -1 lies below mark 0, so marks from 0 up get their own shade, while -5 falls
  // under it and comes out black.
  for (const auto& [mark, colour] : cases) EXPECT_EQ(TCell::MarkColor(mark, -1), colour) << mark;
}

TEST(MarkColor, MarksAtOrBelowTheThresholdPaintAsZero) {
  EXPECT_EQ(TCell::MarkColor(3, 3), clBlack);
  // The threshold is a cut and is not subtracted: mark 4 above threshold 3 keeps its full shade, 3
  // * 4 = 12 and 8 * 4 = 32.
  EXPECT_EQ(TCell::MarkColor(4, 3), Rgb(12, 32, 12));
  EXPECT_EQ(TCell::MarkColor(1, 0), kMarkOne);
}

// The side is twice the half cell, with halves rounded to the even number. Size 3 has half 1.5,
// taken as 2, so a side of 4 that overlaps the next square by one pixel; size 5 has half 2.5, also
// taken as 2, so a side of 4 that leaves a white line. Size 1 is the exception, with a side of 1.
struct SquareCase {
  std::int32_t cellSize;
  std::int32_t side;  // painted pixels per cell edge
  bool gaps;          // white lines between squares
};

// A world with its picture attached.
struct PicturedWorld {
  PicturedWorld() { world.Attach(picture); }
  TWorld world;
  TFieldPicture picture;
};

class Squares : public testing::TestWithParam<SquareCase> {};

TEST_P(Squares, CellSquaresStartAtTheCellCornerWithSideTwiceHalfCell) {
  const SquareCase c = GetParam();
  PicturedWorld w;
  TWorld& world = w.world;
  world.NewSetup(c.cellSize, 0, 404, 404);
  // The layer as it stands when asked for: after each change it is asked for again.
  const auto layer = [&w]() -> const TCanvas& { return w.picture.CellLayer(); };
  // Cell (2, 3) starts at pixel (2 * cellSize, 3 * cellSize).
  const std::int32_t left = 2 * c.cellSize, top = 3 * c.cellSize;
  EXPECT_EQ(layer().Pixel(left, top), kMarkOne);
  EXPECT_EQ(layer().Pixel(left + c.side - 1, top + c.side - 1), kMarkOne);
  // At cell size 5 the square covers offsets 0 to 3, so the pixel at offset 4 belongs to the white
  // line.
  if (c.gaps) {
    EXPECT_EQ(layer().Pixel(left + c.cellSize - 1, top), clWhite);
    EXPECT_EQ(layer().Pixel(left, top + c.cellSize - 1), clWhite);
  }
  // Repainting one cell shows where its square ends.
  world.cells.marks.At(2, 3) = 100;
  // Mark 100 paints white, which stands out against the neighbours' kMarkOne. The repaint happens
  // because 100 differs from the drawn mark 1 left by the setup.
  w.picture.DrawCell(world, 2, 3, 0);
  EXPECT_EQ(layer().Pixel(left, top), clWhite);
  EXPECT_EQ(layer().Pixel(left + c.side - 1, top + c.side - 1), clWhite);
  EXPECT_EQ(layer().Pixel(left + c.side, top), c.gaps ? clWhite : kMarkOne);
  // With gaps the pixel just left of the square is the white line, so the neighbour's colour is
  // found two pixels away. Without gaps it is the very next pixel.
  EXPECT_EQ(layer().Pixel(left - (c.gaps ? 2 : 1), top), kMarkOne);
}

INSTANTIATE_TEST_SUITE_P(CellSizes, Squares,
                         testing::Values(SquareCase{1, 1, false}, SquareCase{2, 2, false},
                                         SquareCase{3, 4, false}, SquareCase{5, 4, true},
                                         SquareCase{7, 8, false}, SquareCase{8, 8, false},
                                         SquareCase{9, 8, true}, SquareCase{10, 10, false}),
                         [](const auto& info) {
                           return "CellSize" + std::to_string(info.param.cellSize);
                         });

TEST(CellDraw, AnUnchangedMarkIsNotRepaintedEvenUnderANewThreshold) {
  PicturedWorld w;
  w.world.NewSetup(7, 0, 404, 404);
  // Under threshold 50 mark 1 would be black, but the drawn mark is already 1, so the square keeps
  // the colour it got at setup.
  w.picture.DrawCell(w.world, 4, 4, 50);
  EXPECT_EQ(w.picture.CellLayer().Pixel(28, 28), kMarkOne);
}

TEST(CellDraw, PaintsAndRemembersTheMarkInTheDrawnMarkItIsGiven) {
  TCanvas canvas(10, 10);
  const std::int32_t mark = 40;
  // The drawn mark belongs to the caller and starts at a value other than 40, otherwise the first
  // Draw would skip the cell.
  std::int32_t drawn = 1;
  const TCell cell(mark, 4, 4, 2);
  cell.Draw(canvas, 0, drawn);
  EXPECT_EQ(drawn, 40);
  EXPECT_EQ(canvas.Pixel(2, 2), TCell::MarkColor(40, 0));
  // Blackening the canvas behind the cell's back makes a second paint visible: the drawn mark is
  // now 40, so the pixel has to stay black.
  canvas.Fill(clBlack);
  cell.Draw(canvas, 0, drawn);  // nothing changed since: no paint
  EXPECT_EQ(canvas.Pixel(2, 2), clBlack);
}

TEST(CellDraw, AtCellSizeOneEachCellIsItsOwnPixel) {
  PicturedWorld w;
  w.world.NewSetup(1, 0, 404, 404);
  w.world.cells.marks.At(100, 200) = 200;
  w.picture.DrawCell(w.world, 100, 200, 3);
  const TCanvas& layer = w.picture.CellLayer();
  EXPECT_EQ(layer.Pixel(100, 200), clWhite);
  EXPECT_EQ(layer.Pixel(101, 200), kMarkOne);
  EXPECT_EQ(layer.Pixel(100, 201), kMarkOne);
}

TEST(CellDraw, ACellOutsideTheGridOrWithoutAPictureIsIgnored) {
  PicturedWorld w;
  w.picture.DrawCell(w.world, 0, 0, 0);  // no world yet: nothing to paint on
  EXPECT_TRUE(w.picture.Empty());
  w.world.NewSetup(7, 0, 404, 404);
  // At cell size 7 a panel of 404 pixels has 58 cells a side, numbered 0 to 57, so 58 is the first
  // index outside. With the extreme values the range must be checked before an index is multiplied
  // into a pixel position, or the product would overflow.
  for (const auto& [x, y] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{58, 0}, std::pair{0, 58},
                             std::pair{INT32_MIN, INT32_MAX}}) {
    w.picture.DrawCell(w.world, x, y, 0);
  }
  EXPECT_EQ(w.picture.CellLayer().Dirty(), (TRect{0, 0, 404, 404}));  // only setup's paint
}

TEST(AgentDraw, ARedDiscWithAGreyRimAndAFourPixelGreenLine) {
  TCanvas canvas(20, 20);
  TAgent agent;
  agent.posX = 10;
  agent.posY = 10;
  // Radius 2 around (10, 10) gives a box over pixels 8 to 11, as the right and bottom edges at 12
  // are left out. That is why the rim shows at 8 on the left and at 11 on the right.
  agent.radius = 2;
  agent.heading = 90;  // line points down
  agent.Draw(canvas);
  EXPECT_EQ(canvas.Pixel(9, 9), clRed);
  EXPECT_EQ(canvas.Pixel(10, 8), clGray);
  EXPECT_EQ(canvas.Pixel(11, 9), clGray);
  EXPECT_EQ(canvas.Pixel(11, 8), clWhite);
  EXPECT_EQ(canvas.Pixel(8, 9), clGray);
  EXPECT_EQ(canvas.Pixel(8, 8), clWhite);  // corner of the box stays outside the disc
  for (int i = 0; i < 4; ++i) EXPECT_EQ(canvas.Pixel(10, 10 + i), clGreen) << i;
  EXPECT_EQ(canvas.Pixel(10, 14), clWhite);
}

TEST(AgentDraw, HeadingLinesFollowTheDrawingTable) {
  // The cases sit on the borders of the table's sectors. Straight directions span 60 degrees and
  // diagonals 30: 30 to 59 is down-right, 60 to 119 is down, 120 to 149 is down-left. Heading 360
  // draws like 0.
  const std::pair<std::int32_t, TCellOffset> cases[] = {
      {29, {1, 0}},   {30, {1, 1}},   {59, {1, 1}},   {60, {0, 1}},    {119, {0, 1}},
      {120, {-1, 1}}, {149, {-1, 1}}, {150, {-1, 0}}, {210, {-1, -1}}, {240, {0, -1}},
      {300, {1, -1}}, {330, {1, 0}},  {360, {1, 0}}};
  for (const auto& [heading, d] : cases) {
    TCanvas canvas(20, 20);
    TAgent agent;
    agent.posX = 10;
    agent.posY = 10;
    agent.radius = 2;
    agent.heading = heading;
    agent.Draw(canvas);
    // The line has four pixels counting the centre, so offset 3 is its last and offset 4 must be
    // blank. Offset 4 also lies outside the disc, which could otherwise hide a line that is too
    // long.
    EXPECT_EQ(canvas.Pixel(10 + 3 * d.dx, 10 + 3 * d.dy), clGreen) << heading;
    EXPECT_EQ(canvas.Pixel(10 + 4 * d.dx, 10 + 4 * d.dy), clWhite) << heading;
  }
}

class Pass : public testing::Test {
 protected:
  // The seed is set before NewSetup, which places the agents from it. Tests below rely on this by
  // building a second world with seed 42 and the same sizes to get the same start.
  void SetUp() override {
    world.Attach(picture);
    world.seed = 42;
    world.NewSetup(7, 3, 404, 404);
  }
  TWorld world;
  TFieldPicture picture;
};

TEST_F(Pass, WipesTheAgentLayerAndDrawsAgentsWhereTheyStandBeforeMoving) {
  // A stray red pixel in the corner shows whether the pass clears the whole agent layer before
  // drawing.
  picture.AgentLayer().SetPixel(0, 0, clRed);
  world.DoStep(RunParams{});
  EXPECT_EQ(picture.AgentLayer().Pixel(0, 0), clWhite);
  // After the step the agents have moved, but the layer shows where they were.
  TWorld again;
  // Set up alike but not stepped, this world still has its agents at the starting places, which
  // the stepped world no longer holds.
  again.seed = 42;
  again.NewSetup(7, 3, 404, 404);
  for (const TAgent& agent : again.agents) {
    EXPECT_NE(picture.AgentLayer().Pixel(agent.posX - 1, agent.posY - 1), clWhite);
  }
}

TEST_F(Pass, AMarkFallingToTheThresholdTurnsTheCellBlack) {
  world.cells.marks.At(5, 5) = 4;
  RunParams params;
  params.diffuseOn = false;
  // DrawWorld updates the marks as well as painting them, and the colour is taken from the new
  // value 3, not from the 4 written above.
  world.DrawWorld(params);  // 4 -> 3 at threshold 3
  EXPECT_EQ(world.cells[5][5].mark, 3);
  EXPECT_EQ(picture.CellLayer().Pixel(35, 35), clBlack);
  // The drawn mark keeps the real value 3 although the colour is that of zero. Later passes
  // compare marks, not colours.
  EXPECT_EQ(picture.DrawnMarks().At(5, 5), 3);
}

TEST_F(Pass, OnlyChangedCellsAreRepainted) {
  // TakeDirty hands out the dirty rectangle and clears it, so the setup's full paint does not hide
  // what the pass below touches.
  picture.CellLayer().TakeDirty();
  world.cells.marks.At(10, 20) = 90;  // counted, but diffusion is off: no evaporation
  RunParams params;
  params.diffuseOn = false;
  params.evaporateRate = 0;
  world.DrawWorld(params);
  // Cell (10, 20) starts at (70, 140) and its side is 8, with the far edges exclusive. The other
  // cells still hold 1, as drawn at setup, so they are skipped even though the pass has a higher
  // threshold.
  EXPECT_EQ(picture.CellLayer().Dirty(), (TRect{70, 140, 78, 148}));
}

TEST_F(Pass, WithoutAPictureTheMarksCountsAndAgentsAreTheSame) {
  TWorld blind;
  blind.seed = 42;
  blind.NewSetup(7, 3, 404, 404);
  EXPECT_FALSE(blind.Observed());
  for (int step = 0; step < 50; ++step) {
    ASSERT_EQ(blind.DoStep(RunParams{}), world.DoStep(RunParams{})) << step;
  }
  for (std::int32_t y = 0; y < world.cellsY; ++y) {
    for (std::int32_t x = 0; x < world.cellsX; ++x) {
      ASSERT_EQ(blind.cells[x][y].mark, world.cells[x][y].mark);
    }
  }
  for (std::size_t i = 0; i < world.agents.size(); ++i) {
    EXPECT_EQ(blind.agents[i].cellX, world.agents[i].cellX);
    EXPECT_EQ(blind.agents[i].heading, world.agents[i].heading);
  }
  // An equal next draw shows that painting took no numbers from the world's generator, which would
  // change the later course of a run.
  EXPECT_EQ(blind.random.Next(), world.random.Next());
}

TEST_F(Pass, RightAfterSetupEveryCellWasPaintedWithOne) {
  world.NewSetup(7, 3, 404, 404);
  for (std::int32_t y = 0; y < world.cellsY; ++y) {
    for (std::int32_t x = 0; x < world.cellsX; ++x) {
      ASSERT_EQ(picture.DrawnMarks().At(x, y), 1) << x << "," << y;
    }
  }
  // The last pixel belongs to cell 57, whose square starts at 399 and would reach 406, so this
  // also checks a square cut off by the panel's edge.
  EXPECT_EQ(picture.Pixel(403, 403), kMarkOne);
}

TEST_F(Pass, AnErasedMarkIsRepaintedAtOnceAndAPaintedOneAtTheNextPass) {
  // A cell holding 40, painted with 40 under the threshold 3.
  world.cells.marks.At(5, 6) = 40;
  picture.DrawCell(world, 5, 6, 3);
  // Cell (5, 6) starts at (35, 42), so (37, 44) lies two pixels inside its square.
  ASSERT_EQ(picture.CellLayer().Pixel(37, 44), TCell::MarkColor(40, 3));
  picture.CellLayer().TakeDirty();

  // Erased: repainted at once with threshold 0, only its square.
  world.SetMark(5, 6, 1, TMarkKind::Erase);
  EXPECT_EQ(picture.DrawnMarks().At(5, 6), 1);
  EXPECT_EQ(picture.CellLayer().Pixel(37, 44), kMarkOne);
  EXPECT_EQ(picture.CellLayer().TakeDirty(), (TRect{35, 42, 43, 50}));

  // Painted: the cell keeps its colour until the next drawing pass.
  world.SetMark(7, 7, 255, TMarkKind::Paint);
  EXPECT_EQ(picture.DrawnMarks().At(7, 7), 1);
  EXPECT_EQ(picture.CellLayer().Pixel(51, 51), kMarkOne);
  // The dirty rectangle was emptied after the erasing above, so an empty one here means that Paint
  // touched no pixel of the layer.
  EXPECT_TRUE(picture.CellLayer().Dirty().Empty());
  world.DrawWorld(RunParams{});
  EXPECT_EQ(picture.DrawnMarks().At(7, 7), 255);
  EXPECT_EQ(picture.CellLayer().Pixel(51, 51), clWhite);
}

TEST_F(Pass, ErasingACellLastPaintedWithItsNewMarkPaintsNothing) {
  // Mark 5, never painted: the cell shows mark 1 from the setup, and erasing it to 1 leaves
  // the square untouched.
  world.cells.marks.At(2, 2) = 5;
  picture.CellLayer().TakeDirty();
  world.SetMark(2, 2, 1, TMarkKind::Erase);
  EXPECT_EQ(picture.DrawnMarks().At(2, 2), 1);
  EXPECT_TRUE(picture.CellLayer().Dirty().Empty());
}

TEST_F(Pass, ReleasingTheWorldEmptiesThePicture) {
  world.FreeWorld();
  EXPECT_TRUE(picture.Empty());
  EXPECT_TRUE(picture.DrawnMarks().Empty());
  // An emptied picture still answers for a pixel, with white.
  EXPECT_EQ(picture.Pixel(5, 5), clWhite);
}

// Records what a second observer sees of the world and of the picture at each call.
class Recorder : public TWorldObserver {
 public:
  // The picture is held by reference, so it has to outlive the recorder.
  explicit Recorder(const TFieldPicture& picture) : picture_(picture) {}
  void FieldCreated(const TWorld& world) override {
    calls.push_back("field " + std::to_string(world.agents.size()));
  }
  void AgentsPlaced(const TWorld& world) override {
    calls.push_back("agents " + std::to_string(world.agents.size()));
  }
  void Observe(const TWorld& world, const RunParams&, std::int32_t markedCount) override {
    // The step number is the one before the step is counted: the first call records 0 and the
    // second 1.
    calls.push_back("observe " + std::to_string(world.stepCount) + " " +
                    std::to_string(markedCount));
    // The picture, attached first, has drawn the agents where they stand before moving.
    agentsDrawn = true;
    for (const TAgent& agent : world.agents) {
      if (picture_.AgentLayer().Pixel(agent.posX, agent.posY) == clWhite) agentsDrawn = false;
    }
  }
  void WorldReleased(const TWorld&) override { calls.push_back("released"); }

  std::vector<std::string> calls;
  bool agentsDrawn = false;

 private:
  const TFieldPicture& picture_;
};

TEST(Observers, AreCalledInOrderAtTheirMomentsOnly) {
  TWorld world;
  TFieldPicture picture;
  Recorder recorder(picture);
  world.Attach(picture);
  world.Attach(recorder);
  world.Attach(recorder);  // a second attachment changes nothing
  world.seed = 7;
  world.NewSetup(7, 2, 404, 404);
  const std::int32_t first = world.DoStep(RunParams{});
  const std::int32_t second = world.DoStep(RunParams{});
  EXPECT_TRUE(recorder.agentsDrawn);
  world.FreeWorld();
  world.Detach(recorder);
  world.NewSetup(7, 2, 404, 404);
  // The field is announced while there are no agents yet, hence "field 0". Single entries show
  // that the second Attach was ignored, the counts match what DoStep returned, and the setup after
  // Detach adds nothing.
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"field 0", "agents 2", "observe 0 " + std::to_string(first),
                                      "observe 1 " + std::to_string(second), "released"}));
}

// Every painting straight onto two layers, as the cells' and agents' own Draw paint them at
// each moment: what the picture's layers must show whenever they are looked at.
class EagerPicture : public TWorldObserver {
 public:
  void FieldCreated(const TWorld& world) override {
    cells.emplace(world.panelWidth, world.panelHeight);
    agents.emplace(world.panelWidth, world.panelHeight);
    // Starting from kUnpaintedMark makes a new field's marks differ from the drawn ones. With 1
    // here, Draw would skip the cells and leave the layer blank.
    drawn.Assign(world.cellsX, world.cellsY, TFieldPicture::kUnpaintedMark);
    // Setup paints with threshold 0, so mark 1 shows as kMarkOne and not as black.
    PaintCells(world, 0);
  }
  void AgentsPlaced(const TWorld& world) override {
    for (const TAgent& agent : world.agents) agent.Draw(*agents);
  }
  void Observe(const TWorld& world, const RunParams& params, std::int32_t) override {
    // Rectangle outlines with the pen and fills with the brush, so both must be white. Otherwise
    // the colours left by the last agent's Draw would stay on the layer.
    agents->Brush.Color = clWhite;
    agents->Pen.Color = clWhite;
    agents->Rectangle(0, 0, agents->Width(), agents->Height());
    PaintCells(world, params.visibilityThreshold);
    for (const TAgent& agent : world.agents) agent.Draw(*agents);
  }
  void MarkChanged(const TWorld& world, std::int32_t x, std::int32_t y, TMarkKind kind) override {
    // An erased cell is painted at once with threshold 0, whatever the run's threshold. A painted
    // mark waits for the next Observe, as in the picture under test.
    if (kind == TMarkKind::Erase) world.cells.At(x, y).Draw(*cells, 0, drawn.At(x, y));
  }

  std::optional<TCanvas> cells, agents;
  TGrid<std::int32_t> drawn;

 private:
  // Cells go row by row, left to right. Where squares share pixels the later one covers the
  // earlier, so another order would give other pixels at sizes such as 3 and 7.
  void PaintCells(const TWorld& world, std::int32_t threshold) {
    for (std::int32_t y = 0; y < world.cellsY; ++y) {
      for (std::int32_t x = 0; x < world.cellsX; ++x) {
        world.cells.At(x, y).Draw(*cells, threshold, drawn.At(x, y));
      }
    }
  }
};

// Copies the pixels out, so that they can be compared after the canvas has been painted over. The
// width is widened first to keep the product out of 32 bits.
std::vector<std::uint32_t> BitsOf(const TCanvas& canvas) {
  return {canvas.Bits(),
          canvas.Bits() + static_cast<std::size_t>(canvas.Width()) * canvas.Height()};
}

class LookedAtNowAndThen : public testing::TestWithParam<std::int32_t> {};

// The picture makes its pixels only when looked at, and then only those of the squares
// painted since: whenever that is, after one step or fifty, with marks painted and erased
// between steps and the threshold changing, its layers are those that painting everything at
// once gives. Where squares share pixels (cell sizes 3 and 7) the one painted last must show,
// however long ago its neighbour was painted.
TEST_P(LookedAtNowAndThen, ShowsWhatPaintingAtOnceShows) {
  const std::int32_t cellSize = GetParam();
  TWorld world;
  TFieldPicture picture;
  EagerPicture eager;
  world.Attach(picture);
  world.Attach(eager);
  world.seed = 99;
  world.NewSetup(cellSize, 60, 404, 404);
  // The choices come from a generator of their own, so they use up none of the world's random
  // numbers, and seeding it with the cell size makes a failing case repeatable.
  TRandom choices;
  choices.Seed(static_cast<std::uint32_t>(cellSize));
  RunParams params;
  std::int32_t untilLook = 1;
  for (int step = 0; step < 400; ++step) {
    params.visibilityThreshold = choices.Random(12);
    params.diffuseOn = choices.Random(4) != 0;
    for (std::int32_t k = choices.Random(6); k > 0; --k) {
      const std::int32_t x = choices.Random(world.cellsX);
      const std::int32_t y = choices.Random(world.cellsY);
      const bool erase = choices.Random(2) == 0;
      world.SetMark(x, y, erase ? 1 : 255, erase ? TMarkKind::Erase : TMarkKind::Paint);
    }
    world.DoStep(params);
    // The first look comes after one step, and later ones 1 to 50 steps apart. Steps between looks
    // leave the picture's layers unread, so its pending paint piles up.
    if (--untilLook > 0) continue;
    untilLook = 1 + choices.Random(50);
    ASSERT_EQ(BitsOf(picture.CellLayer()), BitsOf(*eager.cells)) << "cell layer, step " << step;
    ASSERT_EQ(BitsOf(picture.AgentLayer()), BitsOf(*eager.agents)) << "agent layer, step " << step;
    // Only the first range has an end given, so this relies on both grids having cellsX * cellsY
    // entries, which FieldCreated ensures for the eager one.
    ASSERT_TRUE(std::equal(picture.DrawnMarks().Data(),
                           picture.DrawnMarks().Data() + picture.DrawnMarks().Size(),
                           eager.drawn.Data()))
        << "drawn marks, step " << step;
  }
}

// The end of the range is exclusive, so the sizes run from 1 to 10.
INSTANTIATE_TEST_SUITE_P(CellSizes, LookedAtNowAndThen, testing::Range(1, 11),
                         [](const auto& info) { return "CellSize" + std::to_string(info.param); });

// What the picture is made from is the whole of it: a picture given another's paint state
// shows the other's pixels, whatever it showed before.
TEST(PaintState, PutBackMakesThePixelsOfThePictureItCameFrom) {
  // Size 1 has single-pixel cells, while at 3 and 7 the squares overlap and the order of painting
  // has to survive the restore too.
  for (const std::int32_t cellSize : {1, 3, 7}) {
    TWorld world;
    TFieldPicture picture;
    world.Attach(picture);
    world.seed = 5;
    world.NewSetup(cellSize, 30, 404, 404);
    for (int step = 0; step < 40; ++step) world.DoStep(RunParams{});
    // The state is kept as a value of its own, so the forty steps that follow do not alter it.
    const TFieldPicture::TPaintState saved = picture.PaintState();
    const std::vector<std::uint32_t> cells = BitsOf(picture.CellLayer());
    const std::vector<std::uint32_t> agents = BitsOf(picture.AgentLayer());
    for (int step = 0; step < 40; ++step) world.DoStep(RunParams{});
    picture.CellLayer().Fill(clRed);  // whatever the layers hold is made anew
    // The saved state is assigned through the reference that RestorePaintState returns. The layers
    // then have to lose both the later steps and the red fill.
    picture.RestorePaintState() = saved;
    EXPECT_EQ(BitsOf(picture.CellLayer()), cells) << cellSize;
    EXPECT_EQ(BitsOf(picture.AgentLayer()), agents) << cellSize;
  }
}

TEST(Observers, AFailedAgentCountLeavesThePictureOfTheField) {
  TWorld world;
  TFieldPicture picture;
  world.Attach(picture);
  // The agent count may be a callable. It is asked after the field has been created and painted,
  // so when it throws the picture stays and the agents are empty.
  EXPECT_THROW(world.NewSetup(
                   7, []() -> std::int32_t { throw std::runtime_error("no count"); }, 404, 404),
               std::runtime_error);
  ASSERT_FALSE(picture.Empty());
  EXPECT_EQ(picture.Pixel(4, 4), kMarkOne);
  EXPECT_TRUE(world.agents.empty());
}

TEST(PicturePng, IsThePictureAsShownWithWhatItShowsInItsText) {
  TWorld world;
  TFieldPicture picture;
  world.Attach(picture);
  world.seed = 4242;
  world.NewSetup(7, 12, 404, 404);
  RunParams params;
  params.sniffRule = TSniffRule::RouletteWheel;
  params.evaporateRate = 0.05L;
  params.diffuseOn = false;
  for (int i = 0; i < 30; ++i) world.DoStep(params);
  TPictureFacts facts = TPictureFacts::Of(world, "a-test");
  // The run parameters are put in by hand, so that the text tells of the ones this run used.
  facts.params = params;
  std::ostringstream out;
  WritePicturePng(out, picture, facts);
  const auto png = testing_support::ReadPng(out.str());
  ASSERT_EQ(png.error, "");
  ASSERT_EQ(png.width, 404u);
  ASSERT_EQ(png.height, 404u);
  // Sampling every third pixel keeps the test short. As 3 and 7 share no factor, the samples still
  // fall on all positions within a cell.
  for (std::uint32_t y = 0; y < 404; y += 3) {
    for (std::uint32_t x = 0; x < 404; x += 3) {
      ASSERT_EQ(png.At(x, y),
                picture.Pixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)))
          << x << "," << y;
    }
  }
  // The order of the entries counts as well as their content. The angle, wiggle, mark strength,
  // sniff and visibility values are the defaults of RunParams, as the test sets just the other
  // three.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Software", "a-test " + std::string(kVersion)},
      {"Seed", "4242"},
      {"Step count", "30"},
      {"Cell size", "7"},
      {"Agents", "12"},
      {"Angle threshold", "45"},
      {"Wiggle threshold", "40"},
      {"Mark strength", "20"},
      {"Sniff threshold", "10"},
      {"Visibility threshold", "3"},
      {"Evaporate rate", "0.05"},
      {"Sniff rule", "roulette"},
      {"Diffuse", "off"}};
  EXPECT_EQ(png.text, want);
}

TEST(PicturePng, UnknownFactsAreLeftOutAndAnEmptyPictureIsRefused) {
  TPictureFacts facts;
  facts.program = "p";
  facts.stepCount = 3;
  const std::vector<TPngText> text = PictureText(facts);
  // Two entries remain, the program's and the step count, since the other facts were not set.
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[1].key, "Step count");
  std::ostringstream out;
  EXPECT_THROW(WritePicturePng(out, TFieldPicture{}, facts), std::invalid_argument);
  // The refusal has to come before the first byte goes out, so a caller is not left with part of a
  // PNG.
  EXPECT_TRUE(out.str().empty());
}

}  // namespace
}  // namespace trelvash
