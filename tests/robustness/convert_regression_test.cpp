// Faults the fuzzers found in the number conversions, kept as plain cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/convert.h"
#include "tests/support/case_name.h"

namespace trelvash {
namespace {

// StrToFloat refused every decimal whose nearest extended value is subnormal or zero
// ("1e-4950", "1e-5000") as if it were an overflow, so the text FloatToStr writes for a
// subnormal value could not be read back.
struct UnderflowCase {
  const char* text;
  long double expected;
};

class StrToFloatUnderflowRegression : public ::testing::TestWithParam<UnderflowCase> {};

TEST_P(StrToFloatUnderflowRegression, GivesTheNearestValueInsteadOfAnError) {
  const TExtended got = StrToFloat(GetParam().text);
  EXPECT_EQ(got, GetParam().expected) << GetParam().text;
  EXPECT_EQ(got.SignBit(), std::signbit(GetParam().expected)) << GetParam().text;
}

constexpr long double kDenormMin = std::numeric_limits<long double>::denorm_min();

INSTANTIATE_TEST_SUITE_P(
    Cases, StrToFloatUnderflowRegression,
    ::testing::Values(UnderflowCase{"1e-5000", 0.0L}, UnderflowCase{"-1e-5000", -0.0L},
                      UnderflowCase{"0.1e-4951", 0.0L},
                      // Just above half the smallest subnormal rounds up to it.
                      UnderflowCase{"2e-4951", kDenormMin},
                      UnderflowCase{"3.64519953188247E-4951", kDenormMin},
                      UnderflowCase{"1e-4950", 3 * kDenormMin}),
    [](const auto& info) { return testing_support::CaseName(info.param.text); });

TEST(StrToFloatUnderflowRegression, SubnormalValuesSurviveTheRoundTrip) {
  for (const long double value :
       {kDenormMin, 12345 * kDenormMin, std::numeric_limits<long double>::min() / 3, -kDenormMin}) {
    const std::string text = FloatToStr(value);
    const TExtended back = StrToFloat(text);
    EXPECT_EQ(FloatToStr(back), text);
    EXPECT_NEAR(static_cast<double>(back / value), 1.0, 1e-3) << text;
  }
}

TEST(StrToFloatUnderflowRegression, OverflowIsStillRefused) {
  for (const char* text : {"1e4933", "-1e4933", "1.2e4932", "1e99999"}) {
    EXPECT_THROW(StrToFloat(text), EConvertError) << text;
  }
  // The largest finite value as FloatToStr writes it still reads.
  EXPECT_TRUE(StrToFloat(FloatToStr(std::numeric_limits<long double>::max())).IsFinite());
}

}  // namespace
}  // namespace trelvash
