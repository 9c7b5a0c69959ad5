// The designs' points: the strata of a Latin hypercube, the nets of the Sobol sequence and
// its first published points, Saltelli's rows, Morris's trajectories on their grid, the same
// points for a seed, and the table that `trelvash-sweep design` writes read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <stdexcept>

#include "experiment/design.h"
#include "experiment/design_table.h"
#include "experiment/experiment.h"

namespace trelvash::sweep {
namespace {

TEST(LatinHypercube, PutsOnePointInEachStratumOfEveryDimension) {
  for (const std::int64_t n : {1, 7, 64, 1000}) {
    const TUnitDesign d = LatinHypercube(n, 5, 42);
    ASSERT_EQ(d.points, n);
    ASSERT_EQ(d.unit.size(), static_cast<std::size_t>(n) * 5);
    for (std::size_t k = 0; k < 5; ++k) {
      std::vector<int> hits(static_cast<std::size_t>(n), 0);
      for (std::int64_t p = 0; p < n; ++p) {
        const double u = d.At(p, k);
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        ++hits[static_cast<std::size_t>(std::floor(u * static_cast<double>(n)))];
      }
      EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](int h) { return h == 1; }))
          << "n " << n << " dimension " << k;
    }
  }
}

TEST(Designs, AreTheSamePointsForASeedAndOthersForAnother) {
  EXPECT_EQ(LatinHypercube(50, 3, 7).unit, LatinHypercube(50, 3, 7).unit);
  EXPECT_NE(LatinHypercube(50, 3, 7).unit, LatinHypercube(50, 3, 8).unit);
  EXPECT_EQ(SaltelliDesign(32, 4, 7).unit, SaltelliDesign(32, 4, 7).unit);
  EXPECT_NE(SaltelliDesign(32, 4, 7).unit, SaltelliDesign(32, 4, 8).unit);
  EXPECT_EQ(MorrisDesign(10, 4, 4, 7).unit, MorrisDesign(10, 4, 4, 7).unit);
  EXPECT_NE(MorrisDesign(10, 4, 4, 7).unit, MorrisDesign(10, 4, 4, 8).unit);
}

TEST(SobolSequence, StartsWithThePublishedPoints) {
  // The unscrambled sequence in Gray-code order, as every implementation of Joe and Kuo's
  // numbers starts it: (0, 0), (1/2, 1/2), (3/4, 1/4), (1/4, 3/4), (3/8, 3/8), ...
  const TUnitDesign d = SobolSequence(5, 2);
  const std::vector<double> want = {0, 0, 0.5, 0.5, 0.75, 0.25, 0.25, 0.75, 0.375, 0.375};
  EXPECT_EQ(d.unit, want);
  // Every dimension's second point is 1/2.
  const TUnitDesign all = SobolSequence(2, kMaxSobolDimensions);
  for (std::size_t k = 0; k < kMaxSobolDimensions; ++k) EXPECT_EQ(all.At(1, k), 0.5) << k;
}

TEST(SobolSequence, EveryDimensionsFirst2ToTheMPointsFillThe2ToTheMIntervals) {
  // Each one-dimensional projection of the first 2^m points of a Sobol sequence is a
  // (0, m, 1)-net: one point in each interval [j / 2^m, (j + 1) / 2^m). It holds only when
  // every direction number is odd and below 2^i as the table must give them.
  constexpr int kM = 10;
  const TUnitDesign d = SobolSequence(1 << kM, kMaxSobolDimensions);
  for (std::size_t k = 0; k < kMaxSobolDimensions; ++k) {
    std::set<std::int64_t> cells;
    for (std::int64_t p = 0; p < d.points; ++p)
      cells.insert(static_cast<std::int64_t>(d.At(p, k) * (1 << kM)));
    EXPECT_EQ(cells.size(), std::size_t{1} << kM) << "dimension " << k + 1;
  }
  // The first two dimensions together are a (0, m, 2)-net: one point in each of the 2^m
  // boxes of every shape 2^-a x 2^-(m-a).
  for (int a = 0; a <= kM; ++a) {
    std::set<std::pair<std::int64_t, std::int64_t>> boxes;
    for (std::int64_t p = 0; p < d.points; ++p) {
      boxes.insert({static_cast<std::int64_t>(d.At(p, 0) * (1 << a)),
                    static_cast<std::int64_t>(d.At(p, 1) * (1 << (kM - a)))});
    }
    EXPECT_EQ(boxes.size(), std::size_t{1} << kM) << "a = " << a;
  }
}

TEST(SaltelliDesign, EachGroupIsAThenEachAbThenB) {
  constexpr std::size_t k = 3;
  const TUnitDesign d = SaltelliDesign(64, k, 5);
  ASSERT_EQ(d.points, 64 * static_cast<std::int64_t>(k + 2));
  for (std::int64_t g = 0; g < d.points; g += k + 2) {
    for (std::size_t i = 0; i < k; ++i) {
      for (std::size_t c = 0; c < k; ++c) {
        EXPECT_EQ(d.At(g + 1 + static_cast<std::int64_t>(i), c),
                  d.At(g + (c == i ? static_cast<std::int64_t>(k) + 1 : 0), c));
      }
    }
  }
  // A and B are the two halves of a digitally shifted Sobol sequence: a shift keeps the net,
  // so the first 64 A points fill the 64 intervals of each dimension.
  for (std::size_t c = 0; c < k; ++c) {
    std::set<std::int64_t> cells;
    for (std::int64_t g = 0; g < d.points; g += k + 2)
      cells.insert(static_cast<std::int64_t>(d.At(g, c) * 64));
    EXPECT_EQ(cells.size(), 64u);
  }
  EXPECT_EQ(InferDesignMethod(d), TDesignMethod::Sobol);
}

TEST(MorrisDesign, TrajectoriesMoveEachCoordinateOnceByHalfTheLevelsOnTheGrid) {
  for (const std::int32_t levels : {2, 4, 6}) {
    constexpr std::size_t k = 4;
    const TUnitDesign d = MorrisDesign(20, k, levels, 3);
    ASSERT_EQ(d.points, 20 * static_cast<std::int64_t>(k + 1));
    const double jump = levels / (2.0 * (levels - 1));
    for (std::int64_t t = 0; t < d.points; t += k + 1) {
      std::vector<int> moves(k, 0);
      for (std::int64_t s = 0; s <= static_cast<std::int64_t>(k); ++s) {
        for (std::size_t c = 0; c < k; ++c) {
          const double level = d.At(t + s, c) * (levels - 1);
          EXPECT_NEAR(level, std::round(level), 1e-12);  // on the grid
          EXPECT_GE(d.At(t + s, c), 0.0);
          EXPECT_LE(d.At(t + s, c), 1.0);
          if (s > 0 && d.At(t + s, c) != d.At(t + s - 1, c)) {
            ++moves[c];
            EXPECT_NEAR(std::fabs(d.At(t + s, c) - d.At(t + s - 1, c)), jump, 1e-12);
          }
        }
      }
      EXPECT_EQ(moves, std::vector<int>(k, 1)) << "levels " << levels;
    }
    EXPECT_EQ(InferDesignMethod(d), TDesignMethod::Morris);
  }
  EXPECT_EQ(InferDesignMethod(LatinHypercube(30, 4, 1)), TDesignMethod::Lhs);
}

TEST(Designs, RefuseArgumentsNoDesignIsMadeOf) {
  EXPECT_THROW(LatinHypercube(0, 3, 1), std::invalid_argument);
  EXPECT_THROW(LatinHypercube(-5, 3, 1), std::invalid_argument);
  EXPECT_THROW(LatinHypercube(10, 0, 1), std::invalid_argument);
  EXPECT_THROW(SaltelliDesign(10, kMaxSobolParameters + 1, 1), std::invalid_argument);
  EXPECT_THROW(SaltelliDesign(kMaxDesignPoints, 4, 1), std::invalid_argument);  // 6 million points
  EXPECT_THROW(MorrisDesign(10, 3, 5, 1), std::invalid_argument);
  EXPECT_THROW(MorrisDesign(10, 3, 0, 1), std::invalid_argument);
  EXPECT_THROW(SobolSequence(4, kMaxSobolDimensions + 1), std::invalid_argument);
  EXPECT_THROW(SobolSequence(-1, 2), std::invalid_argument);
  EXPECT_EQ(TDesignRandom(1).Below(0), 0u);
  EXPECT_EQ(TDesignRandom(1).Below(1), 0u);
}

TEST(DesignRandom, BelowIsUniformOverSmallRanges) {
  // 60,000 draws of 0..5: each value 10,000 times expected, with a standard deviation of
  // about 91; a fixed seed, so the counts are always these, and 5 sigma is far from them.
  TDesignRandom random(11);
  std::vector<int> counts(6, 0);
  for (int i = 0; i < 60000; ++i) ++counts[random.Below(6)];
  for (const int c : counts) EXPECT_NEAR(c, 10000, 5 * 91);
}

// --- the CSV of designs and tables --------------------------------------------------------------

TEST(ReadCsv, ReadsQuotedFieldsCrLfAndAMissingLastLineBreak) {
  const TCsvResult r = ReadCsv("a,\"b,c\"\r\n\"x\"\"y\",\"two\nlines\"\n3,4");
  ASSERT_TRUE(r.Ok()) << r.error;
  ASSERT_EQ(r.records.size(), 3u);
  EXPECT_EQ(r.records[0].fields, (std::vector<std::string>{"a", "b,c"}));
  EXPECT_EQ(r.records[1].fields, (std::vector<std::string>{"x\"y", "two\nlines"}));
  EXPECT_EQ(r.records[2].line, 4u);
  EXPECT_EQ(r.records[2].fields, (std::vector<std::string>{"3", "4"}));
}

TEST(ReadCsv, RefusesWithTheLine) {
  const struct {
    const char* text;
    std::uint32_t line;
    const char* says;
  } cases[] = {
      {"a\n\nb\n", 2, "an empty line"},
      {"a\n\"b\n", 2, "never ends"},
      {"a\n\"b\"c\n", 2, "after a quoted field"},
      {"a\nb\"c\n", 2, "double quote inside"},
  };
  for (const auto& c : cases) {
    const TCsvResult r = ReadCsv(c.text);
    EXPECT_EQ(r.errorLine, c.line) << c.text;
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
  }
}

TEST(DesignTable, ReadsBackWhatTheExperimentWrote) {
  const TExperimentResult r = ParseExperiment(
      "steps = 10\nrepetitions = 2\n[design]\nmethod = \"morris\"\nsamples = 3\nlevels = 4\n"
      "[ranges]\nagents = { from = 10, to = 40 }\nevaporate = { from = 0.1, to = 0.4 }\n"
      "[fixed]\nrule = \"hill\"\n",
      "exp.toml");
  ASSERT_TRUE(r.Ok()) << r.error;
  std::ostringstream text;
  WriteDesignTable(r.experiment, text);
  EXPECT_TRUE(text.str().starts_with("point,agents,evaporate,rule,unit:agents,unit:evaporate\n0,"))
      << text.str();
  const TDesignTable table = ReadDesignTable(text.str());
  ASSERT_TRUE(table.Ok()) << table.error;
  EXPECT_EQ(table.options, (std::vector<std::string>{"agents", "evaporate", "rule"}));
  EXPECT_EQ(table.sampled, (std::vector<std::string>{"agents", "evaporate"}));
  EXPECT_EQ(table.unit.points, 9);
  EXPECT_EQ(table.unit.unit, r.experiment.unit.unit);  // the shortest decimals read back exactly
  EXPECT_EQ(InferDesignMethod(table.unit), TDesignMethod::Morris);
}

TEST(DesignTable, RefusesWithTheLine) {
  EXPECT_EQ(ReadDesignTable("x,a\n0,1\n").error, "1: the first column is not 'point'");
  EXPECT_EQ(ReadDesignTable("point,a\n0,1\n2,1\n").error,
            "3: point '2' where point 1 belongs; the points are numbered from 0 in order");
  EXPECT_EQ(ReadDesignTable("point,unit:a\n0,1.5\n").error,
            "2: unit:a: '1.5' is no number in 0..1");
  EXPECT_EQ(ReadDesignTable("point,a\n0\n").error, "2: a row of 1 fields; the header has 2");
}

}  // namespace
}  // namespace trelvash::sweep
