// TSoftExtended against the processor's own 80-bit long double, bit for bit: every operation
// and conversion on random operands drawn to hit the hard cases. Needs x86 with g++ or clang
// (elsewhere there is nothing to compare with and the tests are skipped).
//
// The operands come in shards of kPerShard; the optimised build runs kShards of them (ten
// million operands in all, each through every operation), the sanitizer build a tenth
// (TRELVASH_EXTENDED_SHARDS overrides the count).
#include "platform/extended.h"
#include "tests/support/extended_check.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace trelvash {
namespace {

constexpr int kPerShard = 250000;
constexpr int kShards = 40;  // 10,000,000 operands

int ShardCount() {
  if (const char* s = std::getenv("TRELVASH_EXTENDED_SHARDS")) return std::atoi(s);
#if defined(__SANITIZE_ADDRESS__)
  return kShards / 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return kShards / 10;
#endif
#endif
  return kShards;
}

class ExtendedDifferential : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!test::kHaveNativeX87) GTEST_SKIP() << "no x87 long double to compare with";
    if (GetParam() >= ShardCount()) GTEST_SKIP() << "shard beyond this build's count";
  }
};

#ifdef TRELVASH_TEST_NATIVE_X87

// Arithmetic, comparisons, Round, Ceil and the conversions to and from double.
TEST_P(ExtendedDifferential, ArithmeticAndConversions) {
  test::TOperandSource source(static_cast<std::uint64_t>(GetParam()) * 2 + 1);
  test::TDifferential check;
  for (int i = 0; i < kPerShard; ++i) {
    const auto [a, b] = source.Pair();
    check.Arithmetic(a, b);
    if (check.Failed()) break;
  }
  EXPECT_FALSE(check.Failed()) << check.Report();
}

// Decimal text in both directions: texts of 20 to 40 digits, exact and nearly exact
// midpoints between neighbouring values, and the texts FloatToStr and the session write.
TEST_P(ExtendedDifferential, DecimalText) {
  test::TOperandSource source(static_cast<std::uint64_t>(GetParam()) * 2 + 2);
  test::TDifferential check;
  for (int i = 0; i < kPerShard; ++i) {
    check.Parse(source.Text());
    check.Text(source.OneForText());
    if (check.Failed()) break;
  }
  EXPECT_FALSE(check.Failed()) << check.Report();
}

// The encodings arithmetic never makes but a stored value can hold: pseudo-subnormals (which
// the processor reads as exponent field 1), unnormals, pseudo-infinities and pseudo-NaNs,
// next to the extremes of the format. Each against every other and in text.
TEST(ExtendedDifferentialEncodings, OddEncodingsAgreeWithTheProcessor) {
  const TSoftExtended encodings[] = {
      TSoftExtended::FromBits(0xFFFF000000000001, 0x0000),  // pseudo-subnormals
      TSoftExtended::FromBits(0x8000000000000000, 0x8000),
      TSoftExtended::FromBits(0x0000000000000001, 0x0000),  // smallest subnormal
      TSoftExtended::FromBits(0x7FFFFFFFFFFFFFFF, 0x0000),  // largest subnormal
      TSoftExtended::FromBits(0x8000000000000000, 0x0001),  // smallest normal
      TSoftExtended::FromBits(0xFFFFFFFFFFFFFFFF, 0x7FFE),  // largest
      TSoftExtended::FromBits(0x4000000000000000, 0x3FFF),  // unnormal
      TSoftExtended::FromBits(0x0000000000000000, 0x4000),  // unnormal zero
      TSoftExtended::FromBits(0x0000000000000000, 0x7FFF),  // pseudo-infinity
      TSoftExtended::FromBits(0x4000000000000000, 0xFFFF),  // pseudo-NaN
      TSoftExtended::FromBits(0x8000000000000000, 0x7FFF),  // infinity
      TSoftExtended::FromBits(0xC000000000000000, 0x7FFF),  // quiet NaN
      TSoftExtended(1),
      TSoftExtended(-0.5)};
  test::TDifferential check;
  for (const TSoftExtended& a : encodings) {
    for (const TSoftExtended& b : encodings) check.Arithmetic(a, b);
    check.Text(a);
  }
  EXPECT_FALSE(check.Failed()) << check.Report();
}

#endif

INSTANTIATE_TEST_SUITE_P(Shards, ExtendedDifferential, ::testing::Range(0, kShards));

}  // namespace
}  // namespace trelvash
