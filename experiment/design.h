// Sampled designs: points in the unit cube [0, 1)^k that an experiment maps onto the ranges of
// its sampled options, one run set per point. Plain functions of their arguments, the same
// points on every machine for the same arguments (a generator of our own, integer arithmetic
// and IEEE doubles without contraction).
//
//   LatinHypercube   N points; in every dimension one point in each of the N strata
//                    [j/N, (j+1)/N), placed uniformly within it
//   SaltelliDesign   N * (k + 2) points for first-order and total Sobol indices: for each base
//                    sample j the rows A_j, AB_j^1 .. AB_j^k (A_j with coordinate i taken from
//                    B_j), B_j, where A and B are the first and last k coordinates of the
//                    2k-dimensional Sobol sequence
//   MorrisDesign     N trajectories of k + 1 points on the grid {0, 1/(p-1), .., 1} of p
//                    levels: each step moves one coordinate (each once) by +-p / (2 (p - 1))
//
// The Sobol sequence is Sobol's with the direction numbers of Joe and Kuo (2008, the table
// new-joe-kuo-6.21201) for its first kMaxSobolDimensions dimensions, 32 bits, in Gray-code
// order, with a random digital shift drawn from the design's seed (every coordinate's 32 bits
// XORed with a word of its dimension): not Owen-scrambled. The shift keeps the nets' strata
// and makes a point of the origin no more likely than any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace trelvash::sweep {

/// How the points of an experiment are chosen; Search is a search's (experiment/search.h),
/// whose points are chosen one by one as the runs come in, and which [design] cannot name.
enum class TDesignMethod { Grid, Table, Lhs, Sobol, Morris, Search };

/// "grid", "table", "lhs", "sobol", "morris".
std::string_view DesignMethodName(TDesignMethod method);
std::optional<TDesignMethod> DesignMethodFromName(std::string_view name);

/// Points of a design in the unit cube, row by row: unit[point * dimensions + d].
struct TUnitDesign {
  std::int64_t points = 0;
  std::size_t dimensions = 0;
  std::vector<double> unit;
  double At(std::int64_t point, std::size_t d) const {
    return unit[static_cast<std::size_t>(point) * dimensions + d];
  }
};

/// The dimensions the Sobol sequence has direction numbers for; a Saltelli design takes two
/// per parameter.
inline constexpr std::size_t kMaxSobolDimensions = 40;
inline constexpr std::size_t kMaxSobolParameters = kMaxSobolDimensions / 2;
/// The most levels of a Morris grid.
inline constexpr std::int32_t kMaxMorrisLevels = 1000;
/// The most points a generator makes (as many as an experiment may have runs).
inline constexpr std::int64_t kMaxDesignPoints = 1'000'000;

/// A small, fast generator of 64-bit words (xoshiro256**, seeded by SplitMix64): the designs'
/// and the bootstrap's randomness, the same sequence everywhere.
class TDesignRandom {
 public:
  explicit TDesignRandom(std::uint64_t seed);
  std::uint64_t Next();
  /// Uniform in [0, 1), 53 bits.
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  /// Uniform in 0..n-1 (n >= 1), without bias.
  std::uint64_t Below(std::uint64_t n);

 private:
  std::uint64_t s_[4];
};

// The generators throw std::invalid_argument, naming themselves and the argument, for
// arguments outside the ranges below (no points are made then); an experiment file's design
// is checked before, with the file's line and key.

/// The first `count` points of the unshifted Sobol sequence in `dimensions` (1..
/// kMaxSobolDimensions) dimensions, the origin first.
TUnitDesign SobolSequence(std::int64_t count, std::size_t dimensions);

/// Latin hypercube of `samples` points (1..kMaxDesignPoints) in `dimensions` (1..64)
/// dimensions.
TUnitDesign LatinHypercube(std::int64_t samples, std::size_t dimensions, std::uint64_t seed);
/// Saltelli's design of `samples` base samples for `parameters` (1..kMaxSobolParameters)
/// parameters: samples * (parameters + 2) points.
TUnitDesign SaltelliDesign(std::int64_t samples, std::size_t parameters, std::uint64_t seed);
/// Morris's design of `trajectories` trajectories for `parameters` parameters on `levels`
/// levels (even, 2..1000): trajectories * (parameters + 1) points (1..64 parameters, at most
/// kMaxDesignPoints points).
TUnitDesign MorrisDesign(std::int64_t trajectories, std::size_t parameters, std::int32_t levels,
                         std::uint64_t seed);

/// The points a design of `method` with `samples` and `parameters` has (0 for grid and table).
std::int64_t DesignPoints(TDesignMethod method, std::int64_t samples, std::size_t parameters);

}  // namespace trelvash::sweep
