// Sensitivity analysis of a model's output over a design (experiment/design.h): plain
// functions of the outputs, the same numbers on every machine for the same arguments.
//
//   SobolIndices      first-order indices by Saltelli's estimator (2010) and total indices by
//                     Jansen's (1999), from the outputs of SaltelliDesign in its order; the
//                     variance is that of the A and B rows together
//   MorrisIndices     the elementary effects of every trajectory, in the unit cube (the change
//                     of the output over the change of the coordinate): their mean mu, the mean
//                     of their magnitudes mu_star and their standard deviation sigma
//   RankCorrelations  the partial rank correlation of each input with the output (the inputs
//                     and the output replaced by their ranks, ties by their mean rank; the
//                     correlation of what the other inputs leave unexplained of each), with
//                     the two-sided p-value of Student's t with n - 2 - (k - 1) degrees of
//                     freedom
//
// The intervals are 95 % percentile intervals of a bootstrap (resampling the base samples
// or the trajectories with replacement, `resamples` times, from TDesignRandom(seed)).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "experiment/design.h"

namespace trelvash::sweep {

inline constexpr std::int32_t kDefaultResamples = 1000;
inline constexpr std::uint64_t kDefaultBootstrapSeed = 1;

struct TSobolIndex {
  double s1 = 0, s1Low = 0, s1High = 0;
  double st = 0, stLow = 0, stHigh = 0;
};

/// The indices of each of `parameters` parameters from outputs[j * (k + 2) + r] (r = 0 for A,
/// 1..k for AB^i, k + 1 for B). The outputs must be N * (k + 2) for some N >= 2; a variance
/// of 0 gives NaN indices.
std::vector<TSobolIndex> SobolIndices(std::span<const double> outputs, std::size_t parameters,
                                      std::int32_t resamples = kDefaultResamples,
                                      std::uint64_t seed = kDefaultBootstrapSeed);

struct TMorrisIndex {
  double mu = 0, muStar = 0, sigma = 0;
  double muStarLow = 0, muStarHigh = 0;
};

/// The indices of each dimension of a Morris design (trajectories of k + 1 points, each step
/// moving one coordinate) from the outputs at its points, in order.
std::vector<TMorrisIndex> MorrisIndices(const TUnitDesign& design, std::span<const double> outputs,
                                        std::int32_t resamples = kDefaultResamples,
                                        std::uint64_t seed = kDefaultBootstrapSeed);

struct TRankCorrelation {
  double prcc = 0;  ///< NaN when the input does not vary or depends on the others
  double p = 0;     ///< NaN with it
};

/// The partial rank correlation of each input with the output: inputs[i][point].
std::vector<TRankCorrelation> RankCorrelations(const std::vector<std::vector<double>>& inputs,
                                               std::span<const double> output);

/// P(|T| >= |t|) for Student's t with `df` degrees of freedom (df > 0).
double StudentTwoSidedP(double t, double df);

/// The q-quantile (0..1) of the values, interpolated linearly between order statistics
/// (Hyndman and Fan's seventh); `values` is reordered.
double Quantile(std::vector<double>& values, double q);

}  // namespace trelvash::sweep
