// The build rounds a product before adding to it, on every processor: a fused multiply-add
// (one rounding) would change the last bit of doubles the model and its outputs compute.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/platform/fp_contract_probe.h"

namespace trelvash {
namespace {

TEST(FloatingPointContraction, ProductIsRoundedBeforeTheSum) {
#if defined(__x86_64__) || defined(__i386__)
  if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "no fused multiply-add on this processor";
#endif
  // (1 + 2^-30)(1 - 2^-30) = 1 - 2^-60 rounds to 1, so two roundings give 0 and one -2^-60.
  volatile double a = 1 + std::ldexp(1.0, -30);
  volatile double b = 1 - std::ldexp(1.0, -30);
  volatile double c = -1;
  EXPECT_EQ(probe::MulAdd(a, b, c), 0.0);
}

}  // namespace
}  // namespace trelvash
