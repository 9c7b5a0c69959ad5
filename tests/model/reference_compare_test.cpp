// The world against the plain reference world: same marks, same counts, same agents, same
// draws from the generator and the same pixels, step after step, on random fields and with
// the run parameters changing under way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "model/field_passes.h"
#include "model/field_passes_impl.h"
#include "model/world.h"
#include "picture/field_picture.h"
#include "platform/canvas.h"
#include "platform/convert.h"
#include "tests/model/reference_world.h"
#include "tests/support/case_name.h"

namespace trelvash {
namespace {

using reference::RefWorld;

constexpr std::int32_t kMaxMark = std::numeric_limits<std::int32_t>::max();

// How the starting field and the later paint strokes pick their marks.
enum class Marks { kSmall, kWide, kHuge };

struct Scenario {
  const char* name;
  std::int32_t cellSize;
  std::int32_t panelWidth;
  std::int32_t panelHeight;
  std::int32_t agentCount;
  std::int32_t steps;
  bool drawing;
  Marks marks;
  std::uint32_t seed;
};

std::ostream& operator<<(std::ostream& os, const Scenario& s) {
  return os << s.name;
}

// A mark as a scenario wants it: mostly low, with now and then a trail-sized one, a zero, a
// wall of 255 or, for the wide and huge kinds, a mark near the 32-bit end or below 0.
std::int32_t PickMark(std::mt19937& rng, Marks kind) {
  const std::uint32_t dice = rng() % 100;
  if (dice < 40) return static_cast<std::int32_t>(rng() % 4);
  if (dice < 70) return static_cast<std::int32_t>(rng() % 60);
  if (dice < 85) return static_cast<std::int32_t>(rng() % 600);
  if (dice < 90) return 255;
  if (kind == Marks::kSmall) return static_cast<std::int32_t>(rng() % 5000);
  if (dice < 95) return static_cast<std::int32_t>(rng() % 2000000);
  if (kind == Marks::kWide) return -static_cast<std::int32_t>(rng() % 50);
  if (dice < 98) return kMaxMark - static_cast<std::int32_t>(rng() % 1000);
  return -static_cast<std::int32_t>(rng() % 2000000000);
}

// Keeps the field passes to their SSE2 code for the life of a test, where `limit` says so.
class VectorLimit {
 public:
  explicit VectorLimit(bool limit) { passes::LimitToBaseVectors(limit); }
  ~VectorLimit() { passes::LimitToBaseVectors(false); }
  VectorLimit(const VectorLimit&) = delete;
  VectorLimit& operator=(const VectorLimit&) = delete;
};

// A scenario, run with the widest vector code the processor has and with SSE2 only.
class SameAsReference : public testing::TestWithParam<std::tuple<Scenario, bool>> {
 protected:
  void SetMark(std::int32_t x, std::int32_t y, std::int32_t mark) {
    world.cells.marks.At(x, y) = mark;
    ref.mark[x][y] = mark;
  }

  // Paints a few cells as the mouse would: the new mark, then the cell drawn at threshold 0.
  void Paint(std::mt19937& rng, Marks kind) {
    const int strokes = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < strokes; ++i) {
      const auto x = static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(world.cellsX));
      const auto y = static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(world.cellsY));
      SetMark(x, y, rng() % 3 == 0 ? 1 : PickMark(rng, kind));
      if (!picture.Empty()) {
        picture.DrawCell(world, x, y, 0);
        ref.DrawCell(x, y, 0);
      }
    }
  }

  void ExpectSameWorld(const std::string& when) {
    ASSERT_EQ(world.cellsX, ref.cellsX) << when;
    ASSERT_EQ(world.cellsY, ref.cellsY) << when;
    ASSERT_EQ(world.stepCount, ref.stepCount) << when;
    for (std::int32_t y = 0; y < world.cellsY; ++y) {
      for (std::int32_t x = 0; x < world.cellsX; ++x) {
        ASSERT_EQ(world.cells[x][y].mark, ref.mark[x][y]) << when << " cell " << x << "," << y;
        if (!picture.Empty()) {
          ASSERT_EQ(picture.DrawnMarks().At(x, y), ref.drawnMark[x][y])
              << when << " cell " << x << "," << y;
        }
      }
    }
    // The neighbour sums are kept on grids up to kNbSumsCells cells.
    if (std::int64_t{world.cellsX} * world.cellsY <= TWorld::kNbSumsCells) {
      for (std::int32_t y = 0; y < world.cellsY; ++y) {
        for (std::int32_t x = 0; x < world.cellsX; ++x) {
          ASSERT_EQ(world.nbSums[x][y], ref.nbSums[x][y]) << when << " sum " << x << "," << y;
        }
      }
    }
    ASSERT_EQ(world.agents.size(), ref.agents.size());
    // The cones of the latest step's sniffs, which the world hands out only through its log;
    // before the first step there are none.
    ASSERT_EQ(sniffs.size(), ref.stepCount == 0 ? 0u : world.agents.size()) << when;
    for (std::size_t i = 0; i < world.agents.size(); ++i) {
      const TAgent& a = world.agents[i];
      const reference::RefAgent& r = ref.agents[i];
      const std::string who = when + " agent " + std::to_string(i);
      ASSERT_EQ(a.cellX, r.cellX) << who;
      ASSERT_EQ(a.cellY, r.cellY) << who;
      ASSERT_EQ(a.posX, r.posX) << who;
      ASSERT_EQ(a.posY, r.posY) << who;
      ASSERT_EQ(a.radius, r.radius) << who;
      ASSERT_EQ(a.heading, r.heading) << who;
      ASSERT_EQ(a.stepX, r.stepX) << who;
      ASSERT_EQ(a.stepY, r.stepY) << who;
      if (i >= sniffs.size()) continue;
      const TCone& cone = sniffs[i];
      ASSERT_EQ(cone.sniffSum, r.sniffSum) << who;
      ASSERT_EQ(cone.sniffDirs.size(), r.sniffDirs.size()) << who;
      ASSERT_EQ(cone.marks.size(), r.sniffShares.size()) << who;
      for (std::size_t k = 0; k < cone.sniffDirs.size(); ++k) {
        ASSERT_EQ(cone.sniffDirs[k], r.sniffDirs[k]) << who << " entry " << k;
        ASSERT_EQ(cone.Share(k), r.sniffShares[k]) << who << " entry " << k;
      }
    }
    // The generator has made the same draws.
    ASSERT_EQ(world.random.Next(), ref.random.Next()) << when;
    ASSERT_EQ(!picture.Empty(), ref.cellLayer.has_value());
    if (!picture.Empty()) {
      ExpectSameCanvas(picture.CellLayer(), *ref.cellLayer, when + " cell layer");
      ExpectSameCanvas(picture.AgentLayer(), *ref.agentLayer, when + " agent layer");
    }
  }

  static void ExpectSameCanvas(TCanvas& fast, TCanvas& plain, const std::string& what) {
    ASSERT_EQ(fast.Width(), plain.Width());
    ASSERT_EQ(fast.Height(), plain.Height());
    const std::size_t words = static_cast<std::size_t>(fast.Width()) * fast.Height();
    if (std::memcmp(fast.Bits(), plain.Bits(), words * sizeof(std::uint32_t)) != 0) {
      for (std::int32_t y = 0; y < fast.Height(); ++y) {
        for (std::int32_t x = 0; x < fast.Width(); ++x) {
          ASSERT_EQ(fast.Pixel(x, y), plain.Pixel(x, y)) << what << " pixel " << x << "," << y;
        }
      }
      FAIL() << what << ": the alpha bytes differ";
    }
    ASSERT_EQ(fast.TakeDirty(), plain.TakeDirty()) << what << " changed area";
  }

  TWorld world;
  TFieldPicture picture;      ///< attached in the scenarios that draw
  std::vector<TCone> sniffs;  ///< the world's log of the latest step's sniffs
  RefWorld ref;
};

TEST_P(SameAsReference, StepForStep) {
  const Scenario s = std::get<0>(GetParam());
  const VectorLimit limit(std::get<1>(GetParam()));
  world.seed = s.seed;
  world.sniffLog = &sniffs;
  if (s.drawing) world.Attach(picture);
  world.NewSetup(s.cellSize, s.agentCount, s.panelWidth, s.panelHeight);
  ref.drawing = s.drawing;
  ref.NewSetup(s.cellSize, s.agentCount, s.panelWidth, s.panelHeight, s.seed);
  ASSERT_NO_FATAL_FAILURE(ExpectSameWorld("after setup"));

  std::mt19937 rng(s.seed * 7919u + 13u);
  for (std::int32_t y = 0; y < world.cellsY; ++y) {
    for (std::int32_t x = 0; x < world.cellsX; ++x) {
      if (rng() % 3 != 0) SetMark(x, y, PickMark(rng, s.marks));
    }
  }
  for (std::size_t i = 0; i < world.agents.size(); ++i) {
    const auto heading = static_cast<std::int32_t>(rng() % 361);
    world.agents[i].heading = heading;
    ref.agents[i].heading = heading;
  }

  // The evaporation rate walks every scroll-bar position in a shuffled order, once with
  // diffusion on and once off per two rounds, with now and then a rate between positions.
  std::vector<int> positions(101);
  for (int p = 0; p <= 100; ++p) positions[static_cast<std::size_t>(p)] = p;
  RunParams params;
  for (std::int32_t step = 0; step < s.steps; ++step) {
    const std::int32_t round = step / 101;
    if (step % 101 == 0) std::shuffle(positions.begin(), positions.end(), rng);
    if (rng() % 40 == 0) {
      params.evaporateRate = TExtended(rng()) / TExtended(4294967295u);
    } else {
      params.evaporateRate = TExtended(positions[step % 101]) / 100;
    }
    params.diffuseOn = round % 2 == 0 ? rng() % 8 != 0 : rng() % 8 == 0;
    if (step % 7 == 0) {
      params.angleThreshold = static_cast<std::int32_t>(rng() % 181);
      params.wiggleThreshold = static_cast<std::int32_t>(rng() % 181);
      params.markStrength = static_cast<std::int32_t>(rng() % 101);
      params.sniffThreshold = static_cast<std::int32_t>(rng() % 101);
      params.visibilityThreshold = static_cast<std::int32_t>(rng() % 101);
      params.sniffRule =
          static_cast<TSniffRule>(rng() % 10 == 0 ? 0 : 1 + static_cast<std::int32_t>(rng() % 2));
    }
    if (rng() % 25 == 0) Paint(rng, s.marks);
    const std::string when = "step " + std::to_string(step);
    ASSERT_EQ(world.DoStep(params), ref.DoStep(params)) << when << " count";
    ASSERT_NO_FATAL_FAILURE(ExpectSameWorld(when));
  }
}

// clang-format off
const Scenario kScenarios[] = {
  // name                     size  width height agents steps drawing marks        seed
  {"Default",                  7,   404,  404,   175,   606, true,  Marks::kSmall, 1},
  {"DefaultHeadless",          7,   404,  404,   175,   606, false, Marks::kWide,  2},
  {"CellSizeOne",              1,   121,  97,    60,    303, true,  Marks::kSmall, 3},
  {"CellSizeOneHuge",          1,   64,   40,    30,    303, false, Marks::kHuge,  4},
  {"CellSizeTwo",              2,   90,   131,   40,    303, true,  Marks::kWide,  5},
  {"CellSizeThreeOverlaps",    3,   150,  120,   50,    303, true,  Marks::kSmall, 6},
  {"CellSizeFourHuge",         4,   101,  77,    25,    303, true,  Marks::kHuge,  7},
  {"CellSizeFiveGaps",         5,   200,  85,    50,    303, true,  Marks::kSmall, 8},
  {"CellSizeSixWide",          6,   300,  42,    20,    303, true,  Marks::kWide,  9},
  {"CellSizeEightHalfEven",    8,   404,  404,   100,   303, true,  Marks::kSmall, 10},
  {"CellSizeNineGaps",         9,   404,  130,   60,    303, true,  Marks::kWide,  11},
  {"CellSizeTen",             10,   55,   404,   30,    303, true,  Marks::kHuge,  12},
  {"OneCell",                  1,   1,    1,     3,     303, true,  Marks::kWide,  13},
  {"OneBigCell",               7,   7,    7,     2,     303, true,  Marks::kSmall, 14},
  {"TwoByThree",               1,   2,    3,     4,     303, true,  Marks::kHuge,  15},
  {"ThreeByTwoHeadless",       1,   3,    2,     5,     303, false, Marks::kWide,  16},
  {"OneRow",                   2,   60,   2,     6,     303, true,  Marks::kSmall, 17},
  {"OneColumn",                3,   3,    70,    6,     303, true,  Marks::kWide,  18},
  {"Crowded",                  5,   20,   25,    200,   303, true,  Marks::kSmall, 19},
  {"NoAgents",                 4,   80,   60,    0,     303, true,  Marks::kWide,  20},
  {"LargePanelCellSizeOne",    1,   404,  404,   175,   101, false, Marks::kSmall, 21},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(RandomWorlds, SameAsReference,
                         testing::Combine(testing::ValuesIn(kScenarios), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<Scenario, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_Sse2Only" : "");
                         });

// On a single row whose marks climb by 1 from column to column, every inner cell's
// neighbour sum is eight times its own mark, so one diffusion meets a whole run of averages:
// every rate position against runs of averages below, across and far beyond the small ones,
// around 2^27 (where 32-bit sums stop being safe) and near the 32-bit end.
class DiffusionAgainstReference : public testing::TestWithParam<bool> {};

TEST_P(DiffusionAgainstReference, EveryRatePositionOverRunsOfAverages) {
  const VectorLimit limit(GetParam());
  constexpr std::int32_t kRun = 5000;
  const std::int32_t bases[] = {0, 4000, 1 << 20, (1 << 27) - 2500, 1 << 28, kMaxMark - kRun - 2};
  TWorld world;
  world.NewSetup(1, 0, kRun + 2, 1);
  RefWorld ref;
  ref.drawing = false;
  ref.NewSetup(1, 0, kRun + 2, 1, 0);
  // In the model's type, so that every processor meets the same rates.
  std::vector<TExtended> rates;
  for (int p = 0; p <= 100; ++p) rates.push_back(TExtended(p) / 100);
  rates.insert(rates.end(), {TExtended(0.125), StrToFloat("0.3333333333333333333"),
                             StrToFloat("1e-19"), 1 - StrToFloat("1e-19")});
  for (const TExtended& rate : rates) {
    for (std::int32_t base : bases) {
      for (std::int32_t x = 0; x < world.cellsX; ++x) {
        world.cells.marks.At(x, 0) = base + x;
        ref.mark[x][0] = base + x;
      }
      world.Diffuse(rate);
      ref.Diffuse(reference::AsRefReal(rate));
      for (std::int32_t x = 0; x < world.cellsX; ++x) {
        ASSERT_EQ(world.cells[x][0].mark, ref.mark[x][0])
            << "rate " << static_cast<double>(rate) << " average " << base + x;
      }
    }
  }
}

// The neighbour sums are stored bit for bit as the extended-precision reals the reference
// adds up (the ten bytes that hold the value): zero sums among zeros, small and large ones.
TEST_P(DiffusionAgainstReference, NeighbourSumsAreTheExtendedRealsBitForBit) {
  const VectorLimit limit(GetParam());
  TWorld world;
  world.NewSetup(1, 0, 40, 12);
  RefWorld ref;
  ref.drawing = false;
  ref.NewSetup(1, 0, 40, 12, 0);
  std::mt19937 rng(5);
  for (std::int32_t y = 0; y < world.cellsY; ++y) {
    for (std::int32_t x = 0; x < world.cellsX; ++x) {
      // Rows 0..3 all zero, rows 4..7 small, rows 8..11 up to 2^26.
      const std::int32_t mark = y < 4   ? 0
                                : y < 8 ? static_cast<std::int32_t>(rng() % 40)
                                        : static_cast<std::int32_t>(rng() % (1 << 26));
      world.cells.marks.At(x, y) = mark;
      ref.mark[x][y] = mark;
    }
  }
  const TExtended rate = StrToFloat("0.13");
  world.Diffuse(rate);
  ref.Diffuse(reference::AsRefReal(rate));
  for (std::int32_t y = 0; y < world.cellsY; ++y) {
    for (std::int32_t x = 0; x < world.cellsX; ++x) {
      const TExtended fast = world.nbSums[x][y];
      const TExtended plain = ref.nbSums[x][y];
      ASSERT_EQ(std::memcmp(&fast, &plain, 10), 0)
          << "sum " << x << "," << y << ": " << static_cast<double>(fast) << " against "
          << static_cast<double>(plain);
      ASSERT_EQ(world.cells[x][y].mark, ref.mark[x][y]) << x << "," << y;
    }
  }
}

// Rows of every width from 1 to 41 columns, one, two and three rows high, with one cell
// standing out at every column in turn: the seams of the vector code (the first and the
// last column, whose neighbours wrap round, and the columns left over beyond the last
// vector) against the plain rule, the marks and the sums bit for bit, with the averages
// round the cell in each range that the new marks are found in.
TEST_P(DiffusionAgainstReference, EveryWidthWithOneCellStandingOutAtEveryColumn) {
  const VectorLimit limit(GetParam());
  struct Case {
    const char* name;
    const char* rate;
    std::int32_t base;  // the other cells' marks: 0, or base..base + 4 in a pattern
    std::int32_t mark;  // the cell that stands out
  };
  const Case cases[] = {
      {"zeros, sums of 0", "0.13", 0, 0},
      {"averages below 32", "0.13", 3, 150},
      {"averages that keep 1 beyond 31", "0.97", 3, 300},
      {"averages in the table", "0.13", 3, 3000},
      {"averages beyond the table", "0.13", 3, 40000},
      {"a mark that is not narrow", "0.13", 3, 1 << 27},
  };
  for (const Case& c : cases) {
    const TExtended rate = StrToFloat(c.rate);
    for (const std::int32_t rows : {1, 2, 3}) {
      for (std::int32_t cols = 1; cols <= 41; ++cols) {
        TWorld world;
        world.NewSetup(1, 0, cols, rows);
        RefWorld ref;
        ref.drawing = false;
        ref.NewSetup(1, 0, cols, rows, 0);
        for (std::int32_t at = 0; at < cols; ++at) {
          for (std::int32_t y = 0; y < rows; ++y) {
            for (std::int32_t x = 0; x < cols; ++x) {
              const std::int32_t mark = x == at && y == rows / 2 ? c.mark
                                        : c.base == 0            ? 0
                                                                 : c.base + (x * 7 + y * 3) % 5;
              world.cells.marks.At(x, y) = mark;
              ref.mark[x][y] = mark;
            }
          }
          world.Diffuse(rate);
          ref.Diffuse(reference::AsRefReal(rate));
          for (std::int32_t y = 0; y < rows; ++y) {
            for (std::int32_t x = 0; x < cols; ++x) {
              const std::string where = std::string(c.name) + ": " + std::to_string(cols) + " x " +
                                        std::to_string(rows) + ", cell " + std::to_string(at) +
                                        " stands out; at " + std::to_string(x) + "," +
                                        std::to_string(y);
              ASSERT_EQ(world.cells[x][y].mark, ref.mark[x][y]) << where;
              const TExtended fast = world.nbSums[x][y];
              const TExtended plain = ref.nbSums[x][y];
              ASSERT_EQ(std::memcmp(&fast, &plain, 10), 0) << where << ": sum";
            }
          }
        }
      }
    }
  }
}

// Rows long enough for the column sums (the x86 code diffuses rows from
// passes::detail::kColumnSumsFrom columns on from column sums, shorter ones from eight loads
// a vector): widths round the vectors of eight and four, with the cell that stands out at
// each of the first and the last columns, where the column sums of the other end come in.
TEST_P(DiffusionAgainstReference, LongRowsWithOneCellStandingOutNearTheEnds) {
  const VectorLimit limit(GetParam());
  struct Case {
    const char* name;
    const char* rate;
    std::int32_t base;
    std::int32_t mark;
  };
  const Case cases[] = {
      {"averages below 32", "0.13", 3, 150},
      {"averages in the table", "0.13", 3, 3000},
      {"averages beyond the table", "0.13", 3, 40000},
      {"a mark that is not narrow", "0.13", 3, 1 << 27},
  };
  constexpr std::int32_t kFrom = passes::detail::kColumnSumsFrom;
  for (const Case& c : cases) {
    const TExtended rate = StrToFloat(c.rate);
    for (const std::int32_t rows : {1, 3}) {
      for (const std::int32_t cols :
           {kFrom, kFrom + 1, kFrom + 3, kFrom + 4, kFrom + 7, kFrom + 13}) {
        TWorld world;
        world.NewSetup(1, 0, cols, rows);
        RefWorld ref;
        ref.drawing = false;
        ref.NewSetup(1, 0, cols, rows, 0);
        std::vector<std::int32_t> places;
        for (std::int32_t i = 0; i < 10; ++i) places.insert(places.end(), {i, cols - 1 - i});
        for (const std::int32_t at : places) {
          for (std::int32_t y = 0; y < rows; ++y) {
            for (std::int32_t x = 0; x < cols; ++x) {
              const std::int32_t mark =
                  x == at && y == rows / 2 ? c.mark : c.base + (x * 7 + y * 3) % 5;
              world.cells.marks.At(x, y) = mark;
              ref.mark[x][y] = mark;
            }
          }
          world.Diffuse(rate);
          ref.Diffuse(reference::AsRefReal(rate));
          for (std::int32_t y = 0; y < rows; ++y) {
            for (std::int32_t x = 0; x < cols; ++x) {
              ASSERT_EQ(world.cells[x][y].mark, ref.mark[x][y])
                  << c.name << ": " << cols << " x " << rows << ", cell " << at
                  << " stands out; at " << x << "," << y;
            }
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WideAndSse2Only, DiffusionAgainstReference, testing::Bool(),
                         [](const auto& info) {
                           return std::string(info.param ? "Sse2Only" : "Widest");
                         });

TEST(HeadingStepAgainstReference, EveryHeadingAndTheFarOnes) {
  for (std::int32_t heading = -5000; heading <= 5000; ++heading) {
    ASSERT_EQ(HeadingStep(heading), reference::RefHeadingStep(heading)) << heading;
  }
  const std::int32_t far[] = {std::numeric_limits<std::int32_t>::min(), -1000000, 1000000,
                              123456789, std::numeric_limits<std::int32_t>::max()};
  for (std::int32_t heading : far) {
    EXPECT_EQ(HeadingStep(heading), reference::RefHeadingStep(heading)) << heading;
  }
}

// The agent's picture, wherever it stands, clipped at every edge of the layer.
TEST(AgentDrawAgainstReference, DiscAndLineAtTheEdgesAndBeyond) {
  for (std::int32_t radius : {0, 1, 2, 3, 5}) {
    for (std::int32_t heading : {0, 45, 90, 135, 180, 225, 270, 315, 360}) {
      for (std::int32_t pos : {-4, -2, -1, 0, 1, 2, 9, 17, 18, 19, 21, 24}) {
        TCanvas fast(20, 19), plain(20, 19);
        TAgent agent;
        agent.posX = pos;
        agent.posY = 19 - pos;
        agent.radius = radius;
        agent.heading = heading;
        agent.Draw(fast);
        plain.Pen.Width = 1;
        plain.Pen.Color = clGray;
        plain.Brush.Color = clRed;
        reference::RefEllipse(plain, pos - radius, 19 - pos - radius, pos + radius,
                              19 - pos + radius);
        plain.Pen.Color = clGreen;
        const TCellOffset line = reference::RefHeadingStep(heading);
        reference::RefLine(plain, pos, 19 - pos, pos + 4 * line.dx, 19 - pos + 4 * line.dy);
        for (std::int32_t y = 0; y < 19; ++y) {
          for (std::int32_t x = 0; x < 20; ++x) {
            ASSERT_EQ(fast.Pixel(x, y), plain.Pixel(x, y))
                << "radius " << radius << " heading " << heading << " at " << pos << " pixel " << x
                << "," << y;
          }
        }
        ASSERT_EQ(fast.Dirty(), plain.Dirty());
      }
    }
  }
}

}  // namespace
}  // namespace trelvash
