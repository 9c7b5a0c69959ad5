// Measuring trails allocates nothing once the first measurement has sized the buffers. The
// whole program's operator new is replaced here by one that counts, so this test has an
// executable of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "metrics/trail_metrics.h"
#include "model/world.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// The replacements pair malloc with free; GCC cannot see that through the inlined callers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace trelvash {
namespace {

class MeasureAllocations : public testing::TestWithParam<bool> {};

TEST_P(MeasureAllocations, NoneAfterTheFirstMeasuredStep) {
  const bool diffuseOn = GetParam();
  std::int64_t trails = 0;
  TTrailObserver observer(5, 199,
                          [&](std::int32_t, const TTrailMetrics& m) { trails += m.trails; });
  TWorld world;
  world.seed = 5;
  world.Attach(observer);
  world.NewSetup(3, 400, 404, 404);
  RunParams params;
  params.diffuseOn = diffuseOn;
  observer.BeforeStep(world, params);
  world.DoStep(params);  // step 0 is measured and sizes the buffers
  const long before = allocations.load();
  for (int step = 1; step < 200; ++step) {
    observer.BeforeStep(world, params);
    world.DoStep(params);
  }
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_EQ(observer.Fault(), "");
  EXPECT_GT(trails, 0);
}

INSTANTIATE_TEST_SUITE_P(Diffusion, MeasureAllocations, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("On") : std::string("Off");
                         });

}  // namespace
}  // namespace trelvash
