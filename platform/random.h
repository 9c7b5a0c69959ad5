// The one random generator that a world shares.
//
// A 32-bit Mersenne Twister (the std::mt19937 of the C++ standard, with its standard
// one-integer seeding), and Random(n) as the high word of next() * n. Both are fixed by the
// C++ standard, so one seed gives the same draws on every machine and compiler. The twister
// is our own copy of the standard one, which gives the same outputs: it twists and tempers a
// whole block of 624 outputs at a time, four words at once, so that a draw is a load from
// the block (a step of a million agents draws a few million times).
#pragma once

#include <cstddef>
#include <cstdint>

namespace trelvash {

class TRandom {
 public:
  /// Starts from the standard default seed, 5489.
  TRandom() { Seed(kDefaultSeed); }

  /// Restarts the sequence from `seed`.
  void Seed(std::uint32_t seed);

  /// A seed taken from the clock, for runs that are not meant to be repeated.
  static std::uint32_t ClockSeed();

  /// The next raw 32-bit output.
  std::uint32_t Next() {
    if (next_ >= kWords) Refill();
    return outputs_[next_++];
  }

  /// A whole number drawn uniformly from 0..n-1; 0 (and still one draw) when n <= 0.
  std::int32_t Random(std::int32_t n) { return Scale(Next(), n); }

  /// What Random(n) makes of the raw output `word`: its high word of word * n, 0 when
  /// n <= 0.
  static std::int32_t Scale(std::uint32_t word, std::int32_t n) {
    if (n <= 0) return 0;
    return static_cast<std::int32_t>((std::uint64_t{word} * static_cast<std::uint64_t>(n)) >> 32);
  }

  /// The next `count` raw outputs into out[0..count-1], as `count` calls of Next() would
  /// give them, leaving the generator where those calls would.
  void Take(std::uint32_t* out, std::size_t count);

 private:
  static constexpr std::uint32_t kDefaultSeed = 5489u;
  static constexpr std::size_t kWords = 624;

  /// Twists the state on to the next block and tempers it into the outputs.
  void Refill();

  std::uint32_t state_[kWords];
  std::uint32_t outputs_[kWords];
  std::size_t next_ = kWords;  ///< the next output to hand out; kWords when all are used
};

}  // namespace trelvash
