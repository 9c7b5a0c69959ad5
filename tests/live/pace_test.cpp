// The pace of a running world: the steps due at each tick of a front end's 1 ms timer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "live/pace.h"
#include "tests/support/case_name.h"

namespace trelvash::live {
namespace {

using std::chrono::milliseconds;
using TTime = TPacer::TClock::time_point;

struct TPaceCase {
  const char* name;
  int pace;
  std::int64_t low;   ///< steps in 2 s of 1 ms ticks, at least
  std::int64_t high;  ///< and at most
};

class PaceTicks : public ::testing::TestWithParam<TPaceCase> {};

TEST_P(PaceTicks, KeepsItsRateOverTwoSecondsOfTicks) {
  const TPaceCase& c = GetParam();
  TPacer pacer;
  const TTime start{};
  pacer.SetPace(c.pace, start);
  std::int64_t steps = 0;
  for (int tick = 0; tick < 2000; ++tick) {
    const std::int64_t due = pacer.Due(start + milliseconds(tick));
    ASSERT_GE(due, 0);
    const std::int64_t run = std::min<std::int64_t>(due, 1'000'000);  // a slice's worth
    pacer.Ran(run);
    steps += run;
  }
  EXPECT_GE(steps, c.low);
  EXPECT_LE(steps, c.high);
}

INSTANTIATE_TEST_SUITE_P(Table, PaceTicks,
                         ::testing::Values(TPaceCase{"one_a_second", 0, 2, 2},
                                           TPaceCase{"ten_a_second", 1, 20, 20},
                                           TPaceCase{"hundred_a_second", 2, 200, 200},
                                           TPaceCase{"default_one_a_tick", 3, 2000, 2000},
                                           TPaceCase{"ten_thousand_a_second", 4, 19990, 20000}),
                         testing_support::ByCase());

TEST(Pacer, TheDefaultIsOneStepPerTick) {
  TPacer pacer;
  EXPECT_EQ(pacer.Pace(), kDefaultPace);
  EXPECT_TRUE(pacer.IsDefault());
  EXPECT_EQ(kPaces[kDefaultPace].name, "a step per timer tick (default)");
  EXPECT_EQ(pacer.Due(TTime{}), 1);
  EXPECT_EQ(pacer.Due(TTime{}), 1);
}

TEST(Pacer, AsFastAsPossibleIsBoundedOnlyByTheSlice) {
  TPacer pacer;
  pacer.SetPace(kPaceCount - 1, TTime{});
  EXPECT_TRUE(pacer.IsFastest());
  EXPECT_EQ(pacer.Due(TTime{}), std::numeric_limits<std::int64_t>::max());
}

TEST(Pacer, APaceTheMachineCannotKeepForgivesItsDebt) {
  // A tick at 0, then none for five seconds (a modal dialog, a busy machine): 100 steps/s
  // owes 500 steps, but only a slice's worth (2) are due, and the rate goes on from there.
  TPacer pacer;
  pacer.SetPace(2, TTime{});
  pacer.Ran(pacer.Due(TTime{}));
  const TTime later = TTime{} + milliseconds(5000);
  const std::int64_t due = pacer.Due(later);
  EXPECT_EQ(due, 2);
  pacer.Ran(due);
  EXPECT_EQ(pacer.Due(later + milliseconds(5)), 0);
  EXPECT_EQ(pacer.Due(later + milliseconds(10)), 1);
}

TEST(Pacer, ChoosingAPaceStartsCountingAnew) {
  TPacer pacer;
  pacer.SetPace(0, TTime{});
  pacer.Ran(pacer.Due(TTime{}));
  EXPECT_EQ(pacer.Due(TTime{} + milliseconds(999)), 0);
  pacer.SetPace(0, TTime{} + milliseconds(999));
  EXPECT_EQ(pacer.Due(TTime{} + milliseconds(999)), 1);  // the first step at once
}

TEST(Pacer, KeysChooseTenHundredDefaultTenThousandAndFastest) {
  const std::int64_t expected[] = {10, 100, TPace::kTick, 10000, TPace::kFastest};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(kPaces[kPaceKeys[i]].stepsPerSecond, expected[i]) << i;
}

TEST(Pacer, AnIndexOutsideThePacesIsRefused) {
  TPacer pacer;
  EXPECT_THROW(pacer.SetPace(-1, TTime{}), std::out_of_range);
  EXPECT_THROW(pacer.SetPace(kPaceCount, TTime{}), std::out_of_range);
  EXPECT_EQ(pacer.Pace(), kDefaultPace);
}

}  // namespace
}  // namespace trelvash::live
