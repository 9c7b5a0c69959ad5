// Trail metrics: marked cells, trails through the eight neighbours across the wrapped
// edges, the largest trail and the agents on marked cells, on hand-made fields, against a
// plain breadth-first labelling on random fields, and taken from a running world.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "metrics/trail_metrics.h"
#include "model/world.h"
#include "tests/support/case_name.h"

namespace trelvash {
namespace {

// The threshold the hand-made fields are measured with; '#' is a mark above it, '.' one
// at it (not marked).
constexpr std::int32_t kThreshold = 3;

// Marks lie row by row, so cell (x, y) is at y * cols + x, and marks must hold cols * rows
// entries.
struct TField {
  std::int32_t cols = 0;
  std::int32_t rows = 0;
  std::vector<std::int32_t> marks;
};

/// Rows of '#' (marked) and '.' (not marked), all of one length.
TField Field(const std::vector<std::string>& rows) {
  TField field;
  field.rows = static_cast<std::int32_t>(rows.size());
  // With no rows there is no first row to ask for its length, so the width is 0.
  field.cols = rows.empty() ? 0 : static_cast<std::int32_t>(rows[0].size());
  for (const std::string& row : rows) {
    EXPECT_EQ(static_cast<std::int32_t>(row.size()), field.cols) << row;
    // The two values, 4 and 3, sit right beside the threshold, so a counter that took >= for >
    // would count every '.' too.
    for (const char c : row) field.marks.push_back(c == '#' ? kThreshold + 1 : kThreshold);
  }
  return field;
}

// The cells are not checked against any grid, which lets a test put an agent outside its field.
// The other members of each agent keep their defaults.
std::vector<TAgent> AgentsAt(const std::vector<std::pair<std::int32_t, std::int32_t>>& cells) {
  std::vector<TAgent> agents(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    agents[i].cellX = cells[i].first;
    agents[i].cellY = cells[i].second;
  }
  return agents;
}

struct FieldCase {
  const char* name;
  std::vector<std::string> rows;
  std::int32_t marked;
  std::int32_t trails;
  std::int32_t largest;
};

// googletest finds this overload through the argument's namespace and prints the name instead of
// the raw bytes of the struct.
void PrintTo(const FieldCase& c, std::ostream* os) {
  *os << c.name;
}

class HandMadeFields : public testing::TestWithParam<FieldCase> {};

// Each case gets a new counter, so nothing left from an earlier field can affect it. The
// random-field test covers reuse of one counter.
TEST_P(HandMadeFields, CountMarkedCellsTrailsAndTheLargest) {
  const FieldCase& c = GetParam();
  const TField field = Field(c.rows);
  TTrailCounter counter;
  const TTrailMetrics m =
      counter.Measure(field.marks.data(), field.cols, field.rows, kThreshold, {});
  EXPECT_EQ(m.marked, c.marked);
  EXPECT_EQ(m.trails, c.trails);
  EXPECT_EQ(m.largest, c.largest);
}

// Distance counts both ways round. In "#..#" columns 0 and 3 are two cells apart inside the row
// but adjacent across the edge, so they join. In "#.#." columns 0 and 2 are two steps apart either
// way, giving two trails of three cells. In the 6 x 4 grid of the last case, (0,0) and (3,2) are 3
// columns and 2 rows apart whichever way one goes.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandMadeFields,
    testing::Values(
        FieldCase{"Empty", {"....", "....", "...."}, 0, 0, 0},
        FieldCase{"Full", {"#####", "#####", "#####", "#####"}, 20, 1, 20},
        FieldCase{"OneCellMarked", {"#"}, 1, 1, 1}, FieldCase{"OneCellUnmarked", {"."}, 0, 0, 0},
        FieldCase{"SidesJoin", {".....", ".##..", "..#..", "....."}, 3, 1, 3},
        FieldCase{"CornersJoin", {".....", ".#...", "..#..", "...#.", "....."}, 3, 1, 3},
        FieldCase{"AGapSeparates", {".....", ".#.#.", ".....", ".#...", "....."}, 3, 3, 1},
        FieldCase{"TwoTrailsOfDifferentSize",
                  {"......", ".##...", ".##...", "....#.", "....#.", "......"},
                  6,
                  2,
                  4},
        FieldCase{"LeftAndRightEdgesJoin", {"......", "#....#", "......"}, 2, 1, 2},
        FieldCase{"TopAndBottomEdgesJoin", {"..#..", ".....", ".....", "..#.."}, 2, 1, 2},
        FieldCase{"DiagonalAcrossTheLeftEdge", {".....", "#....", "....#", "....."}, 2, 1, 2},
        FieldCase{
            "OppositeCornersJoinAcrossBothEdges", {"#....", ".....", ".....", "....#"}, 2, 1, 2},
        FieldCase{"AllFourCornersAreOneTrail", {"#...#", ".....", ".....", "#...#"}, 4, 1, 4},
        FieldCase{"ADiagonalWrappingAcrossBothEdges",
                  {"...#..", "....#.", ".....#", "#.....", ".#....", "..#..."},
                  6,
                  1,
                  6},
        FieldCase{"ARingAroundTheTorus", {"......", "######", "......"}, 6, 1, 6},
        FieldCase{"StripesTwoApartStaySeparate", {"#.#.", "#.#.", "#.#."}, 6, 2, 3},
        FieldCase{"OneColumnWrapsOntoItself", {"#", ".", "#"}, 2, 1, 2},
        FieldCase{"OneRowWrapsOntoItself", {"#.#"}, 2, 1, 2},
        FieldCase{"OneRowOfFourAGapOfTwoJoinsRoundTheBack", {"#..#"}, 2, 1, 2},
        FieldCase{"TwoByTwoDiagonal", {"#.", ".#"}, 2, 1, 2},
        FieldCase{
            "SeparateOnlyBecauseTheGridIsWide", {"#.....", "......", "...#..", "......"}, 2, 2, 1}),
    testing_support::ByCase());

TEST(TrailCounter, AMarkAtTheThresholdIsNotMarkedOneAboveIs) {
  // Besides the values next to the threshold, a negative mark and the largest 32-bit one show that
  // the comparison holds at the ends of the range.
  const std::int32_t marks[] = {kThreshold, kThreshold + 1, 0, -5, 2147483647, kThreshold - 1};
  TTrailCounter counter;
  const TTrailMetrics m = counter.Measure(marks, 6, 1, kThreshold, {});
  EXPECT_EQ(m.marked, 2);
  EXPECT_EQ(m.trails, 2);  // columns 1 and 4 are three apart
}

TEST(TrailCounter, AgentsOnMarkedCellsAreOnTrail) {
  const TField field = Field({"##..", "....", "...#"});
  TTrailCounter counter;
  // On (0,0) and (3,2) marked; (2,1) not; one outside the grid counts as off the trail.
  const std::vector<TAgent> agents = AgentsAt({{0, 0}, {2, 1}, {3, 2}, {4, 0}, {0, 0}});
  const TTrailMetrics m =
      counter.Measure(field.marks.data(), field.cols, field.rows, kThreshold, agents);
  EXPECT_EQ(m.agents, 5);
  // Two agents share (0,0) and each counts, and the third is at (3,2). If column 4 were wrapped to
  // column 0, the outside agent would land on a mark and make this 4.
  EXPECT_EQ(m.agentsOnTrail, 3);
  // Exact comparison works here because 3 / 5 in doubles rounds to the same value as the literal
  // 0.6.
  EXPECT_EQ(m.OnTrail(), 0.6);
}

// A plain 0 / 0 would give NaN, which equals nothing, so the division needs a case of its own.
TEST(TrailCounter, NoAgentsIsAShareOfZero) {
  const TField field = Field({"##"});
  TTrailCounter counter;
  const TTrailMetrics m =
      counter.Measure(field.marks.data(), field.cols, field.rows, kThreshold, {});
  EXPECT_EQ(m.agents, 0);
  EXPECT_EQ(m.OnTrail(), 0.0);
}

// The pointer is null in all three calls, so sizes must be judged before any mark is read. 65536 *
// 65536 is 2^32, which cut to 32 bits is 0 and would pass for an empty field.
TEST(TrailCounter, AFieldWithoutCellsHasNothing) {
  TTrailCounter counter;
  EXPECT_EQ(counter.Measure(nullptr, 0, 0, kThreshold, {}), TTrailMetrics{});
  EXPECT_THROW(counter.Measure(nullptr, -1, 3, kThreshold, {}), std::invalid_argument);
  EXPECT_THROW(counter.Measure(nullptr, 65536, 65536, kThreshold, {}), std::invalid_argument);
}

TEST(TrailCounter, ALongWindingTrailNeedsNoRecursion) {
  // A serpentine over a 1000 x 1000 field: every other row full, joined at alternate ends,
  // a single trail of about half a million cells.
  constexpr std::int32_t n = 1000;
  std::vector<std::int32_t> marks(static_cast<std::size_t>(n) * n, 0);
  std::int32_t expected = 0;
  // Row n - 1 stays empty, so the last full row, 998, does not connect to row 0 round the bottom
  // edge. The 500 full rows of 996 cells and the 499 joining cells make 498499.
  for (std::int32_t y = 0; y < n - 1; ++y) {
    for (std::int32_t x = 0; x < n; ++x) {
      // Two free columns at each side, so the rows do not join across the edge.
      const bool on = y % 2 == 0 ? (x >= 2 && x < n - 2) : ((y / 2) % 2 == 0 ? x == n - 3 : x == 2);
      if (on) {
        marks[static_cast<std::size_t>(y) * n + x] = 1;
        ++expected;
      }
    }
  }
  TTrailCounter counter;
  const TTrailMetrics m = counter.Measure(marks.data(), n, n, 0, {});
  EXPECT_EQ(m.marked, expected);
  EXPECT_EQ(m.trails, 1);
  EXPECT_EQ(m.largest, expected);
}

// --- against a plain labelling ---------------------------------------------------------------

/// Breadth-first labelling with an explicit queue and a visited flag per cell: a different
/// way to the same numbers.
TTrailMetrics ReferenceMetrics(const TField& f, std::int32_t threshold) {
  // The agent members keep their defaults, which matches a measurement taken with an empty agent
  // list.
  TTrailMetrics m;
  // Char rather than bool, because vector<bool> packs bits and could not give the char reference
  // taken in the loop below.
  std::vector<char> seen(f.marks.size(), 0);
  const auto marked = [&](std::int32_t x, std::int32_t y) {
    return f.marks[static_cast<std::size_t>(y) * f.cols + x] > threshold;
  };
  for (std::int32_t y0 = 0; y0 < f.rows; ++y0) {
    for (std::int32_t x0 = 0; x0 < f.cols; ++x0) {
      // Each marked cell is counted here once, before the visited check, so marked does not depend
      // on the flooding. Only a marked cell not yet visited starts a new trail.
      if (!marked(x0, y0)) continue;
      ++m.marked;
      if (seen[static_cast<std::size_t>(y0) * f.cols + x0]) continue;
      ++m.trails;
      std::int32_t size = 0;
      std::deque<std::pair<std::int32_t, std::int32_t>> queue{{x0, y0}};
      // A cell is flagged when it is queued, not when it is taken out. Otherwise several
      // neighbours could queue it and size would count it more than once.
      seen[static_cast<std::size_t>(y0) * f.cols + x0] = 1;
      while (!queue.empty()) {
        const auto [x, y] = queue.front();
        queue.pop_front();
        ++size;
        for (std::int32_t dy = -1; dy <= 1; ++dy) {
          for (std::int32_t dx = -1; dx <= 1; ++dx) {
            // The remainder of a negative number is negative in C++, so cols is added before the
            // second one: x = 0, dx = -1, cols = 5 gives -1, then 4. With one or two columns
            // several dx reach the same cell, and the visited flag keeps it from counting twice.
            const std::int32_t nx = ((x + dx) % f.cols + f.cols) % f.cols;
            const std::int32_t ny = ((y + dy) % f.rows + f.rows) % f.rows;
            char& s = seen[static_cast<std::size_t>(ny) * f.cols + nx];
            if (!s && marked(nx, ny)) {
              s = 1;
              queue.emplace_back(nx, ny);
            }
          }
        }
      }
      m.largest = std::max(m.largest, size);
    }
  }
  return m;
}

TEST(TrailCounter, AgreesWithAPlainLabellingOnRandomFields) {
  // The engine's output is fixed by the standard and is reduced with % rather than a distribution,
  // so a failing round number gives the same field on every platform.
  std::mt19937 random(12345);
  // One counter for all: its buffer, left from larger fields, must not leak into smaller.
  TTrailCounter counter;
  // The first size is followed by a single cell, so the counter shrinks from 1200 cells to 1 at
  // once. The list is gone through 30 times in the 300 rounds.
  const std::pair<std::int32_t, std::int32_t> sizes[] = {
      {40, 30}, {1, 1}, {1, 17}, {17, 1}, {2, 2}, {3, 2}, {2, 5}, {9, 9}, {64, 3}, {5, 40}};
  for (int round = 0; round < 300; ++round) {
    const auto [cols, rows] = sizes[static_cast<std::size_t>(round) % std::size(sizes)];
    // Density runs from 0 to 100 and is compared with a draw of 0 to 99, so 0 leaves the field
    // empty and 100 marks every cell.
    const int density = static_cast<int>(random() % 101);
    TField field{cols, rows, {}};
    for (std::int32_t i = 0; i < cols * rows; ++i) {
      field.marks.push_back(static_cast<int>(random() % 100) < density ? 9 : 2);
    }
    const TTrailMetrics expected = ReferenceMetrics(field, 5);
    const TTrailMetrics m = counter.Measure(field.marks.data(), cols, rows, 5, {});
    ASSERT_EQ(m, expected) << "round " << round << ", " << cols << " x " << rows << ", density "
                           << density;
  }
}

// --- the observer on a running world ---------------------------------------------------------

struct TMeasured {
  std::int32_t step;
  TTrailMetrics metrics;
};

struct ObserverCase {
  const char* name;
  bool diffuseOn;
  double rate;
};

void PrintTo(const ObserverCase& c, std::ostream* os) {
  *os << c.name;
}

class ObservedRuns : public testing::TestWithParam<ObserverCase> {};

TEST_P(ObservedRuns, MeasuresTheChosenStepsAndItsMarkedCellsAreTheCount) {
  const ObserverCase c = GetParam();
  constexpr std::int32_t kSteps = 230;
  std::vector<TMeasured> measured;
  // Every 50th step is due, and so is the last one, 229, though it is no multiple of 50.
  TTrailObserver observer(50, kSteps - 1, [&](std::int32_t step, const TTrailMetrics& m) {
    measured.push_back({step, m});
  });
  // Both worlds get the same seed, setup and parameters. Only one is observed, so a difference
  // between them comes from observing.
  TWorld world, plain;
  world.seed = plain.seed = 11;
  world.Attach(observer);
  world.NewSetup(4, 300, 200, 160);
  plain.NewSetup(4, 300, 200, 160);
  RunParams params;
  params.diffuseOn = c.diffuseOn;
  params.evaporateRate = c.rate;
  std::vector<std::int32_t> counts;
  for (std::int32_t step = 0; step < kSteps; ++step) {
    // This must come before the step: without diffusion, a step that was not announced becomes a
    // fault.
    observer.BeforeStep(world, params);
    counts.push_back(world.DoStep(params));
    // Observing changes nothing.
    ASSERT_EQ(plain.DoStep(params), counts.back()) << "step " << step;
  }
  ASSERT_EQ(observer.Fault(), "");
  // An ASSERT, because the loop below indexes the six expected steps by the number of
  // measurements.
  ASSERT_EQ(measured.size(), 6u);
  const std::int32_t steps[] = {0, 50, 100, 150, 200, 229};
  for (std::size_t i = 0; i < measured.size(); ++i) {
    const TMeasured& m = measured[i];
    EXPECT_EQ(m.step, steps[i]);
    // DoStep returns the number of marked cells for its step, an independent count that the
    // observer's must equal.
    EXPECT_EQ(m.metrics.marked, counts[static_cast<std::size_t>(m.step)]);
    EXPECT_EQ(m.metrics.agents, 300);
    EXPECT_LE(m.metrics.largest, m.metrics.marked);
    EXPECT_LE(m.metrics.trails, m.metrics.marked);
  }
  // A settled run has trails, and agents on them.
  EXPECT_GT(measured.back().metrics.trails, 0);
  EXPECT_GT(measured.back().metrics.agentsOnTrail, 0);
  // std::equal below runs over the first world's length only, so a difference in length is
  // reported here.
  EXPECT_EQ(world.cells.marks.Size(), plain.cells.marks.Size());
  EXPECT_TRUE(std::equal(world.cells.marks.Data(),
                         world.cells.marks.Data() + world.cells.marks.Size(),
                         plain.cells.marks.Data()));
}

// With diffusion off the pass lowers what it counts; rate 0.13 lowers by 1, and a cell that
// decays to the threshold in the very pass would be missed on the lowered field.
INSTANTIATE_TEST_SUITE_P(Cases, ObservedRuns,
                         testing::Values(ObserverCase{"Diffusion", true, 0.13},
                                         ObserverCase{"NoDiffusion", false, 0.13},
                                         ObserverCase{"NoDiffusionFastEvaporation", false, 0.35},
                                         ObserverCase{"NoDiffusionNoEvaporation", false, 0.0}),
                         testing_support::ByCase());

// Step 0 would be due for measuring, so zero calls shows that the fault held the measurement back
// and not that none was due.
TEST(TrailObserver, WithoutDiffusionAMissedBeforeStepIsAFaultAndNothingIsMeasured) {
  std::int32_t calls = 0;
  TTrailObserver observer(10, 19, [&](std::int32_t, const TTrailMetrics&) { ++calls; });
  TWorld world;
  world.seed = 2;
  world.Attach(observer);
  world.NewSetup(7, 50, 404, 404);
  RunParams params;
  params.diffuseOn = false;
  for (int step = 0; step < 5; ++step) world.DoStep(params);
  EXPECT_NE(observer.Fault(), "");
  EXPECT_EQ(calls, 0);
}

// An interval of 0 cannot be used as a divisor, so it is treated as 1.
TEST(TrailObserver, EveryBelowOneMeasuresEveryStep) {
  std::vector<std::int32_t> steps;
  TTrailObserver observer(0, 4,
                          [&](std::int32_t step, const TTrailMetrics&) { steps.push_back(step); });
  TWorld world;
  world.seed = 2;
  world.Attach(observer);
  world.NewSetup(7, 10, 100, 100);
  RunParams params;
  for (int step = 0; step < 5; ++step) {
    observer.BeforeStep(world, params);
    world.DoStep(params);
  }
  // Step 4 is due both by the interval and as the last step, yet appears once.
  EXPECT_EQ(steps, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace trelvash
