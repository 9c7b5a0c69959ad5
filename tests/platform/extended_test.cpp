// The extended type's fixed points: the constants the model writes as bits, the rounding of
// the model's own cases, and the texts it writes. Both TExtended and TSoftExtended.
#include "platform/extended.h"

#include <gtest/gtest.h>

#include <string>

#include "model/agenten.h"
#include "model/world.h"

namespace trelvash {
namespace {

template <class T>
bool SameBits(const T& a, const T& b) {
  return a.Significand() == b.Significand() && a.SignExponent() == b.SignExponent();
}

// The constants kept as bits are what their decimal texts give in extended arithmetic.
TEST(ExtendedConstants, AreTheirDecimalTexts) {
  const TSoftExtended pi = TSoftExtended::ParseDecimal("3.141592654");
  const TSoftExtended degToRad = pi / 180;
  const TSoftExtended radToDeg = TSoftExtended(180) / pi;
  EXPECT_EQ(degToRad.Significand(), kDegToRad.Significand());
  EXPECT_EQ(degToRad.SignExponent(), kDegToRad.SignExponent());
  EXPECT_EQ(radToDeg.Significand(), kRadToDeg.Significand());
  EXPECT_EQ(radToDeg.SignExponent(), kRadToDeg.SignExponent());
  const TSoftExtended rate = TSoftExtended::ParseDecimal("0.13");
  EXPECT_EQ(rate.Significand(), kDefaultEvaporateRate.Significand());
  EXPECT_EQ(rate.SignExponent(), kDefaultEvaporateRate.SignExponent());
  EXPECT_EQ(kDefaultEvaporateRate.GeneralText(21), "0.129999999999999999996");
}

struct TRoundCase {
  const char* name;
  const char* text;
  std::int64_t expected;
};

class SoftRound : public ::testing::TestWithParam<TRoundCase> {};

TEST_P(SoftRound, HalvesToEvenAndSaturates) {
  EXPECT_EQ(TSoftExtended::ParseDecimal(GetParam().text).RoundToInt(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoftRound,
    ::testing::Values(TRoundCase{"half", "2.5", 2}, TRoundCase{"oddHalf", "3.5", 4},
                      TRoundCase{"minusHalf", "-0.5", 0},
                      TRoundCase{"belowHalf", "0.49999999999999999999", 0},
                      TRoundCase{"twoTo63", "9223372036854775808", INT64_MAX},
                      TRoundCase{"belowTwoTo63", "9223372036854775807", INT64_MAX},
                      TRoundCase{"minusTwoTo63", "-9223372036854775808", INT64_MIN},
                      TRoundCase{"huge", "1e4000", INT64_MAX}, TRoundCase{"tiny", "1e-4940", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The model's evaporation steps and keep factors (the rate table of the window).
TEST(ExtendedModel, EvaporationStepsOfEveryRate) {
  const int expected[] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                          2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4};
  for (int p = 0; p < 36; ++p) {
    EXPECT_EQ(TWorld::EvapStep(TExtended(p) / 100), expected[p]) << p;
  }
  EXPECT_EQ(TWorld::KeepFactor(kDefaultEvaporateRate), 0.86999999999999999556);
}

// A rate below the least normal value is read and written, not refused.
TEST(ExtendedText, SubnormalRatesReadAndWrite) {
  const TSoftExtended tiny = TSoftExtended::ParseDecimal("1e-4940");
  EXPECT_TRUE(tiny > 0);
  EXPECT_EQ(tiny.SignExponent(), 0);
  EXPECT_TRUE(SameBits(TSoftExtended::ParseDecimal(tiny.GeneralText(21)), tiny));
  EXPECT_EQ(TSoftExtended::ParseDecimal("1e-5000").SignExponent(), 0);
  EXPECT_EQ(TSoftExtended::ParseDecimal("-1e-5000").SignExponent(), 0x8000);
  EXPECT_TRUE(TSoftExtended::ParseDecimal("1e5000").IsInf());
}

// The heading steps come from exact reasoning, not the platform's trigonometry: the table of
// the random walk, every 30-degree border from both sides.
TEST(HeadingSteps, TheRandomWalkTable) {
  struct TRun {
    int first, last, dx, dy;
  };
  const TRun runs[] = {{-180, -150, -1, 0}, {-149, -120, -1, -1}, {-119, -60, 0, -1},
                       {-59, -30, 1, -1},   {-29, 29, 1, 0},      {30, 59, 1, 1},
                       {60, 119, 0, 1},     {120, 149, -1, 1},    {150, 209, -1, 0},
                       {210, 239, -1, -1},  {240, 299, 0, -1},    {300, 329, 1, -1},
                       {330, 389, 1, 0},    {390, 419, 1, 1},     {420, 479, 0, 1},
                       {480, 509, -1, 1},   {510, 540, -1, 0}};
  for (const TRun& run : runs) {
    for (int h = run.first; h <= run.last; ++h) {
      EXPECT_EQ(HeadingStep(h), (TCellOffset{run.dx, run.dy})) << h;
    }
  }
}

}  // namespace
}  // namespace trelvash
