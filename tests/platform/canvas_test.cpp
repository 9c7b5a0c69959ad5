// The pixel canvas: exact pixel rules of Rectangle, Ellipse and LineTo, clipping, the dirty
// rectangle, and degenerate sizes.
#include "platform/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/case_name.h"

namespace trelvash {
namespace {

// The int32 limits serve as box corners that strain coordinate arithmetic: a box from kMin to kMax
// is 2^32 - 1 wide, which does not fit in an int32, and adding 1 to kMax or negating kMin
// overflows.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Has to be constexpr, because Letter uses it as a case label.
constexpr TColor kBlue = Rgb(0, 0, 255);

// One letter per colour, so that a picture can be written down row by row.
char Letter(TColor c) {
  // Any colour outside the six named ones becomes '?', so a blended or wrong colour fails a
  // picture comparison instead of passing for a known one. Case matters here: 'G' is the gray of
  // the disc's rim and 'g' the green of the heading line.
  switch (c) {
    case clWhite:
      return '.';
    case clRed:
      return 'R';
    case kBlue:
      return 'B';
    case clGray:
      return 'G';
    case clGreen:
      return 'g';
    case clBlack:
      return 'k';
    default:
      return '?';
  }
}

// Reads the canvas back through Pixel into one string per row, so a single pixel is addressed as
// picture[y][x], row first. A canvas of width 0 gives Height() empty strings.
std::vector<std::string> Picture(const TCanvas& canvas) {
  std::vector<std::string> rows;
  for (std::int32_t y = 0; y < canvas.Height(); ++y) {
    std::string row;
    for (std::int32_t x = 0; x < canvas.Width(); ++x) row += Letter(canvas.Pixel(x, y));
    rows.push_back(row);
  }
  return rows;
}

// Builds the same shape that Picture returns, all white. Both sizes must be zero or more, since
// the cast to size_t would turn -1 into a huge length.
std::vector<std::string> Blank(std::int32_t width, std::int32_t height) {
  return std::vector<std::string>(static_cast<std::size_t>(height),
                                  std::string(static_cast<std::size_t>(width), '.'));
}

// A canvas with a red pen and a blue brush, so that outline and fill can be told apart.
class CanvasTest : public ::testing::Test {
 protected:
  // The default arguments let googletest create the fixture without parameters. A new fixture
  // object is built for each test, so each one starts on a fresh white 8 x 7 canvas and may change
  // the pen and brush freely.
  explicit CanvasTest(std::int32_t width = 8, std::int32_t height = 7) : canvas_(width, height) {
    canvas_.Pen.Color = clRed;
    canvas_.Brush.Color = kBlue;
  }
  TCanvas canvas_;
};

TEST(TCanvasNew, IsWhiteAndClean) {
  TCanvas canvas(5, 3);
  EXPECT_EQ(canvas.Width(), 5);
  EXPECT_EQ(canvas.Height(), 3);
  EXPECT_EQ(Picture(canvas), Blank(5, 3));
  // Walks all 5 * 3 = 15 pixels of the raw buffer as one run, which also requires that rows follow
  // each other without padding.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(canvas.Bits()[i], 0xFFFFFFFFu) << i;
  // The initial white does not count as drawing, so a new canvas has nothing to report as changed.
  EXPECT_TRUE(canvas.Dirty().Empty());
  EXPECT_EQ(canvas.Pen.Width, 1);
}

TEST(TCanvasNew, BitsAreRowMajorOpaqueRgb) {
  TCanvas canvas(4, 3);
  canvas.SetPixel(2, 1, Rgb(0x12, 0x34, 0x56));
  // Pixel (x, y) sits at index y * width + x, here 1 * 4 + 2 = 6. The value is an opaque 0xFF on
  // top, followed by red 0x12, green 0x34 and blue 0x56.
  EXPECT_EQ(canvas.Bits()[1 * 4 + 2], 0xFF123456u);
  EXPECT_EQ(canvas.Pixel(2, 1), Rgb(0x12, 0x34, 0x56));
  // Index 9 is pixel (1, 2), the one that would be hit if x and y were swapped; it has to stay
  // white.
  EXPECT_EQ(canvas.Bits()[2 * 4 + 1], 0xFFFFFFFFu);
}

// --- Rectangle --------------------------------------------------------------------------------

TEST_F(CanvasTest, RectangleOutlinesWithPenAndFillsWithBrush) {
  // X2 and Y2 are exclusive, so the last painted column is 5 and the last row is 4. The one-pixel
  // pen ring lies inside the box and leaves 3 x 2 pixels for the brush.
  canvas_.Rectangle(1, 1, 6, 5);  // 5 x 4 pixels
  EXPECT_EQ(Picture(canvas_), (std::vector<std::string>{
                                  "........",
                                  ".RRRRR..",
                                  ".RBBBR..",
                                  ".RBBBR..",
                                  ".RRRRR..",
                                  "........",
                                  "........",
                              }));
}

TEST_F(CanvasTest, RectangleWithPenAndBrushAlikeCoversExactlyItsBox) {
  // How a cell paints itself: one colour for both, the square X1 <= x < X2, Y1 <= y < Y2.
  canvas_.Pen.Color = clGreen;
  canvas_.Brush.Color = clGreen;
  canvas_.Rectangle(2, 1, 6, 5);
  EXPECT_EQ(Picture(canvas_), (std::vector<std::string>{
                                  "........",
                                  "..gggg..",
                                  "..gggg..",
                                  "..gggg..",
                                  "..gggg..",
                                  "........",
                                  "........",
                              }));
}

// One Rectangle call and the picture it must leave. The corners are passed on exactly as written,
// so a case may hold reversed or extreme ones.
struct BoxCase {
  const char* name;
  std::int32_t x1, y1, x2, y2;
  std::vector<std::string> picture;  // on a 6 x 4 canvas
};

// googletest finds this overload through the parameter's namespace and uses it in failure
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const BoxCase& c, std::ostream* os) {
  *os << c.name;
}

// One suite with three instantiations below: small boxes, empty boxes and clipped boxes. They
// share the single test body, so a new case needs only a row in a table.
class RectangleBoxes : public ::testing::TestWithParam<BoxCase> {};

TEST_P(RectangleBoxes, Picture) {
  const BoxCase& c = GetParam();
  TCanvas canvas(6, 4);
  canvas.Pen.Color = clRed;
  canvas.Brush.Color = kBlue;
  canvas.Rectangle(c.x1, c.y1, c.x2, c.y2);
  EXPECT_EQ(Picture(canvas), c.picture);
}

// A box with a side of one or two pixels is all outline, because the ring uses up both edges. At
// three by three the first brush pixel appears, in the middle.
INSTANTIATE_TEST_SUITE_P(
    Small, RectangleBoxes,
    ::testing::Values(
        BoxCase{"single pixel", 2, 1, 3, 2, {"......", "..R...", "......", "......"}},
        BoxCase{"two by two", 2, 1, 4, 3, {"......", "..RR..", "..RR..", "......"}},
        BoxCase{"one wide", 1, 0, 2, 4, {".R....", ".R....", ".R....", ".R...."}},
        BoxCase{"one high", 0, 2, 6, 3, {"......", "......", "RRRRRR", "......"}},
        BoxCase{"three by three", 0, 0, 3, 3, {"RRR...", "RBR...", "RRR...", "......"}},
        BoxCase{"whole canvas", 0, 0, 6, 4, {"RRRRRR", "RBBBBR", "RBBBBR", "RRRRRR"}}),
    testing_support::ByCase());

// A box is empty as soon as X2 <= X1 or Y2 <= Y1, and reversed corners are not swapped: (4, 0, 1,
// 3) would otherwise paint a 3 x 3 square. For the reversed extremes the difference X2 - X1 does
// not even fit in an int32.
INSTANTIATE_TEST_SUITE_P(Empty, RectangleBoxes,
                         ::testing::Values(BoxCase{"zero width", 2, 1, 2, 3, Blank(6, 4)},
                                           BoxCase{"zero height", 1, 2, 4, 2, Blank(6, 4)},
                                           BoxCase{"reversed x", 4, 0, 1, 3, Blank(6, 4)},
                                           BoxCase{"reversed y", 0, 3, 3, 0, Blank(6, 4)},
                                           BoxCase{"reversed both", 5, 3, 1, 1, Blank(6, 4)},
                                           BoxCase{"extremes reversed", kMax, kMax, kMin, kMin,
                                                   Blank(6, 4)}),
                         testing_support::ByCase());

// Clipping must not move the outline: the ring belongs to the whole box, and only its visible part
// is painted. For (-5, -5, 3, 3) the left and top edges lie off the canvas, so pixel (0, 0) is
// brush, while column 2 and row 2 are pen. A box two pixels high, as in "wider than canvas", stays
// all pen although both its ends are cut off.
INSTANTIATE_TEST_SUITE_P(
    Clipped, RectangleBoxes,
    ::testing::Values(
        BoxCase{"over top left", -5, -5, 3, 3, {"BBR...", "BBR...", "RRR...", "......"}},
        BoxCase{"over bottom right", 4, 2, 100, 100, {"......", "......", "....RR", "....RB"}},
        BoxCase{"over left edge", -1, 0, 2, 3, {"RR....", "BR....", "RR....", "......"}},
        BoxCase{"wider than canvas", -1, 1, 7, 3, {"......", "RRRRRR", "RRRRRR", "......"}},
        BoxCase{"covers all", -1, -1, 7, 5, {"BBBBBB", "BBBBBB", "BBBBBB", "BBBBBB"}},
        BoxCase{"int32 extremes", kMin, kMin, kMax, kMax, {"BBBBBB", "BBBBBB", "BBBBBB", "BBBBBB"}},
        BoxCase{"from int32 min", kMin, kMin, 2, 2, {"BR....", "RR....", "......", "......"}},
        BoxCase{"to int32 max", 4, 2, kMax, kMax, {"......", "......", "....RR", "....RB"}},
        BoxCase{"int32 min row", kMin, 1, 1, 2, {"......", "R.....", "......", "......"}},
        BoxCase{"left of canvas", -10, 0, 0, 4, Blank(6, 4)},
        BoxCase{"above canvas", 0, -10, 6, 0, Blank(6, 4)},
        BoxCase{"right of canvas", 6, 0, 10, 4, Blank(6, 4)},
        BoxCase{"below canvas", 0, 4, 6, 10, Blank(6, 4)},
        BoxCase{"far right", kMax - 1, 0, kMax, 4, Blank(6, 4)},
        BoxCase{"far left", kMin, kMin, kMin + 1, kMin + 1, Blank(6, 4)}),
    testing_support::ByCase());

TEST(TCanvasPen, WidthBelowOneDrawsAsOne) {
  // Zero, a negative width and the lowest int32 must all act as one pixel; kMin is included
  // because its negation has no int32 value.
  for (const std::int32_t width : {0, -1, kMin}) {
    TCanvas canvas(6, 4);
    canvas.Pen.Color = clRed;
    canvas.Brush.Color = kBlue;
    canvas.Pen.Width = width;
    canvas.Rectangle(0, 0, 4, 4);
    EXPECT_EQ(Picture(canvas), (std::vector<std::string>{"RRRR..", "RBBR..", "RBBR..", "RRRR.."}))
        << "width " << width;
    // The line is drawn over the rectangle's top edge on the same canvas. Row 0 turns green from x
    // = 0 to 5, and row 1 must keep its old colours, which shows that the line is just one pixel
    // thick.
    canvas.MoveTo(0, 0);
    canvas.Pen.Color = clGreen;
    canvas.LineTo(6, 0);
    EXPECT_EQ(Picture(canvas)[0], "gggggg") << "width " << width;
    EXPECT_EQ(Picture(canvas)[1], "RBBR..") << "width " << width;
  }
}

TEST_F(CanvasTest, WidePenStaysInsideTheBox) {
  canvas_.Pen.Width = 2;
  // The box covers columns 1 to 6 and rows 0 to 5. A pen centred on the edge would spill into
  // column 0 or row 6, which the loop below would catch.
  canvas_.Rectangle(1, 0, 7, 6);
  const auto picture = Picture(canvas_);
  for (std::int32_t y = 0; y < 7; ++y) {
    for (std::int32_t x = 0; x < 8; ++x) {
      const bool inBox = x >= 1 && x < 7 && y >= 0 && y < 6;
      const char c = picture[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      // The exact thickness of the ring is left open here: inside the box either colour passes,
      // and the checks after the loop pin down only the outermost rows and one middle pixel.
      if (inBox) {
        EXPECT_TRUE(c == 'R' || c == 'B') << x << "," << y;
      } else {
        EXPECT_EQ(c, '.') << x << "," << y;
      }
    }
  }
  EXPECT_EQ(picture[0], ".RRRRRR.");  // the outermost ring is always pen
  EXPECT_EQ(picture[5], ".RRRRRR.");
  // This is column 4 of row 3. A ring two pixels thick in this 6 x 6 box leaves columns 3 and 4 of
  // rows 2 and 3 to the brush, so the sample lies well inside.
  EXPECT_EQ(picture[3][4], 'B');  // and a wide pen still leaves the middle to the brush
}

// --- Ellipse ----------------------------------------------------------------------------------

TEST_F(CanvasTest, AgentDiscIsTwelvePixelsWithGreyRimAndRedInside) {
  // An agent at (4, 3) with radius 2: Ellipse(posX - 2, posY - 2, posX + 2, posY + 2).
  canvas_.Pen.Color = clGray;
  canvas_.Brush.Color = clRed;
  // The 4 x 4 box loses its four corners, which leaves 8 rim and 4 inner pixels. Since the right
  // and bottom edges are exclusive, the disc spans x = 2 to 5: two pixels to the left of the
  // centre column 4 but only one to the right.
  canvas_.Ellipse(2, 1, 6, 5);
  EXPECT_EQ(Picture(canvas_), (std::vector<std::string>{
                                  "........",
                                  "...GG...",
                                  "..GRRG..",
                                  "..GRRG..",
                                  "...GG...",
                                  "........",
                                  "........",
                              }));
}

TEST(TCanvasAgent, WholeAgentFigure) {
  // The figure of one agent heading right at (5, 4): the disc, then a green line of four
  // pixels from its centre, drawn over the disc.
  TCanvas canvas(11, 9);
  canvas.Pen.Width = 1;
  canvas.Pen.Color = clGray;
  canvas.Brush.Color = clRed;
  canvas.Ellipse(3, 2, 7, 6);
  // Pen colour applies to what is drawn from now on; the gray rim already on the canvas keeps its
  // colour.
  canvas.Pen.Color = clGreen;
  canvas.MoveTo(5, 4);
  // The line paints x = 5 to 8 on row 4, replacing one inner pixel and the right rim pixel at x =
  // 6. Drawing the disc after the line would hide that part of it, so the order is part of the
  // figure.
  canvas.LineTo(9, 4);
  EXPECT_EQ(Picture(canvas), (std::vector<std::string>{
                                 "...........",
                                 "...........",
                                 "....GG.....",
                                 "...GRRG....",
                                 "...GRgggg..",
                                 "....GG.....",
                                 "...........",
                                 "...........",
                                 "...........",
                             }));
}

TEST_F(CanvasTest, EllipseInTinyBoxes) {
  // The three boxes do not overlap, so one picture can check them all. With a side of one or two
  // pixels nothing is cut at the corners: the result is the full box in pen colour.
  canvas_.Ellipse(1, 1, 2, 2);  // one pixel: all rim
  canvas_.Ellipse(3, 1, 5, 3);  // two by two: all rim
  canvas_.Ellipse(6, 0, 7, 4);  // one wide: a rim column
  EXPECT_EQ(Picture(canvas_), (std::vector<std::string>{
                                  "......R.",
                                  ".R.RR.R.",
                                  "...RR.R.",
                                  "......R.",
                                  "........",
                                  "........",
                                  "........",
                              }));
}

TEST_F(CanvasTest, EllipseInEmptyBoxDrawsNothing) {
  // An ellipse follows the same rule for empty boxes as a rectangle: zero width, zero height and
  // reversed corners paint nothing, and they must not mark anything dirty either.
  canvas_.Ellipse(2, 2, 2, 5);
  canvas_.Ellipse(2, 2, 5, 2);
  canvas_.Ellipse(5, 5, 1, 1);
  canvas_.Ellipse(kMax, kMax, kMin, kMin);
  EXPECT_EQ(Picture(canvas_), Blank(8, 7));
  EXPECT_TRUE(canvas_.Dirty().Empty());
}

TEST(TCanvasEllipse, IsInscribedAndSymmetric) {
  // A larger ellipse: inside its box, touching the middle of each side, corners left white,
  // and mirror-symmetric about both axes of the box.
  TCanvas canvas(14, 10);
  canvas.Pen.Color = clRed;
  canvas.Brush.Color = kBlue;
  canvas.Ellipse(1, 1, 13, 9);  // 12 x 8
  const auto p = Picture(canvas);
  for (std::int32_t y = 0; y < 10; ++y) {
    for (std::int32_t x = 0; x < 14; ++x) {
      const char c = p[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      if (x < 1 || x >= 13 || y < 1 || y >= 9) {
        EXPECT_EQ(c, '.') << x << "," << y;
        continue;
      }
      // The box holds columns 1 to 12 and rows 1 to 8, so the mirror partners add up to 13 in x
      // and to 9 in y: column 1 pairs with 12, row 1 with 8.
      EXPECT_EQ(c, p[static_cast<std::size_t>(y)][static_cast<std::size_t>(13 - x)])
          << x << "," << y;
      EXPECT_EQ(c, p[static_cast<std::size_t>(9 - y)][static_cast<std::size_t>(x)])
          << x << "," << y;
    }
  }
  // Both sides of the box are even, so each has two middle pixels: columns 6 and 7, rows 4 and 5.
  // One of them is sampled per side, followed by a centre pixel and two opposite corners.
  EXPECT_EQ(p[1][6], 'R');
  EXPECT_EQ(p[8][7], 'R');
  EXPECT_EQ(p[4][1], 'R');
  EXPECT_EQ(p[5][12], 'R');
  EXPECT_EQ(p[4][6], 'B');
  EXPECT_EQ(p[1][1], '.');
  EXPECT_EQ(p[8][12], '.');
  // The rim is closed: every row inside the ellipse starts and ends with pen.
  for (std::size_t y = 1; y < 9; ++y) {
    const std::size_t first = p[y].find_first_not_of('.');
    const std::size_t last = p[y].find_last_not_of('.');
    // An ASSERT rather than an EXPECT, because an all-white row would give npos, and the next
    // lines use the result as an index.
    ASSERT_NE(first, std::string::npos) << y;
    EXPECT_EQ(p[y][first], 'R') << y;
    EXPECT_EQ(p[y][last], 'R') << y;
  }
}

TEST(TCanvasEllipse, ClippedDiscKeepsItsColours) {
  // A disc centred on the corner: only its lower right quarter lands on the canvas, with the
  // colours it has in the whole disc (the inner pixel stays brush, not rim).
  TCanvas canvas(3, 3);
  canvas.Pen.Color = clGray;
  canvas.Brush.Color = clRed;
  // The whole disc has the rows ".GG.", "GRRG", "GRRG" and ".GG.". With the box starting at -2,
  // only its columns and rows 2 and 3 are visible, which gives "RG" above "G.".
  canvas.Ellipse(-2, -2, 2, 2);
  EXPECT_EQ(Picture(canvas), (std::vector<std::string>{"RG.", "G..", "..."}));
  TCanvas right(3, 3);
  right.Pen.Color = clGray;
  right.Brush.Color = clRed;
  // The opposite cut: the box runs past the right and bottom edges, so the disc's first two
  // columns and rows are what remains.
  right.Ellipse(1, 1, 5, 5);
  EXPECT_EQ(Picture(right), (std::vector<std::string>{"...", "..G", ".GR"}));
}

TEST(TCanvasEllipse, FarOutsideOrHugeDoesNotCrash) {
  TCanvas canvas(4, 3);
  canvas.Pen.Color = clRed;
  canvas.Brush.Color = kBlue;
  canvas.Ellipse(-100, -100, -96, -96);
  // The highest place for a box four pixels wide: its exclusive edge is kMax itself, so stepping
  // one past it would overflow an int32. The next call does the same at the low end.
  canvas.Ellipse(kMax - 4, kMax - 4, kMax, kMax);
  canvas.Ellipse(kMin, kMin, kMin + 4, kMin + 4);
  EXPECT_EQ(Picture(canvas), Blank(4, 3));
  // The canvas sits near the centre of a huge ellipse: all of it is inner fill.
  canvas.Ellipse(kMin, kMin, kMax, kMax);
  // The box is 2^32 - 1 wide and its half axes are near 2^31. Their squares are near 2^62, and a
  // product of two such squares no longer fits in 64 bits, so this case strains the ellipse
  // arithmetic as well as the clipping.
  EXPECT_EQ(Picture(canvas), (std::vector<std::string>{"BBBB", "BBBB", "BBBB"}));
}

// --- MoveTo / LineTo --------------------------------------------------------------------------

struct LineCase {
  const char* name;
  std::int32_t x0, y0, x1, y1;
  std::vector<std::string> picture;  // on a 7 x 5 canvas
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class Lines : public ::testing::TestWithParam<LineCase> {};

// The start pixel is painted and the end pixel is not, so a line depends on its direction: from 1
// to 5 it covers 1 to 4, and from 5 to 1 it covers 5 down to 2.
TEST_P(Lines, CoverStartNotEnd) {
  const LineCase& c = GetParam();
  TCanvas canvas(7, 5);
  canvas.Pen.Color = clGreen;
  canvas.MoveTo(c.x0, c.y0);
  canvas.LineTo(c.x1, c.y1);
  EXPECT_EQ(Picture(canvas), c.picture);
}

// In "shallow" the line rises one row per three columns: y is 0, 0.33, 0.67, 1, 1.33 and 1.67 for
// x = 0 to 5, rounded to rows 0, 0, 1, 1, 1 and 2. A line of zero length has its start equal to
// its excluded end and paints nothing.
INSTANTIATE_TEST_SUITE_P(
    Straight, Lines,
    ::testing::Values(
        LineCase{"right", 1, 2, 5, 2, {".......", ".......", ".gggg..", ".......", "......."}},
        LineCase{"left", 5, 2, 1, 2, {".......", ".......", "..gggg.", ".......", "......."}},
        LineCase{"down", 3, 0, 3, 4, {"...g...", "...g...", "...g...", "...g...", "......."}},
        LineCase{"up", 3, 4, 3, 0, {".......", "...g...", "...g...", "...g...", "...g..."}},
        LineCase{"down right", 0, 0, 4, 4, {"g......", ".g.....", "..g....", "...g...", "......."}},
        LineCase{"up left", 4, 4, 0, 0, {".......", ".g.....", "..g....", "...g...", "....g.."}},
        LineCase{"one pixel", 2, 2, 3, 2, {".......", ".......", "..g....", ".......", "......."}},
        LineCase{"zero length", 2, 2, 2, 2, Blank(7, 5)},
        LineCase{"shallow", 0, 0, 6, 2, {"gg.....", "..ggg..", ".....g.", ".......", "......."}}),
    testing_support::ByCase());

// Clipping may not shift the pixels that remain, even when the line starts a million pixels away.
// In "ends at the edge" the line covers rows 7, 6 and 5, all below the canvas; its end in row 4
// would be visible but is excluded.
INSTANTIATE_TEST_SUITE_P(
    Clipped, Lines,
    ::testing::Values(
        LineCase{"from left", -3, 1, 3, 1, {".......", "ggg....", ".......", ".......", "......."}},
        LineCase{
            "beyond right", 4, 3, 20, 3, {".......", ".......", ".......", "....ggg", "......."}},
        LineCase{
            "through", -100, 4, 100, 4, {".......", ".......", ".......", ".......", "ggggggg"}},
        LineCase{"long diagonal",
                 -1000000,
                 -1000000,
                 1000000,
                 1000000,
                 {"g......", ".g.....", "..g....", "...g...", "....g.."}},
        LineCase{"above", -5, -1, 20, -1, Blank(7, 5)}, LineCase{"below", 0, 5, 7, 5, Blank(7, 5)},
        LineCase{"ends at the edge", 0, 7, 0, 4, Blank(7, 5)}),
    testing_support::ByCase());

// The agent's heading line: four pixels (x + i dx, y + i dy), i = 0..3, for every direction.
struct Heading {
  std::int32_t dx, dy;
};

void PrintTo(const Heading& h, std::ostream* os) {
  *os << '(' << h.dx << ',' << h.dy << ')';
}

class HeadingLines : public ::testing::TestWithParam<Heading> {};

TEST_P(HeadingLines, FourPixelsFromTheCentre) {
  const auto [dx, dy] = GetParam();
  TCanvas canvas(11, 11);
  canvas.Pen.Color = clGreen;
  canvas.MoveTo(5, 5);
  // The end lies four steps from the centre and is itself left out, so steps 0 to 3 remain. From
  // the centre (5, 5) of the 11 x 11 canvas every direction fits without clipping.
  canvas.LineTo(5 + 4 * dx, 5 + 4 * dy);
  for (std::int32_t y = 0; y < 11; ++y) {
    for (std::int32_t x = 0; x < 11; ++x) {
      bool onLine = false;
      for (std::int32_t i = 0; i < 4; ++i) onLine |= x == 5 + i * dx && y == 5 + i * dy;
      // Every pixel of the canvas is compared, so a stray extra pixel fails just as a gap in the
      // line does.
      EXPECT_EQ(canvas.Pixel(x, y), onLine ? clGreen : clWhite) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EightDirections, HeadingLines,
                         ::testing::Values(Heading{1, 0}, Heading{1, 1}, Heading{0, 1},
                                           Heading{-1, 1}, Heading{-1, 0}, Heading{-1, -1},
                                           Heading{0, -1}, Heading{1, -1}),
                         [](const auto& info) {
                           const Heading h = info.param;
                           // Test names may hold only letters, digits and underscores, so the
                           // signs are turned into words. Rows grow downwards, which makes a
                           // negative dy "Up": {-1, -1} becomes "UpLeft". A heading of {0, 0}
                           // would give an empty name and must not be added to the list.
                           return std::string(h.dy < 0   ? "Up"
                                              : h.dy > 0 ? "Down"
                                                         : "") +
                                  (h.dx < 0   ? "Left"
                                   : h.dx > 0 ? "Right"
                                              : "");
                         });

TEST(TCanvasLine, EndBecomesCurrentSoLinesContinue) {
  TCanvas canvas(6, 6);
  canvas.Pen.Color = clGreen;
  canvas.MoveTo(1, 1);
  canvas.LineTo(4, 1);
  // Starts at (4, 1), the pixel the previous line left out, so the corner is painted here and the
  // joined lines have no gap. Only the very last end, (1, 4), stays white.
  canvas.LineTo(4, 4);
  canvas.LineTo(1, 4);
  EXPECT_EQ(Picture(canvas), (std::vector<std::string>{
                                 "......",
                                 ".gggg.",
                                 "....g.",
                                 "....g.",
                                 "..ggg.",
                                 "......",
                             }));
}

TEST(TCanvasLine, MoveToDrawsNothingAndStartsAfresh) {
  TCanvas canvas(6, 3);
  canvas.Pen.Color = clGreen;
  canvas.MoveTo(0, 0);
  // The second MoveTo replaces the first; the LineTo below must start at (3, 1), not at the
  // origin.
  canvas.MoveTo(3, 1);
  EXPECT_EQ(Picture(canvas), Blank(6, 3));
  EXPECT_TRUE(canvas.Dirty().Empty());
  canvas.LineTo(5, 1);
  EXPECT_EQ(Picture(canvas), (std::vector<std::string>{"......", "...gg.", "......"}));
}

TEST(TCanvasLine, StartsAtOriginWithoutMoveTo) {
  TCanvas canvas(4, 2);
  canvas.Pen.Color = clGreen;
  canvas.LineTo(3, 0);
  EXPECT_EQ(Picture(canvas), (std::vector<std::string>{"ggg.", "...."}));
}

TEST(TCanvasLine, ShallowAndSteepLinesHaveOnePixelPerStep) {
  // Any slope: exactly one pixel per step along the longer axis, never more than half a pixel
  // off the ideal line, start included and end excluded.
  struct End {
    std::int32_t x, y;
  };
  // Each end is an offset from the start (10, 10). The longer axis is 9 in all of them, and a
  // multiple of s / 9 with whole s is never exactly half a pixel, so the test does not depend on
  // how ties are rounded.
  for (const End end : {End{9, 3}, End{3, 9}, End{-9, 4}, End{-2, -9}, End{9, -7}, End{7, 9}}) {
    // Offsets of up to 9 from the centre stay within 1 to 19, so clipping cannot change the pixel
    // count.
    TCanvas canvas(21, 21);
    canvas.Pen.Color = clGreen;
    canvas.MoveTo(10, 10);
    canvas.LineTo(10 + end.x, 10 + end.y);
    const std::int32_t steps = std::max(std::abs(end.x), std::abs(end.y));
    int count = 0;
    for (std::int32_t y = 0; y < 21; ++y) {
      for (std::int32_t x = 0; x < 21; ++x) {
        if (canvas.Pixel(x, y) != clGreen) continue;
        ++count;
        // Distance from the ideal line, measured along the shorter axis, in pixels.
        const double t =
            std::abs(end.x) >= std::abs(end.y) ? double(x - 10) / end.x : double(y - 10) / end.y;
        // t is the share of the way from start to end: 0 at the start pixel, and 1 at the end,
        // which is excluded.
        EXPECT_GE(t, 0.0) << end.x << "," << end.y;
        EXPECT_LT(t, 1.0) << end.x << "," << end.y;
        // Along the longer axis the offset is zero by construction, so the sum below is the offset
        // along the shorter one. For the end (9, 3), pixel (12, 11) has t = 2/9 and an offY of 1 -
        // 0.67 = 0.33. The added 1e-9 absorbs rounding in these divisions.
        const double offX = x - 10 - t * end.x;
        const double offY = y - 10 - t * end.y;
        EXPECT_LE(std::abs(offX) + std::abs(offY), 0.5 + 1e-9) << x << "," << y;
      }
    }
    EXPECT_EQ(count, steps) << end.x << "," << end.y;
    EXPECT_EQ(canvas.Pixel(10, 10), clGreen);
    EXPECT_EQ(canvas.Pixel(10 + end.x, 10 + end.y), clWhite);
  }
}

// --- Dirty rectangle --------------------------------------------------------------------------

TEST_F(CanvasTest, DirtyIsTheBoundingBoxOfWhatWasDrawn) {
  EXPECT_TRUE(canvas_.Dirty().Empty());
  canvas_.Rectangle(1, 1, 4, 3);
  EXPECT_EQ(canvas_.Dirty(), (TRect{1, 1, 4, 3}));
  canvas_.Rectangle(5, 4, 6, 6);
  // One rectangle is kept, not a list: it grows to enclose both boxes, including the untouched gap
  // between them. Right and bottom are exclusive, as in the drawing calls.
  EXPECT_EQ(canvas_.Dirty(), (TRect{1, 1, 6, 6}));
  // Dirty only looks, while TakeDirty returns the rectangle and clears it, so a second call
  // without drawing in between comes back empty.
  EXPECT_EQ(canvas_.TakeDirty(), (TRect{1, 1, 6, 6}));
  EXPECT_TRUE(canvas_.Dirty().Empty());
  EXPECT_TRUE(canvas_.TakeDirty().Empty());
}

struct DirtyCase {
  const char* name;
  // A plain function pointer: the lambdas in the table convert to it only because they capture
  // nothing. They can still use kMin and kMax, which are constants at namespace scope.
  void (*draw)(TCanvas&);
  TRect expected;  // on an 8 x 7 canvas
};

void PrintTo(const DirtyCase& c, std::ostream* os) {
  *os << c.name;
}

class DirtyAfter : public ::testing::TestWithParam<DirtyCase> {};

TEST_P(DirtyAfter, Draw) {
  TCanvas canvas(8, 7);
  GetParam().draw(canvas);
  EXPECT_EQ(canvas.Dirty(), GetParam().expected);
}

// The rectangle is recorded after clipping and follows the painted pixels. "line up left" paints
// (6, 5), (5, 4), (4, 3) and (3, 2), so its box is {3, 2, 7, 6}, without the excluded end (2, 1).
// Calls that touch no pixel leave the default TRect{}.
INSTANTIATE_TEST_SUITE_P(
    Calls, DirtyAfter,
    ::testing::Values(
        DirtyCase{"rectangle clipped", [](TCanvas& c) { c.Rectangle(-5, -5, 3, 2); },
                  TRect{0, 0, 3, 2}},
        DirtyCase{"rectangle extremes", [](TCanvas& c) { c.Rectangle(kMin, kMin, kMax, kMax); },
                  TRect{0, 0, 8, 7}},
        DirtyCase{"rectangle outside", [](TCanvas& c) { c.Rectangle(8, 0, 20, 7); }, TRect{}},
        DirtyCase{"empty rectangle", [](TCanvas& c) { c.Rectangle(3, 3, 3, 5); }, TRect{}},
        DirtyCase{"disc", [](TCanvas& c) { c.Ellipse(3, 2, 7, 6); }, TRect{3, 2, 7, 6}},
        DirtyCase{"disc at corner", [](TCanvas& c) { c.Ellipse(-2, -2, 2, 2); }, TRect{0, 0, 2, 2}},
        DirtyCase{"line",
                  [](TCanvas& c) {
                    c.MoveTo(1, 2);
                    c.LineTo(5, 2);
                  },
                  TRect{1, 2, 5, 3}},
        DirtyCase{"line up left",
                  [](TCanvas& c) {
                    c.MoveTo(6, 5);
                    c.LineTo(2, 1);
                  },
                  TRect{3, 2, 7, 6}},
        DirtyCase{"line through",
                  [](TCanvas& c) {
                    c.MoveTo(-50, 3);
                    c.LineTo(50, 3);
                  },
                  TRect{0, 3, 8, 4}},
        DirtyCase{"pixel", [](TCanvas& c) { c.SetPixel(7, 6, clRed); }, TRect{7, 6, 8, 7}},
        DirtyCase{"pixel outside", [](TCanvas& c) { c.SetPixel(8, 0, clRed); }, TRect{}},
        DirtyCase{"fill", [](TCanvas& c) { c.Fill(clBlack); }, TRect{0, 0, 8, 7}}),
    testing_support::ByCase());

// --- Pixels and degenerate sizes --------------------------------------------------------------

TEST(TCanvasPixels, OutsideIsIgnoredAndReadsWhite) {
  TCanvas canvas(3, 2);
  // The list holds the first column and row past each side, then the int32 extremes. Writing and
  // reading back the same place shows that an outside write is dropped and not remembered.
  for (const auto& [x, y] : std::vector<std::pair<std::int32_t, std::int32_t>>{
           {-1, 0}, {0, -1}, {3, 0}, {0, 2}, {kMin, kMin}, {kMax, kMax}, {kMax, 0}}) {
    canvas.SetPixel(x, y, clRed);
    EXPECT_EQ(canvas.Pixel(x, y), clWhite) << x << "," << y;
  }
  // In a row-major buffer of width 3 an unchecked write to (3, 0) would land on index 3, which is
  // pixel (0, 1). The whole picture is compared to catch such wrapping.
  EXPECT_EQ(Picture(canvas), Blank(3, 2));
  EXPECT_TRUE(canvas.Dirty().Empty());
}

TEST(TCanvasPixels, FillPaintsEverything) {
  TCanvas canvas(3, 2);
  canvas.Fill(clBlack);
  EXPECT_EQ(Picture(canvas), (std::vector<std::string>{"kkk", "kkk"}));
}

struct SizeCase {
  // A negative size counts as 0 for that side alone, and the other side is kept: -5 x 3 becomes 0
  // x 3.
  std::int32_t width, height, expectedWidth, expectedHeight;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height;
}

class DegenerateSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DegenerateSize, DrawsNothingAndDoesNotCrash) {
  const SizeCase& c = GetParam();
  TCanvas canvas(c.width, c.height);
  EXPECT_EQ(canvas.Width(), c.expectedWidth);
  EXPECT_EQ(canvas.Height(), c.expectedHeight);
  canvas.Pen.Color = clRed;
  canvas.Brush.Color = kBlue;
  // Each of the drawing calls from here on would reach pixel (0, 0) if the canvas had one; the
  // line, for instance, runs along the diagonal from (-3, -3).
  canvas.Rectangle(-1, -1, 5, 5);
  canvas.Rectangle(kMin, kMin, kMax, kMax);
  canvas.Ellipse(-2, -2, 2, 2);
  canvas.MoveTo(-3, -3);
  canvas.LineTo(4, 4);
  canvas.SetPixel(0, 0, clRed);
  canvas.Fill(clBlack);
  // Fill(clBlack) came last, so black here would mean that some pixel was stored. Reading from a
  // canvas without pixels gives white, like any place outside.
  EXPECT_EQ(canvas.Pixel(0, 0), clWhite);
  EXPECT_TRUE(canvas.Dirty().Empty());
  EXPECT_TRUE(canvas.TakeDirty().Empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, DegenerateSize,
                         ::testing::Values(SizeCase{0, 0, 0, 0}, SizeCase{0, 5, 0, 5},
                                           SizeCase{5, 0, 5, 0}, SizeCase{-5, 3, 0, 3},
                                           SizeCase{3, -1, 3, 0}, SizeCase{-1, -1, 0, 0},
                                           SizeCase{kMin, kMin, 0, 0}),
                         [](const auto& info) {
                           return testing_support::CaseName(std::to_string(info.param.width) + "x" +
                                                            std::to_string(info.param.height));
                         });

}  // namespace
}  // namespace trelvash
