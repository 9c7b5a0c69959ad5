// The passes over the field in bands of rows on threads: the same marks, counts, sums and
// agents as on one thread at 1, 2, 3, 7 and 16 threads, over every grid of 1 to 41 columns
// and rows (where bands of one row, bands that meet the wrap and bands the rows do not divide
// evenly all occur); the pool that runs the bands; and the count of marked cells that the
// diffusion takes for the next drawing pass, against a plain count of the marks, after
// everything that can change a mark between two steps.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/band_pool.h"
#include "model/world.h"
#include "platform/convert.h"
#include "tests/model/same_world.h"
#include "tests/support/case_name.h"

namespace trelvash {
namespace {

constexpr std::int32_t kMaxMark = std::numeric_limits<std::int32_t>::max();

// Mostly small marks, now and then a trail, a zero, or one too large for the 32-bit sums.
std::int32_t PickMark(std::mt19937& rng) {
  const std::uint32_t dice = rng() % 100;
  if (dice < 50) return static_cast<std::int32_t>(rng() % 4);
  if (dice < 85) return static_cast<std::int32_t>(rng() % 60);
  if (dice < 97) return static_cast<std::int32_t>(rng() % 3000);
  if (dice < 99) return 0;
  return kMaxMark - static_cast<std::int32_t>(rng() % 1000);
}

// The plain count of the drawing pass: marks above evapStep + 2.
std::int32_t PlainCount(const TWorld& world, const RunParams& params) {
  const std::int32_t limit = TWorld::EvapStep(params.evaporateRate) + 2;
  std::int32_t count = 0;
  const std::int32_t* marks = world.cells.marks.Data();
  for (std::size_t i = 0; i < world.cells.marks.Size(); ++i) count += marks[i] > limit ? 1 : 0;
  return count;
}

using testing_support::ExpectSameWorld;

// Diffusion on and off, rates whose evaporation steps differ and agree, and a mark set
// between two steps: each step against the world of one thread and against a plain count.
TEST(Bands, EveryGridUpTo41By41GivesTheMarksOfOneThread) {
  constexpr std::int32_t kThreads[] = {1, 2, 3, 7, 16};
  std::vector<TWorld> worlds(std::size(kThreads));
  for (std::size_t t = 0; t < worlds.size(); ++t) worlds[t].SetThreads(kThreads[t]);
  struct Step {
    const char* rate;
    bool diffuseOn;
  };
  // The diffusion keeps one rate, whose table of kept marks each world then works out once
  // (in software arithmetic on some processors, slowly); the passes without diffusion
  // change the evaporation step.
  const Step steps[] = {{"0.13", true}, {"0.13", true}, {"0.5", false}, {"0.13", true},
                        {"0.13", true}, {"1", false},   {"0.13", true}, {"0", false}};
  for (std::int32_t rows = 1; rows <= 41; ++rows) {
    for (std::int32_t cols = 1; cols <= 41; ++cols) {
      std::mt19937 rng(static_cast<std::uint32_t>(rows * 1000 + cols));
      std::vector<std::int32_t> start(static_cast<std::size_t>(cols * rows));
      for (std::int32_t& mark : start) mark = PickMark(rng);
      for (TWorld& world : worlds) {
        world.seed = static_cast<std::uint32_t>(rows + cols);
        world.NewSetup(1, 5, cols, rows);
        // Where the platform has no threads (WebAssembly), everything runs as one band.
        ASSERT_EQ(world.Bands(), TBandPool::kThreadsAvailable
                                     ? std::min<std::int32_t>(world.ThreadsAsked(), rows)
                                     : 1);
        for (std::int32_t y = 0; y < rows; ++y) {
          for (std::int32_t x = 0; x < cols; ++x) {
            world.SetMark(x, y, start[static_cast<std::size_t>(y * cols + x)], TMarkKind::Paint);
          }
        }
      }
      for (std::size_t k = 0; k < std::size(steps); ++k) {
        RunParams params;
        params.evaporateRate = StrToFloat(steps[k].rate);
        params.diffuseOn = steps[k].diffuseOn;
        const std::string when =
            std::to_string(cols) + " x " + std::to_string(rows) + ", step " + std::to_string(k);
        if (k == 4) {
          const auto x = static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(cols));
          const auto y = static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(rows));
          for (TWorld& world : worlds) world.SetMark(x, y, 400, TMarkKind::Paint);
        }
        const std::int32_t plain = PlainCount(worlds[0], params);
        for (std::size_t t = 0; t < worlds.size(); ++t) {
          ASSERT_EQ(worlds[t].DoStep(params), plain)
              << when << ", " << kThreads[t] << " threads: count";
        }
        for (std::size_t t = 1; t < worlds.size(); ++t) {
          ASSERT_NO_FATAL_FAILURE(ExpectSameWorld(
              worlds[t], worlds[0], when + ", " + std::to_string(kThreads[t]) + " threads"));
        }
      }
    }
  }
}

// Threads asked for before or after a setup, and the world's own choice.
TEST(Bands, AThreadCountTakesEffectAtOnceAndForLaterSetups) {
  TWorld world;
  EXPECT_EQ(world.ThreadsAsked(), 1);
  world.NewSetup(1, 0, 50, 9);
  EXPECT_EQ(world.Bands(), 1);
  world.SetThreads(4);
  EXPECT_EQ(world.Bands(), TBandPool::kThreadsAvailable ? 4 : 1);
  world.SetThreads(100);  // a band a row at most
  EXPECT_EQ(world.Bands(), TBandPool::kThreadsAvailable ? 9 : 1);
  world.NewSetup(1, 0, 50, 3);
  EXPECT_EQ(world.Bands(), TBandPool::kThreadsAvailable ? 3 : 1);
  world.SetThreads(TWorld::kAutomaticThreads);
  EXPECT_EQ(world.Bands(), 1);  // a small grid stays on one
  EXPECT_THROW(world.SetThreads(-1), std::invalid_argument);
  EXPECT_EQ(world.ThreadsAsked(), TWorld::kAutomaticThreads);
  EXPECT_EQ(TWorld::AutomaticThreads(TWorld::kThreadedCells - 1), 1);
  EXPECT_GE(TWorld::AutomaticThreads(TWorld::kThreadedCells), 1);
}

// Every band runs once per call, the first on the calling thread, the others each on a
// thread of its own; a call for fewer bands than threads leaves the others idle.
TEST(BandPool, RunsEveryBandOnceOnThreadsOfTheirOwn) {
  for (const std::int32_t threads : {1, 2, 3, 7, 16}) {
    TBandPool pool(threads);
    ASSERT_EQ(pool.Threads(), TBandPool::kThreadsAvailable ? threads : 1);
    for (std::int32_t round = 0; round < 50; ++round) {
      const std::int32_t bands = 1 + round % pool.Threads();
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(pool.Threads()));
      std::vector<std::thread::id> ids(static_cast<std::size_t>(pool.Threads()));
      auto band = [&](std::int32_t b) {
        runs[static_cast<std::size_t>(b)].fetch_add(1);
        ids[static_cast<std::size_t>(b)] = std::this_thread::get_id();
      };
      pool.Run(bands, band);
      std::set<std::thread::id> distinct;
      for (std::int32_t b = 0; b < pool.Threads(); ++b) {
        ASSERT_EQ(runs[static_cast<std::size_t>(b)].load(), b < bands ? 1 : 0)
            << threads << " threads, band " << b << " of " << bands;
        if (b < bands) distinct.insert(ids[static_cast<std::size_t>(b)]);
      }
      EXPECT_EQ(ids[0], std::this_thread::get_id());
      EXPECT_EQ(distinct.size(), static_cast<std::size_t>(bands));
    }
  }
}

// What may change marks between two steps, each followed by steps that must count what a
// plain count of the marks finds: the diffusion's count is taken only while it still holds.
struct KeptCountCase {
  const char* name;
  std::function<void(TWorld&, RunParams&)> between;
};

class KeptCount : public testing::TestWithParam<KeptCountCase> {};

TEST_P(KeptCount, TheDrawingPassCountsWhatAPlainCountFinds) {
  for (const std::int32_t threads : {1, 3}) {
    TWorld world;
    world.SetThreads(threads);
    world.seed = 9;
    world.NewSetup(1, 20, 37, 23);
    RunParams params;
    // Step 0 first, then the change before each of the next steps.
    for (int step = 0; step < 12; ++step) {
      if (step > 0) GetParam().between(world, params);
      const std::int32_t plain = PlainCount(world, params);
      ASSERT_EQ(world.DoStep(params), plain) << threads << " threads, step " << step;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeptCount,
    testing::Values(KeptCountCase{"Nothing", [](TWorld&, RunParams&) {}},
                    KeptCountCase{
                        "SetMarkRaisesACellAboveTheLimit",
                        [](TWorld& w, RunParams&) { w.SetMark(3, 4, 50, TMarkKind::Paint); }},
                    KeptCountCase{"SetMarkLowersACountedCell",
                                  [](TWorld& w, RunParams&) {
                                    w.SetMark(5, 5, 500, TMarkKind::Paint);
                                    w.DoStep(RunParams{});
                                    w.SetMark(5, 5, 1, TMarkKind::Erase);
                                  }},
                    KeptCountCase{"SetMarkAtTheLimitAndJustAbove",
                                  [](TWorld& w, RunParams&) {
                                    w.SetMark(0, 0, 3, TMarkKind::Paint);  // limit 3 at rate 0.13
                                    w.SetMark(36, 22, 4, TMarkKind::Paint);
                                  }},
                    KeptCountCase{"SetMarkTwiceOnOneCell",
                                  [](TWorld& w, RunParams&) {
                                    w.SetMark(7, 7, 90, TMarkKind::Paint);
                                    w.SetMark(7, 7, 2, TMarkKind::Paint);
                                  }},
                    KeptCountCase{"MarksWrittenThroughTheGrid",
                                  [](TWorld& w, RunParams&) {
                                    w.cells.marks.At(1, 2) = 700;
                                    w.cells.marks.Data()[100] = 80;
                                    w.cells.marks.Row(20)[3] = 0;
                                  }},
                    KeptCountCase{"TheRateChangesItsStep",
                                  [](TWorld&, RunParams& p) {
                                    p.evaporateRate = p.evaporateRate == StrToFloat("0.13")
                                                          ? StrToFloat("0.55")
                                                          : StrToFloat("0.13");
                                  }},
                    KeptCountCase{"TheRateChangesWithinItsStep",
                                  [](TWorld&, RunParams& p) {
                                    p.evaporateRate = p.evaporateRate == StrToFloat("0.13")
                                                          ? StrToFloat("0.06")
                                                          : StrToFloat("0.13");
                                  }},
                    KeptCountCase{"DiffusionOffAndOn",
                                  [](TWorld&, RunParams& p) { p.diffuseOn = !p.diffuseOn; }},
                    KeptCountCase{"ADiffusionOutsideAStep",
                                  [](TWorld& w, RunParams&) { w.Diffuse(StrToFloat("0.5")); }},
                    KeptCountCase{"ADrawingPassOutsideAStep",
                                  [](TWorld& w, RunParams& p) {
                                    RunParams off = p;
                                    off.diffuseOn = false;
                                    w.DrawWorld(off);
                                  }},
                    KeptCountCase{"ANewSetupWithMarks",
                                  [](TWorld& w, RunParams&) {
                                    w.NewSetup(1, 20, 37, 23);
                                    w.SetMark(2, 2, 1, TMarkKind::Paint);
                                    w.SetMark(3, 3, 30, TMarkKind::Paint);
                                  }},
                    KeptCountCase{"ANewSetupOfAnotherSize",
                                  [](TWorld& w, RunParams&) { w.NewSetup(1, 20, 41, 5); }},
                    KeptCountCase{"MoreThreads", [](TWorld& w, RunParams&) { w.SetThreads(5); }}),
    testing_support::ByCase());

}  // namespace
}  // namespace trelvash
