// The one random generator that a world shares.
//
// A 32-bit Mersenne Twister (std::mt19937, standard one-integer seeding), and Random(n) as
// the high word of next() * n. Both are fixed by the C++ standard, so one seed gives the same
// draws on every machine and compiler.
#pragma once

#include <cstdint>
#include <random>

namespace trelvash {

class TRandom {
 public:
  /// Restarts the sequence from `seed`.
  void Seed(std::uint32_t seed) { engine_.seed(seed); }

  /// A seed taken from the clock, for runs that are not meant to be repeated.
  static std::uint32_t ClockSeed();

  /// The next raw 32-bit output.
  std::uint32_t Next() { return static_cast<std::uint32_t>(engine_()); }

  /// A whole number drawn uniformly from 0..n-1; 0 (and still one draw) when n <= 0.
  std::int32_t Random(std::int32_t n) {
    const std::uint64_t word = Next();
    if (n <= 0) return 0;
    return static_cast<std::int32_t>((word * static_cast<std::uint64_t>(n)) >> 32);
  }

 private:
  std::mt19937 engine_;
};

}  // namespace trelvash
