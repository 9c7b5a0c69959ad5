// The whole-field passes at the seams of their vector code: every length up to a few
// vectors and every position of the one cell that matters, with the widest vector code and
// with SSE2 only; and the evaporation rule at the ends of the mark range.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "model/field_passes.h"
#include "model/world.h"
#include "tests/support/case_name.h"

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
        ASSERT_FALSE(passes::CopyNarrow(from.data(), to.data(), n))
            << wide << " " << n << " " << at;
        ASSERT_EQ(to, from);
      }
    }
  }
}

TEST_P(Passes, EvaporationAtTheEndsOfTheMarkRangeForEveryStepTheWorldPasses) {
  struct Case {
    std::int32_t mark;
    bool counted;  // for every step 0..10
  };
  // Marks below 0 never arise in a run, but a caller may set them: never counted.
  const Case cases[] = {{kMax, true}, {kMax - 1, true}, {13, true},   {2, false},
                        {0, false},   {-1, false},      {kMin, false}};
  for (std::int32_t step = 0; step <= 10; ++step) {
    for (const Case& c : cases) {
      for (std::int32_t at = 0; at < 37; ++at) {  // every lane of the vector code and the rest
        std::vector<std::int32_t> marks(37, 0);
        marks[static_cast<std::size_t>(at)] = c.mark;
        const bool counted = c.mark > step + 2;
        ASSERT_EQ(passes::EvaporateAndCount(marks.data(), marks.size(), step, false),
                  counted ? 1 : 0)
            << c.mark << " " << step << " " << at;
        ASSERT_EQ(marks[static_cast<std::size_t>(at)], counted ? c.mark - step : c.mark);
      }
    }
  }
}

// The vector code looks the kept marks of averages 0..31 up as bytes: they are the table's
// own for every keep factor a step meets, and a keep factor that makes one of them too
// large for a byte (no step passes one above 1) turns the bytes off.
TEST(KeptTable, SmallBytesAreTheTablesFirstMarksOrOff) {
  struct Case {
    double keepFactor;
    bool bytes;
  };
  std::vector<Case> cases;
  for (int p = 0; p <= 100; ++p) cases.push_back({TWorld::KeepFactor(TExtended(p) / 100), true});
  // Round(31 * k) is 255 at 8.2419 (still a byte) and 256 at 8.2420; below 0 every average
  // keeps 1.
  cases.insert(cases.end(), {{8.2419, true}, {8.2420, false}, {11.0, false}, {-1.0, true}});
  passes::TKeptTable table;
  for (const Case& c : cases) {
    table.Prepare(c.keepFactor);
    ASSERT_EQ(table.SmallCount(), c.bytes ? passes::TKeptTable::kSmall : 0) << c.keepFactor;
    if (!c.bytes) continue;
    for (std::int32_t a = 0; a < passes::TKeptTable::kSmall; ++a) {
      ASSERT_EQ(table.SmallBytes()[a], table.Kept(a)) << c.keepFactor << " average " << a;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WideAndSse2Only, Passes, testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "Sse2Only" : "Widest");
});

}  // namespace
}  // namespace trelvash
