#include "random.h"

#include <chrono>

namespace trelvash {

std::uint32_t TRandom::ClockSeed() {
  const auto ticks = std::chrono::system_clock::now().time_since_epoch().count();
  const auto bits = static_cast<std::uint64_t>(ticks);
  return static_cast<std::uint32_t>(bits ^ (bits >> 32));
}

}  // namespace trelvash
