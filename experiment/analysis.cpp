/*
 * Turns model outputs at designed points into sensitivity estimates per parameter, with bootstrap
 * intervals for the variance-based and elementary-effect ones and p-values for the rank-based
 * ones. The first two compute a point estimate, repeat it on resampled groups or effects across
 * threads, then reduce the repeats to quantiles. Determinism rests on every resample owning a
 * generator derived from the seed and its number, and writing only its own slots. The rank path
 * uses no random numbers: it ranks, standardises, inverts a correlation matrix and reads partial
 * correlations from the inverse. NaN stands for "cannot be estimated" throughout, so results are
 * prefilled with it and the interval step filters it out.
 */
#include "experiment/analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <thread>
#include <tuple>

namespace trelvash::sweep {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// The generator of resample b: its own stream, so that the resamples come out the same
/// whichever threads draw them.
TDesignRandom ResampleRandom(std::uint64_t seed, std::int32_t b) {
  // Unsigned arithmetic wraps, so any seed is valid, and within one seed different b always give
  // different generator seeds.
  return TDesignRandom(seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(b) + 1);
}

/// Runs work(b) for b in 0..count-1 on a few threads, each b once.
template <class TWork>
void ForEachResample(std::int32_t count, const TWork& work) {
  // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
  // thread.
  const auto threads =
      static_cast<std::int32_t>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1u, 16u));
  // At least 16 resamples per thread, so a count below 32 runs on the calling thread; 1000
  // resamples on 8 hardware threads use all 8.
  const std::int32_t used = std::max(1, std::min(threads, count / 16));
  if (used <= 1) {
    for (std::int32_t b = 0; b < count; ++b) work(b);
    return;
  }
  std::vector<std::thread> pool;
  for (std::int32_t t = 0; t < used; ++t) {
    // t is copied because the loop goes on changing it; the rest is captured by reference and
    // outlives the threads, which are joined before returning. Thread t takes t, t + used, t + 2 *
    // used and so on, so no b is shared and work needs no lock as long as it writes only to slots
    // of its own b.
    pool.emplace_back([&, t] {
      for (std::int32_t b = t; b < count; b += used) work(b);
    });
  }
  for (std::thread& thread : pool) thread.join();
}

/// The 2.5 % and 97.5 % quantiles of the values of a bootstrap (NaN ones left out).
std::pair<double, double> Interval(std::vector<double> values) {
  // A resample can draw groups whose variance is 0 and so yield NaN, which would break the
  // ordering that the selection in Quantile relies on.
  std::erase_if(values, [](double v) { return std::isnan(v); });
  if (values.empty()) return {kNaN, kNaN};
  const double low = Quantile(values, 0.025);
  const double high = Quantile(values, 0.975);
  return {low, high};
}

/// The indices of the base samples `pick` (all when empty): first-order and total of each
/// parameter, into s1 and st.
void SobolEstimate(std::span<const double> y, std::size_t k, std::int64_t n,
                   const std::vector<std::int64_t>* pick, double* s1, double* st) {
  // Each base sample is a group of k + 2 consecutive outputs. A null pick uses every group once;
  // otherwise pick holds n group numbers, repeats allowed. Whole groups are drawn so that the A,
  // AB and B values stay paired.
  const std::size_t group = k + 2;
  double sumA = 0, sumB = 0, sumA2 = 0, sumB2 = 0;
  std::vector<double> first(k, 0.0), total(k, 0.0);
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t j = pick != nullptr ? (*pick)[static_cast<std::size_t>(i)] : i;
    const double* row = &y[static_cast<std::size_t>(j) * group];
    const double a = row[0];
    const double b = row[k + 1];
    sumA += a;
    sumB += b;
    sumA2 += a * a;
    sumB2 += b * b;
    for (std::size_t p = 0; p < k; ++p) {
      const double ab = row[1 + p];
      first[p] += b * (ab - a);
      total[p] += (a - ab) * (a - ab);
    }
  }
  const auto count = static_cast<double>(n);
  const double mean = (sumA + sumB) / (2 * count);
  // Population variance over the 2n A and B values. The ratios below are not clamped to 0..1: with
  // k = 1 and groups (-1, 1, 1) and (1, -1, -1), the variance is 1, first is 4 and total is 8, so
  // both indices come out as 2.
  const double variance = (sumA2 + sumB2) / (2 * count) - mean * mean;
  for (std::size_t p = 0; p < k; ++p) {
    // Written as a negation so that NaN, and a variance rounded slightly below 0, also give NaN
    // indices.
    if (!(variance > 0)) {
      s1[p] = st[p] = kNaN;
    } else {
      s1[p] = first[p] / count / variance;
      st[p] = total[p] / (2 * count) / variance;
    }
  }
}

/// Average ranks (1-based) of the values, ties sharing the mean of their ranks.
std::vector<double> Ranks(std::span<const double> values) {
  const std::size_t n = values.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  std::vector<double> ranks(n);
  // Each pass handles one run of equal values, at sorted positions i..j. For {5, 2, 5} the 2 gets
  // rank 1 and both fives get (1 + 2) / 2 + 1 = 2.5.
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i;
    while (j + 1 < n && values[order[j + 1]] == values[order[i]]) ++j;
    const double rank = (static_cast<double>(i) + static_cast<double>(j)) / 2 + 1;
    for (std::size_t m = i; m <= j; ++m) ranks[order[m]] = rank;
    i = j + 1;
  }
  return ranks;
}

/// The regularized incomplete beta function I_x(a, b) by its continued fraction (Lentz's
/// method), on the side of x where it converges fast.
double IncompleteBeta(double a, double b, double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  // Uses I_x(a, b) = 1 - I_(1-x)(b, a). The swapped call falls below its own threshold, so the
  // recursion goes one level deep.
  if (x > (a + 1) / (a + b + 2)) return 1 - IncompleteBeta(b, a, 1 - x);
  // Computed through logarithms because the gamma values themselves overflow for large arguments.
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                a * std::log(x) + b * std::log1p(-x)) /
                       a;
  constexpr double kTiny = 1e-300;
  // f starts at 1, so it converges to 1 plus the fraction, and the return subtracts that 1 again.
  // The first step gives d = 1, c = 2, f = 2.
  double f = 1, c = 1, d = 0;
  for (int i = 0; i <= 400; ++i) {
    const int m = i / 2;
    double numerator;
    if (i == 0) {
      numerator = 1;
    } else if (i % 2 == 0) {
      numerator = (m * (b - m) * x) / ((a + 2 * m - 1) * (a + 2 * m));
    } else {
      numerator = -((a + m) * (a + b + m) * x) / ((a + 2 * m) * (a + 2 * m + 1));
    }
    d = 1 + numerator * d;
    // A zero here would be divided by on the next operation, so it is replaced by a tiny number;
    // the same holds for c.
    if (std::fabs(d) < kTiny) d = kTiny;
    d = 1 / d;
    c = 1 + numerator / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    const double cd = c * d;
    f *= cd;
    if (std::fabs(1 - cd) < 1e-15) break;
  }
  return front * (f - 1);
}

}  // namespace

double Quantile(std::vector<double>& values, double q) {
  if (values.empty()) return kNaN;
  // The fractional position in sorted order, which needs q in 0..1. With 1000 values and q =
  // 0.025, h is 24.975, so the result lies 97.5 % of the way from the 25th smallest value to the
  // 26th.
  const double h = (static_cast<double>(values.size()) - 1) * q;
  const auto low = static_cast<std::size_t>(std::floor(h));
  const std::size_t high = std::min(low + 1, values.size() - 1);
  // A full sort is not needed: this puts the right value at low and nothing smaller after it, so
  // the next order statistic is the minimum of the tail.
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(low), values.end());
  const double a = values[low];
  const double b =
      high == low
          ? a
          : *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(low) + 1, values.end());
  return a + (h - static_cast<double>(low)) * (b - a);
}

std::vector<TSobolIndex> SobolIndices(std::span<const double> outputs, std::size_t parameters,
                                      std::int32_t resamples, std::uint64_t seed) {
  const std::size_t k = parameters;
  std::vector<TSobolIndex> indices(k);
  const std::size_t group = k + 2;
  // Outputs that do not form at least two whole groups give NaN for every parameter instead of an
  // error.
  if (k == 0 || outputs.size() % group != 0 || outputs.size() / group < 2) {
    for (TSobolIndex& index : indices) {
      index = {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
    }
    return indices;
  }
  const auto n = static_cast<std::int64_t>(outputs.size() / group);
  // Centred on the mean of every output, so that the sums of squares lose no digits to a
  // large mean.
  const double mean =
      std::accumulate(outputs.begin(), outputs.end(), 0.0) / static_cast<double>(outputs.size());
  std::vector<double> y(outputs.begin(), outputs.end());
  // The point estimate and the resamples share this one centre. SobolEstimate still subtracts its
  // own mean, because this one also averages the AB rows and is not specific to the groups drawn.
  for (double& v : y) v -= mean;
  std::vector<double> s1(k), st(k);
  SobolEstimate(y, k, n, nullptr, s1.data(), st.data());
  // With zero or negative resamples the point estimates are still returned, and Interval gives NaN
  // bounds for the empty lists.
  const auto b = static_cast<std::size_t>(std::max(resamples, 0));
  // Row r holds the k estimates of resample r, so threads write to disjoint ranges; y is only
  // read.
  std::vector<double> bootS1(b * k), bootSt(b * k);
  ForEachResample(static_cast<std::int32_t>(b), [&](std::int32_t r) {
    TDesignRandom random = ResampleRandom(seed, r);
    std::vector<std::int64_t> pick(static_cast<std::size_t>(n));
    for (std::int64_t& j : pick)
      j = static_cast<std::int64_t>(random.Below(static_cast<std::uint64_t>(n)));
    SobolEstimate(y, k, n, &pick, &bootS1[static_cast<std::size_t>(r) * k],
                  &bootSt[static_cast<std::size_t>(r) * k]);
  });
  for (std::size_t p = 0; p < k; ++p) {
    std::vector<double> a(b), c(b);
    for (std::size_t r = 0; r < b; ++r) {
      a[r] = bootS1[r * k + p];
      c[r] = bootSt[r * k + p];
    }
    const auto [s1Low, s1High] = Interval(std::move(a));
    const auto [stLow, stHigh] = Interval(std::move(c));
    indices[p] = {s1[p], s1Low, s1High, st[p], stLow, stHigh};
  }
  return indices;
}

std::vector<TMorrisIndex> MorrisIndices(const TUnitDesign& design, std::span<const double> outputs,
                                        std::int32_t resamples, std::uint64_t seed) {
  const std::size_t k = design.dimensions;
  std::vector<TMorrisIndex> indices(k, TMorrisIndex{kNaN, kNaN, kNaN, kNaN, kNaN});
  const auto length = static_cast<std::int64_t>(k + 1);
  // The point count must be whole trajectories, and the outputs and coordinates must match it;
  // otherwise all indices stay NaN.
  if (k == 0 || design.points % length != 0 ||
      static_cast<std::int64_t>(outputs.size()) != design.points ||
      design.unit.size() != static_cast<std::size_t>(design.points) * k) {
    return indices;
  }
  const std::int64_t trajectories = design.points / length;
  // effects[t * k + d]: the elementary effect of d in trajectory t (NaN where the trajectory
  // does not move d once).
  std::vector<double> effects(static_cast<std::size_t>(trajectories) * k, kNaN);
  for (std::int64_t t = 0; t < trajectories; ++t) {
    // Starts at 1 because each step is compared with the point before it, which must belong to the
    // same trajectory.
    for (std::int64_t s = 1; s < length; ++s) {
      const std::int64_t at = t * length + s;
      std::size_t moved = k;
      std::size_t changes = 0;
      for (std::size_t d = 0; d < k; ++d) {
        if (design.At(at, d) != design.At(at - 1, d)) {
          moved = d;
          ++changes;
        }
      }
      // A change of output can be credited to a coordinate only if it alone moved; other steps
      // leave no effect.
      if (changes != 1) continue;
      // Signed, so direction does not matter: going from 0.75 to 0.25 while the output falls from
      // 3 to 1 gives -2 / -0.5 = 4.
      const double delta = design.At(at, moved) - design.At(at - 1, moved);
      effects[static_cast<std::size_t>(t) * k + moved] =
          (outputs[static_cast<std::size_t>(at)] - outputs[static_cast<std::size_t>(at - 1)]) /
          delta;
    }
  }
  const auto b = static_cast<std::size_t>(std::max(resamples, 0));
  for (std::size_t d = 0; d < k; ++d) {
    std::vector<double> e;
    for (std::int64_t t = 0; t < trajectories; ++t) {
      const double v = effects[static_cast<std::size_t>(t) * k + d];
      if (!std::isnan(v)) e.push_back(v);
    }
    if (e.empty()) continue;
    const auto count = static_cast<double>(e.size());
    // Signed effects can cancel while magnitudes cannot: effects 2 and -2 give mu 0, muStar 2 and
    // sigma sqrt(8 / 1), about 2.83.
    double sum = 0, sumAbs = 0;
    for (const double v : e) {
      sum += v;
      sumAbs += std::fabs(v);
    }
    TMorrisIndex& index = indices[d];
    index.mu = sum / count;
    index.muStar = sumAbs / count;
    double squares = 0;
    for (const double v : e) squares += (v - index.mu) * (v - index.mu);
    // The sample deviation divides by count - 1, so a single effect has none.
    index.sigma = e.size() > 1 ? std::sqrt(squares / (count - 1)) : kNaN;
    std::vector<double> boot(b);
    ForEachResample(static_cast<std::int32_t>(b), [&](std::int32_t r) {
      // Adding d gives each dimension its own set of streams. Only magnitudes are resampled, as
      // the interval is for muStar alone.
      TDesignRandom random = ResampleRandom(seed + d, r);
      double s = 0;
      for (std::size_t i = 0; i < e.size(); ++i) s += std::fabs(e[random.Below(e.size())]);
      boot[static_cast<std::size_t>(r)] = s / count;
    });
    std::tie(index.muStarLow, index.muStarHigh) = Interval(std::move(boot));
  }
  return indices;
}

double StudentTwoSidedP(double t, double df) {
  if (!(df > 0) || std::isnan(t)) return kNaN;
  if (std::isinf(t)) return 0;
  // The tail probability as a beta function: t = 0 gives x = 1 and p = 1, while t = 1 with df = 1
  // gives x = 0.5 and p = 0.5.
  return IncompleteBeta(df / 2, 0.5, df / (df + t * t));
}

std::vector<TRankCorrelation> RankCorrelations(const std::vector<std::vector<double>>& inputs,
                                               std::span<const double> output) {
  const std::size_t k = inputs.size();
  const std::size_t n = output.size();
  std::vector<TRankCorrelation> result(k, TRankCorrelation{kNaN, kNaN});
  for (const std::vector<double>& input : inputs) {
    if (input.size() != n) return result;
  }
  // The ranks of the inputs that vary, and of the output, centred and scaled to unit length.
  std::vector<std::size_t> used;
  // columns[u] belongs to input used[u]; the two grow together, and the results are mapped back
  // through used.
  std::vector<std::vector<double>> columns;
  const auto standardised =
      [&](std::span<const double> values) -> std::optional<std::vector<double>> {
    std::vector<double> r = Ranks(values);
    const double mean = std::accumulate(r.begin(), r.end(), 0.0) / static_cast<double>(n);
    double squares = 0;
    for (double& v : r) {
      v -= mean;
      squares += v * v;
    }
    // A constant column has all ranks equal to their mean, and an empty one has no ranks, so
    // neither can be scaled.
    if (!(squares > 0)) return std::nullopt;
    const double scale = 1 / std::sqrt(squares);
    for (double& v : r) v *= scale;
    return r;
  };
  for (std::size_t i = 0; i < k; ++i) {
    if (auto column = standardised(inputs[i])) {
      used.push_back(i);
      columns.push_back(std::move(*column));
    }
  }
  const std::optional<std::vector<double>> y = standardised(output);
  if (!y || used.empty()) return result;
  if (used.size() == 1) {
    // Nothing to partial out: the rank correlation itself.
    double r = 0;
    for (std::size_t p = 0; p < n; ++p) r += columns[0][p] * (*y)[p];
    // Rounding can push the product just past 1, which would make 1 - r * r negative under the
    // root below.
    r = std::clamp(r, -1.0, 1.0);
    const double df = static_cast<double>(n) - 2;
    result[used[0]].prcc = r;
    // The usual t transform of a correlation: r = 0.6 with n = 18 has df = 16 and t = 0.6 *
    // sqrt(16 / 0.64) = 3.
    result[used[0]].p = !(df > 0)           ? kNaN
                        : std::fabs(r) >= 1 ? 0
                                            : StudentTwoSidedP(r * std::sqrt(df / (1 - r * r)), df);
    return result;
  }
  // The output goes last, which is where yAt looks for it after the inversion.
  columns.push_back(*y);
  // The correlation matrix of the ranks, inverted by Gauss-Jordan elimination with partial
  // pivoting.
  const std::size_t m = columns.size();
  // Rows are 2 * m wide: the correlation matrix on the left, the identity on the right. Row
  // operations cover both halves, so when the left becomes the identity the right holds the
  // inverse.
  std::vector<double> a(m * 2 * m, 0.0);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      double dot = 0;
      for (std::size_t p = 0; p < n; ++p) dot += columns[i][p] * columns[j][p];
      a[i * 2 * m + j] = dot;
    }
    a[i * 2 * m + m + i] = 1;
  }
  for (std::size_t c = 0; c < m; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < m; ++r) {
      if (std::fabs(a[r * 2 * m + c]) > std::fabs(a[pivot * 2 * m + c])) pivot = r;
    }
    // Nothing has been written to result by this point, so stopping here leaves every input NaN.
    if (std::fabs(a[pivot * 2 * m + c]) < 1e-12) return result;  // an input the others explain
    if (pivot != c) {
      for (std::size_t j = 0; j < 2 * m; ++j) std::swap(a[c * 2 * m + j], a[pivot * 2 * m + j]);
    }
    // Taken before the loop, which overwrites the pivot itself; factor below is saved for the same
    // reason.
    const double scale = 1 / a[c * 2 * m + c];
    for (std::size_t j = 0; j < 2 * m; ++j) a[c * 2 * m + j] *= scale;
    for (std::size_t r = 0; r < m; ++r) {
      if (r == c) continue;
      const double factor = a[r * 2 * m + c];
      if (factor == 0) continue;
      for (std::size_t j = 0; j < 2 * m; ++j) a[r * 2 * m + j] -= factor * a[c * 2 * m + j];
    }
  }
  const auto inverse = [&](std::size_t i, std::size_t j) { return a[i * 2 * m + m + j]; };
  const std::size_t yAt = m - 1;
  // One degree of freedom goes for each other input that varies; constant inputs cost none. With n
  // = 20 and three used inputs, df is 16.
  const double df = static_cast<double>(n) - 2 - static_cast<double>(used.size() - 1);
  for (std::size_t u = 0; u < used.size(); ++u) {
    // The partial correlation read from the inverse. For two uncorrelated inputs that each
    // correlate 0.6 with the output, the entries are about -2.143, 2.286 and 3.571, giving r =
    // 0.75, above 0.6 because the other input's share is removed.
    double r = -inverse(u, yAt) / std::sqrt(inverse(u, u) * inverse(yAt, yAt));
    r = std::clamp(r, -1.0, 1.0);
    TRankCorrelation& c = result[used[u]];
    c.prcc = r;
    // With too few points the correlation is still reported, only without a p-value.
    if (!(df > 0)) {
      c.p = kNaN;
    } else if (std::fabs(r) >= 1) {
      c.p = 0;
    } else {
      c.p = StudentTwoSidedP(r * std::sqrt(df / (1 - r * r)), df);
    }
  }
  return result;
}

}  // namespace trelvash::sweep
