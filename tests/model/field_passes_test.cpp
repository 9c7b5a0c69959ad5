// The whole-field passes at the seams of their vector code: every length up to a few
// vectors and every position of the one cell that matters, with the widest vector code and
// with SSE2 only; and the per-cell evaporation rule with any step a caller may pass.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "model/field_passes.h"
#include "model/world.h"

namespace trelvash {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

class Passes : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { passes::LimitToBaseVectors(GetParam()); }
  void TearDown() override { passes::LimitToBaseVectors(false); }
};

TEST_P(Passes, EvaporationCountsAndLowersTheOneMarkedCellWherever) {
  for (std::int32_t n = 0; n <= 40; ++n) {
    for (std::int32_t at = 0; at < n; ++at) {
      for (const bool diffuseOn : {false, true}) {
        std::vector<std::int32_t> marks(static_cast<std::size_t>(n), 4);  // 4: not above 2 + 2
        marks[static_cast<std::size_t>(at)] = 9;
        ASSERT_EQ(passes::EvaporateAndCount(marks.data(), marks.size(), 2, diffuseOn), 1)
            << n << " " << at;
        for (std::int32_t i = 0; i < n; ++i) {
          const std::int32_t want = i != at ? 4 : diffuseOn ? 9 : 7;
          ASSERT_EQ(marks[static_cast<std::size_t>(i)], want) << n << " " << at << " " << i;
        }
      }
    }
  }
}

TEST_P(Passes, NarrowIsUpTo2To27Minus1AndNeverBelowZero) {
  for (const std::int32_t wide : {1 << 27, kMax, -1, kMin}) {
    for (std::int32_t n = 1; n <= 40; ++n) {
      std::vector<std::int32_t> from(static_cast<std::size_t>(n), (1 << 27) - 1), to(from.size());
      ASSERT_TRUE(passes::CopyNarrow(from.data(), to.data(), n));
      for (std::int32_t at = 0; at < n; ++at) {
        from.assign(from.size(), (1 << 27) - 1);
        from[static_cast<std::size_t>(at)] = wide;
        ASSERT_FALSE(passes::CopyNarrow(from.data(), to.data(), n)) << wide << " " << n << " " << at;
        ASSERT_EQ(to, from);
      }
    }
  }
}

TEST_P(Passes, NextDifferenceFindsEachPositionAndNothingElse) {
  for (std::int32_t n = 0; n <= 40; ++n) {
    std::vector<std::int32_t> a(static_cast<std::size_t>(n), 7), b = a;
    for (std::int32_t from = 0; from <= n; ++from) {
      ASSERT_EQ(passes::NextDifference(a.data(), b.data(), from, n), n);
    }
    for (std::int32_t at = 0; at < n; ++at) {
      b = a;
      b[static_cast<std::size_t>(at)] = 8;
      for (std::int32_t from = 0; from <= n; ++from) {
        ASSERT_EQ(passes::NextDifference(a.data(), b.data(), from, n), from <= at ? at : n)
            << n << " " << at << " " << from;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WideAndSse2Only, Passes, testing::Bool());

TEST(EvaporateAndCountRule, AnyStepAtAll) {
  struct Case {
    std::int32_t mark, step;
    bool counted;
    std::int32_t after;  // without diffusion
  };
  const Case cases[] = {
      {kMax, kMax, false, kMax},         // the limit lies beyond every mark
      {kMax, kMax - 3, true, 3},
      {5, kMin, true, kMax},             // lowered by a negative step: saturates
      {kMin, kMin, false, kMin},
      {kMin + 3, kMin, true, 3},
      {kMin, 0, false, kMin},
      {3, 1, false, 3},
      {4, 1, true, 3},
  };
  for (const Case& c : cases) {
    std::int32_t mark = c.mark;
    EXPECT_EQ(TWorld::EvaporateAndCount(mark, c.step, false), c.counted) << c.mark << " " << c.step;
    EXPECT_EQ(mark, c.after) << c.mark << " " << c.step;
    mark = c.mark;
    EXPECT_EQ(TWorld::EvaporateAndCount(mark, c.step, true), c.counted);
    EXPECT_EQ(mark, c.mark);
  }
}

}  // namespace
}  // namespace trelvash
