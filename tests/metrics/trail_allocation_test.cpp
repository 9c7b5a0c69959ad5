// Measuring trails allocates nothing once the first measurement has sized the buffers. The
// whole program's operator new is replaced by one that counts (tests/support/allocation_count.h),
// so this test has an executable of its own.
#include <gtest/gtest.h>

#include "metrics/trail_metrics.h"
#include "model/world.h"
#include "tests/support/allocation_count.h"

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
  const long before = testing_support::Allocations();
  for (int step = 1; step < 200; ++step) {
    observer.BeforeStep(world, params);
    world.DoStep(params);
  }
  EXPECT_EQ(testing_support::Allocations() - before, 0);
  EXPECT_EQ(observer.Fault(), "");
  // The counter is linked in and counts: one allocation is one more.
  void* one = ::operator new(1);
  EXPECT_EQ(testing_support::Allocations() - before, 1);
  ::operator delete(one);
  EXPECT_GT(trails, 0);
}

INSTANTIATE_TEST_SUITE_P(Diffusion, MeasureAllocations, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("On") : std::string("Off");
                         });

}  // namespace
}  // namespace trelvash
