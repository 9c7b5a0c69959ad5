// A time step allocates nothing: every buffer a step needs is made by the setup. The whole
// program's operator new is replaced by one that counts (tests/support/allocation_count.h),
// so this test has an executable of its own.
#include <gtest/gtest.h>

#include "model/world.h"
#include "picture/field_picture.h"
#include "tests/support/allocation_count.h"

namespace trelvash {
namespace {

struct AllocationCase {
  const char* name;
  std::int32_t cellSize;
  std::int32_t agents;
  bool drawing;
  std::int32_t threads = 1;  ///< the passes' threads, started by the setup
};

void PrintTo(const AllocationCase& c, std::ostream* os) {
  *os << c.name;
}

class StepAllocations : public testing::TestWithParam<AllocationCase> {};

TEST_P(StepAllocations, NoneInManyStepsWithChangingParameters) {
  const AllocationCase c = GetParam();
  TWorld world;
  world.seed = 3;
  TFieldPicture picture;
  if (c.drawing) world.Attach(picture);
  struct Plot : TWorldObserver {
    void Observe(const TWorld&, const RunParams&, std::int32_t count) override { plotted += count; }
    std::int32_t plotted = 0;
  } plot;
  world.Attach(plot);
  world.SetThreads(c.threads);
  world.NewSetup(c.cellSize, c.agents, 404, 404);
  RunParams params;
  const long before = testing_support::Allocations();
  for (int step = 0; step < 120; ++step) {
    // Rates, rules and switches change under way: new tables, both rules, both mechanisms.
    params.evaporateRate = static_cast<long double>(step % 101) / 100.0L;
    params.diffuseOn = step % 3 != 0;
    params.sniffRule = step % 2 == 0 ? TSniffRule::RouletteWheel : TSniffRule::HillClimbing;
    params.angleThreshold = (step * 37) % 181;
    params.visibilityThreshold = step % 7;
    if (step % 10 == 0) world.cells.marks.At(step % world.cellsX, 0) = 255 * step;
    world.DoStep(params);
  }
  EXPECT_EQ(testing_support::Allocations() - before, 0);
  EXPECT_GT(plot.plotted, 0);
  // The counter is linked in and counts: one allocation is one more.
  void* one = ::operator new(1);
  EXPECT_EQ(testing_support::Allocations() - before, 1);
  ::operator delete(one);
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, StepAllocations,
    testing::Values(AllocationCase{"Default", 7, 175, true},
                    AllocationCase{"DefaultHeadless", 7, 175, false},
                    AllocationCase{"CellSizeOne", 1, 300, true},
                    AllocationCase{"CellSizeOneHeadless", 1, 300, false},
                    AllocationCase{"NoAgents", 3, 0, true},
                    AllocationCase{"CellSizeOneOnFiveThreads", 1, 300, true, 5},
                    AllocationCase{"DefaultOnSixteenThreads", 7, 175, false, 16},
                    AllocationCase{"ManyAgentsOnFourThreads", 1, 6000, false, 4}),
    [](const testing::TestParamInfo<AllocationCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace trelvash
