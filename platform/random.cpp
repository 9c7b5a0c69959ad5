#include "random.h"

#include <chrono>
#include <cstring>

namespace trelvash {

namespace {

// The parameters of the 32-bit Mersenne Twister (mt19937).
constexpr std::size_t kN = 624;
constexpr std::size_t kM = 397;
constexpr std::uint32_t kMatrix = 0x9908b0dfu;
constexpr std::uint32_t kUpper = 0x80000000u;
constexpr std::uint32_t kLower = 0x7fffffffu;
constexpr std::uint32_t kSeedFactor = 1812433253u;

// One word of the twist: the upper bit of a word and the lower bits of the next, shifted,
// with the matrix where the lowest bit is set, added to the word kM further on.
std::uint32_t TwistOne(std::uint32_t word, std::uint32_t next, std::uint32_t far) {
  const std::uint32_t y = (word & kUpper) | (next & kLower);
  return far ^ (y >> 1) ^ ((0u - (y & 1u)) & kMatrix);
}

// Four words at once, in the compiler's vectors (SSE2 on x86-64): the same operations, lane
// by lane.
using TQuad = std::uint32_t __attribute__((vector_size(16)));
constexpr std::size_t kLanes = 4;

TQuad Load(const std::uint32_t* p) {
  TQuad v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void Store(std::uint32_t* p, TQuad v) {
  std::memcpy(p, &v, sizeof v);
}

TQuad Twist(TQuad word, TQuad next, TQuad far) {
  const TQuad y = (word & kUpper) | (next & kLower);
  return far ^ (y >> 1) ^ ((0u - (y & 1u)) & kMatrix);
}

TQuad Temper(TQuad z) {
  z ^= z >> 11;
  z ^= (z << 7) & 0x9d2c5680u;
  z ^= (z << 15) & 0xefc60000u;
  return z ^ (z >> 18);
}

}  // namespace

void TRandom::Seed(std::uint32_t seed) {
  state_[0] = seed;
  for (std::size_t i = 1; i < kN; ++i) {
    const std::uint32_t previous = state_[i - 1];
    state_[i] = kSeedFactor * (previous ^ (previous >> 30)) + static_cast<std::uint32_t>(i);
  }
  next_ = kWords;
}

void TRandom::Refill() {
  std::uint32_t* x = state_;
  // Word k takes word k + 1 as it was and word k + kM: for k < kN - kM the old one, after
  // that word k - (kN - kM), already twisted in this pass at least 227 words back, so four
  // neighbouring words never wait for each other.
  constexpr std::size_t kAhead = kN - kM;
  std::size_t k = 0;
  for (; k + kLanes <= kAhead; k += kLanes) {
    Store(x + k, Twist(Load(x + k), Load(x + k + 1), Load(x + k + kM)));
  }
  for (; k < kAhead; ++k) x[k] = TwistOne(x[k], x[k + 1], x[k + kM]);
  static_assert((kN - 1 - kAhead) % kLanes == 0);
  for (std::size_t j = kAhead; j < kN - 1; j += kLanes) {
    Store(x + j, Twist(Load(x + j), Load(x + j + 1), Load(x + (j - kAhead))));
  }
  x[kN - 1] = TwistOne(x[kN - 1], x[0], x[kM - 1]);
  static_assert(kN % kLanes == 0);
  for (k = 0; k < kN; k += kLanes) Store(outputs_ + k, Temper(Load(x + k)));
  next_ = 0;
}

void TRandom::Take(std::uint32_t* out, std::size_t count) {
  while (count > 0) {
    if (next_ >= kWords) Refill();
    const std::size_t run = count < kWords - next_ ? count : kWords - next_;
    std::memcpy(out, outputs_ + next_, run * sizeof *out);
    out += run;
    next_ += run;
    count -= run;
  }
}

std::uint32_t TRandom::ClockSeed() {
  const auto ticks = std::chrono::system_clock::now().time_since_epoch().count();
  const auto bits = static_cast<std::uint64_t>(ticks);
  return static_cast<std::uint32_t>(bits ^ (bits >> 32));
}

}  // namespace trelvash
