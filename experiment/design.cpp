/*
 * Builds sampled designs as points in the unit cube, each returned as a TUnitDesign holding one
 * flat row-by-row array. Every generator checks its arguments through Require and its helpers
 * first, so a refused call makes no points. The Sobol-based designs build 32-bit integer points
 * from direction numbers and scale them to doubles at the end; the Latin hypercube and Morris
 * designs draw from TDesignRandom directly. The number and order of the draws are part of the
 * result: reordering them changes the points a seed yields. DesignPoints repeats the generators'
 * counts and has to stay in step with them.
 */
#include "experiment/design.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

namespace trelvash::sweep {

namespace {

/// One dimension's primitive polynomial and initial direction numbers, as Joe and Kuo list
/// them: its degree s, the coefficients a between the first and the last as a binary number,
/// and m_1 .. m_s.
struct TDirections {
  std::uint32_t s;
  // Bit s-1-k holds inner coefficient k for k = 1 .. s-1, the first one highest; with s = 1 there
  // is none and a is 0.
  std::uint32_t a;
  // m[0] is m_1. Entries past the first s are zero and never read; eight places suffice because
  // the largest degree in the table is 8.
  std::array<std::uint32_t, 8> m;
};

// Dimensions 2 .. 40 of new-joe-kuo-6.21201 (dimension 1 is van der Corput's and needs none).
constexpr std::array<TDirections, kMaxSobolDimensions - 1> kJoeKuo = {{
    {1, 0, {1}},
    {2, 1, {1, 3}},
    {3, 1, {1, 3, 1}},
    {3, 2, {1, 1, 1}},
    {4, 1, {1, 1, 3, 3}},
    {4, 4, {1, 3, 5, 13}},
    {5, 2, {1, 1, 5, 5, 17}},
    {5, 4, {1, 1, 5, 5, 5}},
    {5, 7, {1, 1, 7, 11, 19}},
    {5, 11, {1, 1, 5, 1, 1}},
    {5, 13, {1, 1, 1, 3, 11}},
    {5, 14, {1, 3, 5, 5, 31}},
    {6, 1, {1, 3, 3, 9, 7, 49}},
    {6, 13, {1, 1, 1, 15, 21, 21}},
    {6, 16, {1, 3, 1, 13, 27, 49}},
    {6, 19, {1, 1, 1, 15, 7, 5}},
    {6, 22, {1, 3, 1, 15, 13, 25}},
    {6, 25, {1, 1, 5, 5, 19, 61}},
    {7, 1, {1, 3, 7, 11, 23, 15, 103}},
    {7, 4, {1, 3, 7, 13, 13, 15, 69}},
    {7, 7, {1, 1, 3, 13, 7, 35, 63}},
    {7, 8, {1, 3, 5, 9, 1, 25, 53}},
    {7, 14, {1, 3, 1, 13, 9, 35, 107}},
    {7, 19, {1, 3, 1, 5, 27, 61, 31}},
    {7, 21, {1, 1, 5, 11, 19, 41, 61}},
    {7, 28, {1, 3, 5, 3, 3, 13, 69}},
    {7, 31, {1, 1, 7, 13, 1, 19, 1}},
    {7, 32, {1, 3, 7, 5, 13, 19, 59}},
    {7, 37, {1, 1, 3, 9, 25, 29, 41}},
    {7, 41, {1, 3, 5, 13, 23, 1, 55}},
    {7, 42, {1, 3, 7, 3, 13, 59, 17}},
    {7, 50, {1, 3, 1, 3, 5, 53, 69}},
    {7, 55, {1, 1, 5, 5, 23, 33, 13}},
    {7, 56, {1, 1, 7, 7, 1, 61, 123}},
    {7, 59, {1, 1, 7, 9, 13, 61, 49}},
    {7, 62, {1, 3, 3, 5, 3, 55, 33}},
    {8, 14, {1, 3, 1, 15, 31, 13, 49, 245}},
    {8, 21, {1, 3, 5, 15, 31, 59, 63, 97}},
    {8, 22, {1, 3, 1, 11, 11, 11, 77, 249}},
}};

// Also enough for the index taken in SobolWords: with at most 1,000,000 points, i - 1 stays below
// 2^20, so its lowest zero bit is bit 19 at the highest.
constexpr int kBits = 32;

/// The 32 direction numbers of dimension d (0-based), the most significant bit first.
std::array<std::uint32_t, kBits> DirectionNumbers(std::size_t d) {
  std::array<std::uint32_t, kBits> v{};
  if (d == 0) {
    // One bit each, halving from the top: v[0] = 2^31 is worth 0.5 after scaling, v[1] = 2^30 is
    // worth 0.25.
    for (int b = 0; b < kBits; ++b) v[b] = 1u << (kBits - 1 - b);
    return v;
  }
  // The table starts at the second dimension, hence d - 1. There is no bounds check here; the
  // callers keep d below kMaxSobolDimensions.
  const TDirections& t = kJoeKuo[d - 1];
  const int s = static_cast<int>(t.s);
  // Left-aligns m_(b+1), which has at most b + 1 bits, in the word: for {2, 1, {1, 3}} this gives
  // v[0] = 0x80000000 and v[1] = 3 << 30 = 0xC0000000.
  for (int b = 0; b < s; ++b) v[b] = t.m[b] << (kBits - 1 - b);
  for (int b = s; b < kBits; ++b) {
    // The recurrence needs the s numbers before b, so b has to rise. For {1, 0, {1}}: v[0] =
    // 0x80000000, v[1] = v[0] ^ (v[0] >> 1) = 0xC0000000, v[2] = 0xC0000000 ^ 0x60000000 =
    // 0xA0000000.
    std::uint32_t x = v[b - s] ^ (v[b - s] >> s);
    for (int k = 1; k < s; ++k) {
      // For s = 3 and a = 1, k = 1 tests bit 1 (clear) and k = 2 tests bit 0 (set), so just v[b -
      // 2] is mixed in.
      if ((t.a >> (s - 1 - k)) & 1u) x ^= v[b - k];
    }
    v[b] = x;
  }
  return v;
}

/// The Sobol sequence's integer points, row by row, each coordinate XORed with shift[d].
std::vector<std::uint32_t> SobolWords(std::int64_t count, std::size_t dimensions,
                                      const std::vector<std::uint32_t>& shift) {
  std::vector<std::array<std::uint32_t, kBits>> v(dimensions);
  for (std::size_t d = 0; d < dimensions; ++d) v[d] = DirectionNumbers(d);
  std::vector<std::uint32_t> words(static_cast<std::size_t>(count) * dimensions);
  // The running point without its shift. The shift is applied on output alone; folded into x it
  // would still have to be applied exactly once, not at every point.
  std::vector<std::uint32_t> x(dimensions, 0);
  for (std::int64_t i = 0; i < count; ++i) {
    if (i > 0) {
      // Gray-code order: point i differs from point i-1 by the direction number of the
      // lowest zero bit of i-1.
      const int c = __builtin_ctzll(~static_cast<std::uint64_t>(i - 1));
      // In dimension 0 the indices c = 0, 1, 0 for i = 1, 2, 3 give 0.5, 0.75, 0.25 after the
      // origin, before any shift.
      for (std::size_t d = 0; d < dimensions; ++d) x[d] ^= v[d][c];
    }
    for (std::size_t d = 0; d < dimensions; ++d) {
      words[static_cast<std::size_t>(i) * dimensions + d] = x[d] ^ shift[d];
    }
  }
  return words;
}

// Scaling a 32-bit word by 2^-32 is exact in a double, and the largest word gives 1 - 2^-32, so a
// scaled coordinate never reaches 1.
constexpr double kWordUnit = 0x1.0p-32;

// Advances the caller's state as well as returning a word, so repeated calls on one variable give
// successive words. The arithmetic relies on unsigned wrap-around.
std::uint64_t SplitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// k has to be in 1..63: with 0 the right shift would be by 64, which is undefined. The callers
// pass 7 and 45.
std::uint64_t Rotl(std::uint64_t x, int k) {
  return (x << k) | (x >> (64 - k));
}

/// Refuses arguments no design can be made of (std::invalid_argument, naming the function).
void Require(bool ok, const char* function, const std::string& what) {
  if (!ok) throw std::invalid_argument(std::string(function) + ": " + what);
}

void RequireSamples(std::int64_t samples, const char* function) {
  Require(samples >= 1 && samples <= kMaxDesignPoints, function,
          "samples " + std::to_string(samples) + " outside 1.." + std::to_string(kMaxDesignPoints));
}

void RequirePoints(std::int64_t samples, std::size_t rowsPerSample, std::size_t dimensions,
                   const char* function) {
  // The coordinates, samples * rows * dimensions, at most kMaxDesignPoints * 64 of them.
  Require(dimensions >= 1 && dimensions <= 64, function,
          "dimensions " + std::to_string(dimensions) + " outside 1..64");
  // Multiplied as doubles so that the product cannot overflow. It limits rows, not samples:
  // 200,000 samples of 6 rows are refused although 200,000 alone is in range.
  Require(static_cast<double>(samples) * static_cast<double>(rowsPerSample) <=
              static_cast<double>(kMaxDesignPoints),
          function, "more than " + std::to_string(kMaxDesignPoints) + " points");
}

}  // namespace

// The views point at string literals and stay valid for the whole run. The switch has no default,
// so a compiler can warn when an enumerator is added without a name.
std::string_view DesignMethodName(TDesignMethod method) {
  switch (method) {
    case TDesignMethod::Grid:
      return "grid";
    case TDesignMethod::Table:
      return "table";
    case TDesignMethod::Lhs:
      return "lhs";
    case TDesignMethod::Sobol:
      return "sobol";
    case TDesignMethod::Morris:
      return "morris";
    case TDesignMethod::Search:
      return "search";
  }
  return "grid";
}

// Matches the exact spelling against DesignMethodName, so the two directions cannot drift apart.
// Search is left out of the list, and "search" yields nullopt just like an unknown name.
std::optional<TDesignMethod> DesignMethodFromName(std::string_view name) {
  for (const TDesignMethod m : {TDesignMethod::Grid, TDesignMethod::Table, TDesignMethod::Lhs,
                                TDesignMethod::Sobol, TDesignMethod::Morris}) {
    if (DesignMethodName(m) == name) return m;
  }
  return std::nullopt;
}

TDesignRandom::TDesignRandom(std::uint64_t seed) {
  // SplitMix moves the local seed on at each call. Its mixing is one-to-one, so four different
  // states give four different words and s_ cannot become all zero, a state from which Next would
  // return 0 forever.
  for (std::uint64_t& word : s_) word = SplitMix(seed);
}

std::uint64_t TDesignRandom::Next() {
  // Both the result and t are taken from s_[1] before it changes. The XORs below build on one
  // another, so their order is part of the sequence.
  const std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = Rotl(s_[3], 45);
  return result;
}

// For n of 0 or 1 no word is drawn, so such a call leaves the generator's state as it was.
std::uint64_t TDesignRandom::Below(std::uint64_t n) {
  if (n <= 1) return 0;
  // Lemire's multiply-and-reject.
  __extension__ using TWide = unsigned __int128;
  TWide m = static_cast<TWide>(Next()) * n;
  auto low = static_cast<std::uint64_t>(m);
  if (low < n) {
    // This is 2^64 mod n, the count of low words that would favour some results; for n = 6 it is
    // 4, so low words 0..3 are redrawn. Being below n, it needs computing just when low < n, which
    // spares most calls the division.
    const std::uint64_t threshold = (0 - n) % n;
    while (low < threshold) {
      m = static_cast<TWide>(Next()) * n;
      low = static_cast<std::uint64_t>(m);
    }
  }
  return static_cast<std::uint64_t>(m >> 64);
}

// A zero shift leaves the sequence as it is, starting at the origin. A count of 0 is accepted and
// gives an empty design.
TUnitDesign SobolSequence(std::int64_t count, std::size_t dimensions) {
  Require(count >= 0 && count <= kMaxDesignPoints, "SobolSequence",
          "count " + std::to_string(count) + " outside 0.." + std::to_string(kMaxDesignPoints));
  Require(dimensions >= 1 && dimensions <= kMaxSobolDimensions, "SobolSequence",
          "dimensions " + std::to_string(dimensions) + " outside 1.." +
              std::to_string(kMaxSobolDimensions));
  TUnitDesign design;
  design.points = count;
  design.dimensions = dimensions;
  const std::vector<std::uint32_t> words =
      SobolWords(count, dimensions, std::vector<std::uint32_t>(dimensions, 0));
  design.unit.reserve(words.size());
  for (const std::uint32_t w : words) design.unit.push_back(w * kWordUnit);
  return design;
}

TUnitDesign LatinHypercube(std::int64_t samples, std::size_t dimensions, std::uint64_t seed) {
  RequireSamples(samples, "LatinHypercube");
  RequirePoints(samples, 1, dimensions, "LatinHypercube");
  TUnitDesign design;
  design.points = samples;
  design.dimensions = dimensions;
  design.unit.resize(static_cast<std::size_t>(samples) * dimensions);
  TDesignRandom random(seed);
  std::vector<std::int64_t> strata(static_cast<std::size_t>(samples));
  for (std::size_t d = 0; d < dimensions; ++d) {
    // Each dimension starts again from the identity and is shuffled by itself, which pairs the
    // strata of different dimensions at random.
    std::iota(strata.begin(), strata.end(), std::int64_t{0});
    // Fisher-Yates: a uniform permutation of the strata.
    for (std::size_t i = strata.size(); i > 1; --i) {
      std::swap(strata[i - 1], strata[random.Below(i)]);
    }
    for (std::int64_t j = 0; j < samples; ++j) {
      // With 4 samples, stratum 2 and a draw of 0.5 this is 2.5 / 4 = 0.625, inside [0.5, 0.75).
      const double u = (static_cast<double>(strata[static_cast<std::size_t>(j)]) + random.Unit()) /
                       static_cast<double>(samples);
      // The rounding of the division may reach the stratum's upper end; stay inside it.
      const double upper = static_cast<double>(strata[static_cast<std::size_t>(j)] + 1) /
                           static_cast<double>(samples);
      // For the last stratum upper is 1.0, so this step also keeps the coordinate below 1.
      design.unit[static_cast<std::size_t>(j) * dimensions + d] =
          u < upper ? u : std::nextafter(upper, 0.0);
    }
  }
  return design;
}

TUnitDesign SaltelliDesign(std::int64_t samples, std::size_t parameters, std::uint64_t seed) {
  RequireSamples(samples, "SaltelliDesign");
  Require(parameters >= 1 && parameters <= kMaxSobolParameters, "SaltelliDesign",
          "parameters " + std::to_string(parameters) + " outside 1.." +
              std::to_string(kMaxSobolParameters));
  RequirePoints(samples, parameters + 2, parameters, "SaltelliDesign");
  const std::size_t k = parameters;
  TDesignRandom random(seed);
  std::vector<std::uint32_t> shift(2 * k);
  // One word per Sobol dimension, 2k in all, shared by every base sample; the upper half of each
  // 64-bit draw is used.
  for (std::uint32_t& s : shift) s = static_cast<std::uint32_t>(random.Next() >> 32);
  const std::vector<std::uint32_t> words = SobolWords(samples, 2 * k, shift);
  TUnitDesign design;
  design.points = samples * static_cast<std::int64_t>(k + 2);
  design.dimensions = k;
  design.unit.reserve(static_cast<std::size_t>(design.points) * k);
  for (std::int64_t j = 0; j < samples; ++j) {
    // A row of words is 2k wide: the first k are A_j, the next k are B_j. The pointers reach into
    // words, which must not be resized while they are used.
    const std::uint32_t* a = &words[static_cast<std::size_t>(j) * 2 * k];
    const std::uint32_t* b = a + k;
    for (std::size_t d = 0; d < k; ++d) design.unit.push_back(a[d] * kWordUnit);
    for (std::size_t i = 0; i < k; ++i) {
      // For k = 2 the four rows of a base sample are (a0, a1), (b0, a1), (a0, b1), (b0, b1).
      for (std::size_t d = 0; d < k; ++d) design.unit.push_back((d == i ? b : a)[d] * kWordUnit);
    }
    for (std::size_t d = 0; d < k; ++d) design.unit.push_back(b[d] * kWordUnit);
  }
  return design;
}

TUnitDesign MorrisDesign(std::int64_t trajectories, std::size_t parameters, std::int32_t levels,
                         std::uint64_t seed) {
  RequireSamples(trajectories, "MorrisDesign");
  RequirePoints(trajectories, parameters + 1, parameters, "MorrisDesign");
  Require(levels >= 2 && levels <= kMaxMorrisLevels && levels % 2 == 0, "MorrisDesign",
          "levels " + std::to_string(levels) + " is no even number 2.." +
              std::to_string(kMaxMorrisLevels));
  const std::size_t k = parameters;
  const std::int64_t half = levels / 2;
  const double grid = 1.0 / static_cast<double>(levels - 1);
  TDesignRandom random(seed);
  TUnitDesign design;
  design.points = trajectories * static_cast<std::int64_t>(k + 1);
  design.dimensions = k;
  design.unit.reserve(static_cast<std::size_t>(design.points) * k);
  std::vector<std::int64_t> at(k);  // the current point's level in each dimension
  std::vector<std::int64_t> step(k);
  std::vector<std::size_t> order(k);
  for (std::int64_t t = 0; t < trajectories; ++t) {
    for (std::size_t d = 0; d < k; ++d) {
      // A base level from which a jump of levels/2 stays on the grid, and a direction.
      const auto base = static_cast<std::int64_t>(random.Below(static_cast<std::uint64_t>(half)));
      // The top bit serves as a fair coin for the direction.
      const bool down = (random.Next() >> 63) != 0;
      // With 4 levels half is 2 and base is 0 or 1, so an upward move goes 0 to 2 or 1 to 3 and a
      // downward one 2 to 0 or 3 to 1. Neither leaves 0..levels-1.
      at[d] = down ? base + half : base;
      step[d] = down ? -half : half;
    }
    std::iota(order.begin(), order.end(), std::size_t{0});
    for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[random.Below(i)]);
    for (std::size_t s = 0; s <= k; ++s) {
      // The pass s = 0 writes the starting point unmoved. Each later pass moves one coordinate,
      // taken from the shuffled order, so every coordinate moves once per trajectory.
      if (s > 0) at[order[s - 1]] += step[order[s - 1]];
      for (std::size_t d = 0; d < k; ++d) {
        // The top level is written as 1.0 outright because the product can round below it: with 50
        // levels, 49 * (1.0 / 49) is slightly less than 1.
        design.unit.push_back(at[d] == levels - 1 ? 1.0 : static_cast<double>(at[d]) * grid);
      }
    }
  }
  return design;
}

// Checks nothing, so the caller has to bound both numbers to keep the product from overflowing.
// For 100 samples and 3 parameters: 100 for lhs, 500 for sobol, 400 for morris; a search gives 0
// too.
std::int64_t DesignPoints(TDesignMethod method, std::int64_t samples, std::size_t parameters) {
  const auto k = static_cast<std::int64_t>(parameters);
  switch (method) {
    case TDesignMethod::Lhs:
      return samples;
    case TDesignMethod::Sobol:
      return samples * (k + 2);
    case TDesignMethod::Morris:
      return samples * (k + 1);
    case TDesignMethod::Grid:
    case TDesignMethod::Table:
    case TDesignMethod::Search:
      break;
  }
  return 0;
}

}  // namespace trelvash::sweep
