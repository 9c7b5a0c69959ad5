// The estimators against functions whose indices are known exactly, and the p-values of
// Student's t against its published table.
//
// Every test uses fixed seeds, so that its numbers are always the same; the tolerances are
// what the estimators' spread at that sample size allows, worked out from the bootstrap's
// own interval (a 95 % interval is about 3.92 standard deviations wide; an estimate is
// allowed 4 of them from the true value) and checked to be narrow enough to mean something.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "experiment/analyse.h"
#include "experiment/analysis.h"
#include "experiment/design.h"
#include "experiment/design_table.h"

namespace trelvash::sweep {
namespace {

using std::numbers::pi;

/// The outputs of f over the points of a design whose unit cube f maps itself.
template <class TFunction>
std::vector<double> Outputs(const TUnitDesign& d, const TFunction& f) {
  std::vector<double> y;
  for (std::int64_t p = 0; p < d.points; ++p) {
    y.push_back(f(std::vector<double>(d.unit.begin() + p * d.dimensions,
                                      d.unit.begin() + (p + 1) * d.dimensions)));
  }
  return y;
}

/// |estimate - truth| within 4 standard deviations of the bootstrap, whose 95 % interval
/// [low, high] is 3.92 of them wide; and the interval narrower than `widest`.
void ExpectWithinSpread(double estimate, double low, double high, double truth, double widest,
                        const std::string& what) {
  const double sigma = (high - low) / 3.92;
  EXPECT_LE(high - low, widest) << what;
  EXPECT_LE(low, estimate) << what;
  EXPECT_LE(estimate, high) << what;
  EXPECT_NEAR(estimate, truth, 4 * sigma) << what << ": interval " << low << ".." << high;
}

TEST(SobolIndices, OfTheIshigamiFunctionAreItsKnownValues) {
  // Ishigami and Homma (1990): f = sin x1 + a sin^2 x2 + b x3^4 sin x1 on [-pi, pi]^3, with
  // a = 7, b = 0.1. Its variances are exact (Sobol' and Levitan 1999; the values 0.3139,
  // 0.4424, 0 and 0.5576, 0.4424, 0.2437 of Saltelli et al., Global Sensitivity Analysis:
  // The Primer, 2008, table 4.2 ff.):
  //   V1 = (1 + b pi^4 / 5)^2 / 2, V2 = a^2 / 8, V3 = 0, V13 = 8 b^2 pi^8 / 225,
  //   V = a^2 / 8 + b pi^4 / 5 + b^2 pi^8 / 18 + 1/2.
  constexpr double a = 7, b = 0.1;
  const double v1 = std::pow(1 + b * std::pow(pi, 4) / 5, 2) / 2;
  const double v2 = a * a / 8;
  const double v13 = 8 * b * b * std::pow(pi, 8) / 225;
  const double v = a * a / 8 + b * std::pow(pi, 4) / 5 + b * b * std::pow(pi, 8) / 18 + 0.5;
  const double s1[3] = {v1 / v, v2 / v, 0};
  const double st[3] = {(v1 + v13) / v, v2 / v, v13 / v};
  ASSERT_NEAR(s1[0], 0.3139, 1e-4);
  ASSERT_NEAR(st[2], 0.2437, 1e-4);
  const TUnitDesign d = SaltelliDesign(8192, 3, 1);
  const std::vector<double> y = Outputs(d, [&](const std::vector<double>& u) {
    const double x1 = -pi + 2 * pi * u[0], x2 = -pi + 2 * pi * u[1], x3 = -pi + 2 * pi * u[2];
    return std::sin(x1) + a * std::pow(std::sin(x2), 2) + b * std::pow(x3, 4) * std::sin(x1);
  });
  const std::vector<TSobolIndex> indices = SobolIndices(y, 3, 1000, 3);
  ASSERT_EQ(indices.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const TSobolIndex& x = indices[i];
    const std::string name = "x" + std::to_string(i + 1);
    ExpectWithinSpread(x.s1, x.s1Low, x.s1High, s1[i], 0.1, "S1 of " + name);
    ExpectWithinSpread(x.st, x.stLow, x.stHigh, st[i], 0.1, "ST of " + name);
  }
}

TEST(SobolIndices, OfTheGFunctionAreItsKnownValues) {
  // Sobol's G function, prod (|4 x_i - 2| + a_i) / (1 + a_i) on [0, 1]^k: V_i =
  // 1 / (3 (1 + a_i)^2), V = prod (1 + V_i) - 1, S_i = V_i / V and ST_i = V_i prod_{j != i}
  // (1 + V_j) / V (Saltelli and Sobol' 1995). a = (0, 1, 4.5, 9, 99, 99) as in Saltelli
  // et al. 2010.
  const std::vector<double> a = {0, 1, 4.5, 9, 99, 99};
  const std::size_t k = a.size();
  std::vector<double> vi(k);
  double all = 1;
  for (std::size_t i = 0; i < k; ++i) {
    vi[i] = 1 / (3 * (1 + a[i]) * (1 + a[i]));
    all *= 1 + vi[i];
  }
  const double v = all - 1;
  const TUnitDesign d = SaltelliDesign(8192, k, 2);
  const std::vector<double> y = Outputs(d, [&](const std::vector<double>& u) {
    double g = 1;
    for (std::size_t i = 0; i < k; ++i) g *= (std::fabs(4 * u[i] - 2) + a[i]) / (1 + a[i]);
    return g;
  });
  const std::vector<TSobolIndex> indices = SobolIndices(y, k, 1000, 5);
  for (std::size_t i = 0; i < k; ++i) {
    const TSobolIndex& x = indices[i];
    const std::string name = "x" + std::to_string(i + 1);
    ExpectWithinSpread(x.s1, x.s1Low, x.s1High, vi[i] / v, 0.1, "S1 of " + name);
    ExpectWithinSpread(x.st, x.stLow, x.stHigh, vi[i] * all / (1 + vi[i]) / v, 0.1,
                       "ST of " + name);
  }
}

TEST(SobolIndices, AreTheSameNumbersForTheSameSeed) {
  const TUnitDesign d = SaltelliDesign(256, 2, 9);
  const std::vector<double> y =
      Outputs(d, [](const std::vector<double>& u) { return u[0] + u[1] * u[1]; });
  const std::vector<TSobolIndex> once = SobolIndices(y, 2, 500, 4);
  const std::vector<TSobolIndex> again = SobolIndices(y, 2, 500, 4);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(once[i].s1Low, again[i].s1Low);
    EXPECT_EQ(once[i].stHigh, again[i].stHigh);
  }
}

TEST(SobolIndices, OfAConstantOrOfTooFewOutputsAreNotANumber) {
  const std::vector<TSobolIndex> constant = SobolIndices(std::vector<double>(40, 3.0), 2, 10, 1);
  EXPECT_TRUE(std::isnan(constant[0].s1));
  EXPECT_TRUE(std::isnan(SobolIndices(std::vector<double>(7, 1.0), 2, 10, 1)[1].st));
  EXPECT_TRUE(SobolIndices({}, 0, 10, 1).empty());
}

TEST(MorrisIndices, OfALinearFunctionAreItsCoefficientsWithoutSpread) {
  // y = 3 x1 - 2 x2 + 0 x3: every elementary effect of x_i is its coefficient exactly.
  const TUnitDesign d = MorrisDesign(30, 3, 4, 6);
  const std::vector<double> y =
      Outputs(d, [](const std::vector<double>& u) { return 3 * u[0] - 2 * u[1]; });
  const std::vector<TMorrisIndex> m = MorrisIndices(d, y, 200, 1);
  const double c[3] = {3, -2, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(m[i].mu, c[i], 1e-12);
    EXPECT_NEAR(m[i].muStar, std::fabs(c[i]), 1e-12);
    EXPECT_NEAR(m[i].sigma, 0, 1e-12);
    EXPECT_NEAR(m[i].muStarLow, std::fabs(c[i]), 1e-12);
    EXPECT_NEAR(m[i].muStarHigh, std::fabs(c[i]), 1e-12);
  }
}

TEST(MorrisIndices, TellAnInteractionByItsSpreadAndSignsApartByMuStar) {
  // y = x1 x2 + (x3 - 1/2): the effect of x1 is x2, which is 0, 1/3, 2/3 or 1 on four
  // levels (or x2 + jump on the step before x2's), so its mu is positive, its sigma is not 0;
  // x3's effect is 1 in every trajectory.
  const TUnitDesign d = MorrisDesign(40, 3, 4, 8);
  const std::vector<double> y =
      Outputs(d, [](const std::vector<double>& u) { return u[0] * u[1] + (u[2] - 0.5); });
  const std::vector<TMorrisIndex> m = MorrisIndices(d, y, 200, 1);
  EXPECT_GT(m[0].sigma, 0.1);
  EXPECT_GT(m[1].sigma, 0.1);
  EXPECT_NEAR(m[2].mu, 1, 1e-12);
  EXPECT_NEAR(m[2].sigma, 0, 1e-12);
  for (const TMorrisIndex& x : m) {
    EXPECT_LE(x.muStarLow, x.muStar);
    EXPECT_LE(x.muStar, x.muStarHigh);
  }
}

TEST(MorrisIndices, OfADesignThatIsNoMorrisDesignAreNotANumber) {
  const TUnitDesign d = LatinHypercube(8, 3, 1);
  const std::vector<TMorrisIndex> m = MorrisIndices(d, std::vector<double>(8, 1.0), 10, 1);
  for (const TMorrisIndex& x : m) EXPECT_TRUE(std::isnan(x.mu));
  EXPECT_TRUE(
      std::isnan(MorrisIndices(MorrisDesign(2, 3, 4, 1), std::vector<double>{1.0}, 10, 1)[0].mu));
}

TEST(StudentTwoSidedP, IsThePublishedTable) {
  // Two-sided critical values of Student's t (e.g. Fisher and Yates's tables): P = 0.05 at
  // t = 12.706 (1 degree of freedom), 2.228 (10), 1.960 (infinitely many); P = 0.01 at 3.169
  // (10); and the Cauchy distribution's P(|T| >= 1) = 1/2.
  EXPECT_NEAR(StudentTwoSidedP(12.7062047, 1), 0.05, 1e-7);
  EXPECT_NEAR(StudentTwoSidedP(2.228138852, 10), 0.05, 1e-8);
  EXPECT_NEAR(StudentTwoSidedP(3.169272673, 10), 0.01, 1e-8);
  EXPECT_NEAR(StudentTwoSidedP(1.959963985, 1e9), 0.05, 1e-7);
  EXPECT_NEAR(StudentTwoSidedP(1, 1), 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(StudentTwoSidedP(0, 5), 1);
  EXPECT_DOUBLE_EQ(StudentTwoSidedP(-2.228138852, 10), StudentTwoSidedP(2.228138852, 10));
  EXPECT_TRUE(std::isnan(StudentTwoSidedP(1, 0)));
}

TEST(RankCorrelations, FindTheMonotoneInputsAndNotTheIdleOne) {
  // y = exp(3 x1) - x2^3 over a Latin hypercube: monotone in x1 (up) and x2 (down), so their
  // partial rank correlations are near 1 and -1; x3 plays no part, and its correlation is
  // that of noise, whose standard deviation is about 1 / sqrt(n - 3), 0.032 for n = 1000.
  const TUnitDesign d = LatinHypercube(1000, 3, 12);
  std::vector<std::vector<double>> inputs(3);
  std::vector<double> y;
  for (std::int64_t p = 0; p < d.points; ++p) {
    for (std::size_t k = 0; k < 3; ++k) inputs[k].push_back(d.At(p, k));
    y.push_back(std::exp(3 * d.At(p, 0)) - std::pow(d.At(p, 1), 3) * 10);
  }
  const std::vector<TRankCorrelation> r = RankCorrelations(inputs, y);
  EXPECT_GT(r[0].prcc, 0.8);
  EXPECT_LT(r[1].prcc, -0.8);
  EXPECT_LT(r[0].p, 1e-12);
  EXPECT_LT(r[1].p, 1e-12);
  EXPECT_LT(std::fabs(r[2].prcc), 4 * 0.032);
  EXPECT_GT(r[2].p, 1e-4);
}

TEST(RankCorrelations, OfAnInputThatDoesNotVaryAreNotANumber) {
  const std::vector<std::vector<double>> inputs = {{1, 2, 3, 4, 5}, {7, 7, 7, 7, 7}};
  const std::vector<TRankCorrelation> r =
      RankCorrelations(inputs, std::vector<double>{2, 4, 5, 9, 10});
  EXPECT_DOUBLE_EQ(r[0].prcc, 1);
  EXPECT_DOUBLE_EQ(r[0].p, 0);
  EXPECT_TRUE(std::isnan(r[1].prcc));
  EXPECT_TRUE(std::isnan(RankCorrelations(inputs, std::vector<double>(5, 1.0))[0].prcc));
}

TEST(Quantile, InterpolatesBetweenOrderStatistics) {
  std::vector<double> v = {4, 1, 3, 2};
  EXPECT_DOUBLE_EQ(Quantile(v, 0), 1);
  EXPECT_DOUBLE_EQ(Quantile(v, 1), 4);
  EXPECT_DOUBLE_EQ(Quantile(v, 0.5), 2.5);
  EXPECT_DOUBLE_EQ(Quantile(v, 0.25), 1.75);
}

TEST(AnalyseDesign, OfADesignsTableIsTheAnalysisOfItsPoints) {
  const TUnitDesign d = SaltelliDesign(64, 2, 3);
  std::string text = "point,a,b,unit:a,unit:b\n";
  std::vector<double> y;
  for (std::int64_t p = 0; p < d.points; ++p) {
    text += std::to_string(p) + ",x,y," + std::to_string(d.At(p, 0)) + "," +
            std::to_string(d.At(p, 1)) + "\n";
  }
  const TDesignTable table = ReadDesignTable(text);
  ASSERT_TRUE(table.Ok()) << table.error;
  y = Outputs(table.unit, [](const std::vector<double>& u) { return u[0] + 2 * u[1]; });
  const TAnalysis a = AnalyseDesign(table, y);
  ASSERT_TRUE(a.Ok()) << a.error;
  EXPECT_EQ(a.method, TDesignMethod::Sobol);
  const std::vector<TSobolIndex> direct = SobolIndices(y, 2);
  EXPECT_EQ(a.sobol[1].s1, direct[1].s1);
  const std::string csv = AnalysisCsv(a);
  EXPECT_TRUE(csv.starts_with("parameter,S1,S1_low,S1_high,ST,ST_low,ST_high\na,")) << csv;
  EXPECT_EQ(AnalyseDesign(table, std::vector<double>{1.0}).error,
            "1 values for a design of 256 points");
}

}  // namespace
}  // namespace trelvash::sweep
