// Evaporation, the count of marked cells, and diffusion, with the rounding that decides them.
#include <gtest/gtest.h>

#include <limits>

#include "model/field_passes.h"
#include "model/world.h"

namespace trelvash {
namespace {

TExtended Rate(int position) {
  return TExtended(position) / 100;
}

TEST(EvapStep, EveryScrollBarPositionRoundsHalvesToEven) {
  const struct {
    int from, to, step;
  } table[] = {{0, 5, 0},   {6, 14, 1},  {15, 25, 2}, {26, 34, 3}, {35, 45, 4},  {46, 54, 5},
               {55, 65, 6}, {66, 74, 7}, {75, 85, 8}, {86, 94, 9}, {95, 100, 10}};
  for (const auto& row : table) {
    for (int p = row.from; p <= row.to; ++p) {
      ASSERT_EQ(TWorld::EvapStep(Rate(p)), row.step) << "position " << p;
    }
  }
}

TEST(KeepFactor, IsNarrowedToDoubleAHairBelow087) {
  const double keep = TWorld::KeepFactor(Rate(13));
  EXPECT_LT(keep, 0.87L);
  EXPECT_EQ(keep, 0.86999999999999999556);
  EXPECT_EQ(TWorld::KeepFactor(Rate(50)), 0.5);
}

// The mark that diffusion gives a cell whose eight neighbours add up to `sum`, through the
// row pass the world runs: the sum stands in one neighbour of the middle cell of a 3 x 3
// field, the other neighbours hold 0.
std::int32_t DiffusedMark(std::int64_t sum, TExtended rate) {
  const std::int32_t up[3] = {static_cast<std::int32_t>(sum), 0, 0};
  const std::int32_t mid[3] = {0, 0, 0}, down[3] = {0, 0, 0};
  std::int32_t out[3] = {};
  TExtended sums[3] = {};
  passes::TKeptTable table;
  table.Prepare(TWorld::KeepFactor(rate));
  passes::DiffuseRow(up, mid, down, out, sums, 3, sum < passes::kNarrowLimit, table);
  EXPECT_EQ(sums[1], TExtended(sum));
  return out[1];
}

struct DiffusionRow {
  int position;
  std::int64_t sum;
  std::int32_t mark;
};

TEST(DiffusedMark, RoundsTheAverageThenTheKeptPart) {
  const DiffusionRow rows[] = {
      {13, 8, 1},   {13, 262, 29}, {13, 128, 14}, {13, 400, 43},  // 43.4999..., not 44
      {13, 3, 1},   {50, 20, 1},   {50, 28, 2},   {50, 40, 2},   {100, 8000, 1},
      {0, 400, 50}, {0, 3, 1},     {0, 12, 2},    {0, 20, 2},    {0, 28, 4},
  };
  for (const DiffusionRow& row : rows) {
    EXPECT_EQ(DiffusedMark(row.sum, Rate(row.position)), row.mark)
        << "rate " << row.position << " sum " << row.sum;
  }
}

TEST(DiffusedMark, TheLargestMarksStayInRange) {
  // Every cell of a 3 x 3 field at the 32-bit maximum: eight of them, kept whole at rate 0.
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::int32_t row[3] = {kMax, kMax, kMax};
  std::int32_t out[3] = {};
  TExtended sums[3] = {};
  passes::TKeptTable table;
  table.Prepare(TWorld::KeepFactor(0));
  passes::DiffuseRow(row, row, row, out, sums, 3, false, table);
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(out[x], kMax) << x;
    EXPECT_EQ(sums[x], TExtended(8) * kMax) << x;
  }
}

TEST(EvaporateAndCount, CountsAboveTwoOverTheStepAndEvaporatesWithoutDiffusion) {
  // evapStep 1: 6 -> 5 -> 4 -> 3, then it rests at 3 and is no longer counted.
  std::int32_t mark = 6;
  const bool counted[] = {true, true, true, false, false};
  const std::int32_t after[] = {5, 4, 3, 3, 3};
  for (int pass = 0; pass < 5; ++pass) {
    EXPECT_EQ(passes::EvaporateAndCount(&mark, 1, 1, false), counted[pass] ? 1 : 0) << pass;
    EXPECT_EQ(mark, after[pass]) << pass;
  }
}

TEST(EvaporateAndCount, WithDiffusionItOnlyCounts) {
  std::int32_t mark = 255;
  EXPECT_EQ(passes::EvaporateAndCount(&mark, 1, 1, true), 1);
  EXPECT_EQ(mark, 255);
}

TEST(EvaporateAndCount, ZeroStepNeverEvaporatesButStillCountsFromThree) {
  std::int32_t three = 3, two = 2;
  EXPECT_EQ(passes::EvaporateAndCount(&three, 1, 0, false), 1);
  EXPECT_EQ(three, 3);
  EXPECT_EQ(passes::EvaporateAndCount(&two, 1, 0, false), 0);
}

// A small world with one mark of 255 at (10, 10) on an otherwise uniform field of 1.
class LoneMark : public testing::Test {
 protected:
  void SetUp() override {
    world.NewSetup(7, 0, 404, 404);
    world.cells.marks.At(10, 10) = 255;
  }
  TWorld world;
};

TEST_F(LoneMark, DiffusionIsSynchronous) {
  world.Diffuse(Rate(13));
  EXPECT_EQ(world.cells[10][10].mark, 1);
  for (std::int32_t dy = -1; dy <= 1; ++dy) {
    for (std::int32_t dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      EXPECT_EQ(world.cells[10 + dx][10 + dy].mark, 29) << dx << "," << dy;
    }
  }
  EXPECT_EQ(world.cells[12][10].mark, 1);
  EXPECT_EQ(world.cells[30][40].mark, 1);
  EXPECT_EQ(world.nbSums[11][10], 262.0L);
}

TEST_F(LoneMark, DiffusionWrapsOverTheEdges) {
  world.cells.marks.At(10, 10) = 1;
  world.cells.marks.At(0, 0) = 255;
  world.Diffuse(Rate(13));
  EXPECT_EQ(world.cells[57][57].mark, 29);
  EXPECT_EQ(world.cells[57][0].mark, 29);
  EXPECT_EQ(world.cells[0][57].mark, 29);
  EXPECT_EQ(world.cells[1][1].mark, 29);
}

TEST_F(LoneMark, RateOneFlattensEverythingToOne) {
  world.Diffuse(Rate(100));
  for (std::int32_t y = 0; y < world.cellsY; ++y) {
    for (std::int32_t x = 0; x < world.cellsX; ++x) ASSERT_EQ(world.cells[x][y].mark, 1);
  }
}

TEST_F(LoneMark, NoMarkFallsBelowOneEvenAmongZeros) {
  for (std::int32_t y = 0; y < world.cellsY; ++y) {
    for (std::int32_t x = 0; x < world.cellsX; ++x) world.cells.marks.At(x, y) = 0;
  }
  world.Diffuse(Rate(0));
  for (std::int32_t y = 0; y < world.cellsY; ++y) {
    for (std::int32_t x = 0; x < world.cellsX; ++x) ASSERT_EQ(world.cells[x][y].mark, 1);
  }
}

TEST_F(LoneMark, DrawingPassCountsAndEvaporatesWithoutDiffusion) {
  world.cells.marks.At(20, 20) = 3;  // evapStep 1: 3 is not above 3
  world.cells.marks.At(21, 20) = 4;
  RunParams params;
  params.diffuseOn = false;
  EXPECT_EQ(world.DrawWorld(params), 2);
  EXPECT_EQ(world.cells[10][10].mark, 254);
  EXPECT_EQ(world.cells[21][20].mark, 3);
  EXPECT_EQ(world.cells[20][20].mark, 3);
}

TEST_F(LoneMark, APaintedMarkIsCountedOnceThenDiffusedInTheSameStep) {
  // What an observer is handed at the observation point, with the mark it sees there.
  struct Seen : TWorldObserver {
    void Observe(const TWorld& w, const RunParams&, std::int32_t count) override {
      plotted = count;
      markThen = w.cells[10][10].mark;
    }
    std::int32_t plotted = -1, markThen = -1;
  } seen;
  world.Attach(seen);
  RunParams params;  // diffusion on, rate 0.13
  EXPECT_EQ(world.DoStep(params), 1);
  EXPECT_EQ(seen.plotted, 1);
  EXPECT_EQ(seen.markThen, 255);  // counted before the diffusion
  EXPECT_EQ(world.cells[10][10].mark, 1);
  EXPECT_EQ(world.cells[11][10].mark, 29);
}

}  // namespace
}  // namespace trelvash
