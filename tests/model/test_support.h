// Helpers shared by the model tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "platform/random.h"

namespace trelvash::testing_support {

/// The first seed from which a fresh generator draws exactly the given (n, value) pairs:
/// Random(n1) == v1, then Random(n2) == v2, ... Lets a test force a particular roulette
/// value or turn without reaching into the generator.
inline std::uint32_t SeedDrawing(
    std::initializer_list<std::pair<std::int32_t, std::int32_t>> draws) {
  for (std::uint32_t seed = 0;; ++seed) {
    TRandom random;
    random.Seed(seed);
    bool all = true;
    for (const auto& [n, value] : draws) {
      if (random.Random(n) != value) {
        all = false;
        break;
      }
    }
    if (all) return seed;
  }
}

}  // namespace trelvash::testing_support
