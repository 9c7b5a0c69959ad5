// The shared random generator: a standard 32-bit Mersenne Twister with Random(n) as the high
// word of next() * n, so that one seed gives the same draws on every machine.
#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/case_name.h"

namespace trelvash {
namespace {

// The first outputs of a 32-bit Mersenne Twister seeded with 5489, its standard default seed.
constexpr std::array<std::uint32_t, 10> kFirstOutputs5489 = {
    3499211612u, 581869302u,  3890346734u, 3586334585u, 545404204u,
    4161255391u, 3922919429u, 949333985u,  2715962298u, 1323567403u};

TEST(TRandom, DefaultStateIsTheStandardSeed) {
  TRandom fresh;
  for (std::uint32_t expected : kFirstOutputs5489) EXPECT_EQ(fresh.Next(), expected);
}

TEST(TRandom, Seed5489GivesTheStandardOutputs) {
  TRandom r;
  r.Seed(99);
  r.Next();
  r.Seed(5489);
  for (std::uint32_t expected : kFirstOutputs5489) EXPECT_EQ(r.Next(), expected);
  // The C++ standard fixes the 10000th output of a default-seeded mt19937.
  r.Seed(5489);
  for (int i = 1; i < 10000; ++i) r.Next();
  EXPECT_EQ(r.Next(), 4123659995u);
}

TEST(TRandom, KnownDrawsForSeed5489) {
  // Worked by hand from the outputs above: (3499211612 * 360) >> 32 = 293, and so on.
  TRandom r;
  r.Seed(5489);
  EXPECT_EQ(r.Random(360), 293);
  EXPECT_EQ(r.Random(360), 48);
  r.Seed(5489);
  EXPECT_EQ(r.Random(100), 81);
}

// Take hands out what as many calls of Next would, across the refills of the block of 624
// outputs, and leaves the generator where they would.
TEST(TRandom, TakeIsManyNexts) {
  TRandom taken;
  TRandom one;
  taken.Seed(42u);
  one.Seed(42u);
  std::vector<std::uint32_t> out;
  for (const std::size_t count : {0u, 1u, 623u, 624u, 625u, 3u, 2000u, 1248u}) {
    out.assign(count + 1, 0xDEADBEEFu);
    taken.Take(out.data(), count);
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(out[i], one.Next()) << count << ": " << i;
    EXPECT_EQ(out[count], 0xDEADBEEFu) << count << ": nothing past the end";
    ASSERT_EQ(taken.Random(1000), one.Random(1000)) << count << ": after";
  }
  EXPECT_EQ(TRandom::Scale(3499211612u, 360), 293);
  EXPECT_EQ(TRandom::Scale(0xFFFFFFFFu, 0), 0);
  EXPECT_EQ(TRandom::Scale(0xFFFFFFFFu, -5), 0);
}

TEST(TRandom, SameSeedSameSequence) {
  TRandom a;
  TRandom b;
  a.Seed(123456789u);
  b.Seed(123456789u);
  for (int i = 0; i < 2000; ++i) {
    const std::int32_t n = 1 + i % 400;
    ASSERT_EQ(a.Random(n), b.Random(n)) << "draw " << i;
    ASSERT_EQ(a.Next(), b.Next()) << "draw " << i;
  }
}

TEST(TRandom, ReseedingRestartsTheSequence) {
  TRandom r;
  r.Seed(42);
  std::vector<std::uint32_t> first;
  for (int i = 0; i < 50; ++i) first.push_back(r.Next());
  r.Seed(42);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(r.Next(), first[i]) << "draw " << i;
}

TEST(TRandom, DifferentSeedsDiffer) {
  TRandom a;
  TRandom b;
  a.Seed(1);
  b.Seed(2);
  int same = 0;
  for (int i = 0; i < 100; ++i) same += a.Next() == b.Next();
  EXPECT_LT(same, 5);
}

TEST(TRandom, FullRangeSeedsAreAccepted) {
  TRandom r;
  r.Seed(std::numeric_limits<std::uint32_t>::max());
  std::mt19937 reference(std::numeric_limits<std::uint32_t>::max());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(r.Next(), reference());
  r.Seed(0);
  reference.seed(0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(r.Next(), reference());
}

// The generator twists a whole block at a time: over many blocks, for seeds at both ends and
// between, re-seeded in the middle of a block, and in a copy taken mid-block, every output is
// the standard engine's.
TEST(TRandom, EveryOutputOfManyBlocksIsTheStandardEngines) {
  for (const std::uint32_t seed : {0u, 1u, 2u, 5489u, 20240601u, 0x7fffffffu, 0x80000000u,
                                   std::numeric_limits<std::uint32_t>::max()}) {
    TRandom r;
    r.Seed(seed);
    std::mt19937 reference(seed);
    for (int i = 0; i < 624 * 40 + 7; ++i) ASSERT_EQ(r.Next(), reference()) << seed << " " << i;
    TRandom copy = r;
    std::mt19937 copied = reference;
    for (int i = 0; i < 624 * 3; ++i) {
      ASSERT_EQ(r.Next(), reference()) << seed << " " << i;
      ASSERT_EQ(copy.Next(), copied()) << seed << " copy " << i;
    }
    r.Seed(seed ^ 0x5a5a5a5au);
    reference.seed(seed ^ 0x5a5a5a5au);
    for (int i = 0; i < 624 * 2 + 1; ++i) ASSERT_EQ(r.Next(), reference()) << seed << " " << i;
  }
}

class RandomOfN : public ::testing::TestWithParam<std::int32_t> {};

// Random(n) is the high word of the 64-bit product of the raw output and n: checked against
// an engine of the standard library seeded the same way.
TEST_P(RandomOfN, IsHighWordOfOutputTimesN) {
  const std::int32_t n = GetParam();
  for (const std::uint32_t seed : {5489u, 1u, 20240601u}) {
    TRandom r;
    r.Seed(seed);
    std::mt19937 reference(seed);
    for (int i = 0; i < 1000; ++i) {
      const std::uint64_t word = reference();
      const auto expected = static_cast<std::int32_t>((word * static_cast<std::uint64_t>(n)) >> 32);
      ASSERT_EQ(r.Random(n), expected) << "seed " << seed << " draw " << i;
    }
  }
}

TEST_P(RandomOfN, StaysInRange) {
  const std::int32_t n = GetParam();
  TRandom r;
  r.Seed(7);
  for (int i = 0; i < 5000; ++i) {
    const std::int32_t v = r.Random(n);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, n);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RandomOfN,
                         ::testing::Values(1, 2, 3, 7, 8, 100, 101, 360, 65536, 1000003,
                                           std::numeric_limits<std::int32_t>::max()),
                         testing_support::ByCase());

TEST(TRandom, RandomOfOneIsAlwaysZero) {
  TRandom r;
  r.Seed(3);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(r.Random(1), 0);
}

TEST(TRandom, NonPositiveNGivesZeroAndStillConsumesADraw) {
  for (const std::int32_t n : {0, -1, -3, std::numeric_limits<std::int32_t>::min()}) {
    TRandom r;
    r.Seed(5489);
    EXPECT_EQ(r.Random(n), 0) << "n = " << n;
    // The draw was used up: the next raw output is the second of the sequence.
    EXPECT_EQ(r.Next(), kFirstOutputs5489[1]) << "n = " << n;
  }
}

TEST(TRandom, Random360HitsEveryValue) {
  // Headings are drawn as Random(360): every direction must be reachable.
  TRandom r;
  r.Seed(11);
  std::array<int, 360> hits{};
  for (int i = 0; i < 100000; ++i) ++hits[static_cast<std::size_t>(r.Random(360))];
  for (int v = 0; v < 360; ++v) EXPECT_GT(hits[static_cast<std::size_t>(v)], 0) << v;
}

}  // namespace
}  // namespace trelvash
