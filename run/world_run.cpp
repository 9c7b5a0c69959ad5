/*
 * Builds a world from a run description and drives its step loop, leaving the caller to act
 * between steps through hooks.
 */
#include "run/world_run.h"

#include <stdexcept>
#include <string>

namespace trelvash::run {

void SetUpWorld(const TRunDescription& description, std::uint32_t seed, TWorld& world) {
  world.seed = seed;
  world.NewSetup(description.cellSize, description.agents, description.width, description.height);
  for (const TMarkSetting& mark : description.marks) {
    // The grid bounds are those of the setup just made, so marks can only follow it. Marks before
    // a bad one stay set when this throws.
    if (mark.col < 0 || mark.col >= world.cellsX || mark.row < 0 || mark.row >= world.cellsY) {
      throw std::invalid_argument("a mark at " + std::to_string(mark.col) + "," +
                                  std::to_string(mark.row) + " lies outside the grid");
    }
    world.SetMark(mark.col, mark.row, mark.value, TMarkKind::Paint);
  }
}

std::int64_t RunSteps(TWorld& world, std::int64_t steps, const RunParams& params,
                      const TStepHooks& hooks) {
  for (std::int64_t step = 0; step < steps; ++step) {
    if (hooks.before) hooks.before(step);
    // Stopping at index 3 returns 3: steps 0 to 2 ran, though `before` was already called for 3.
    if (hooks.stop && hooks.stop()) return step;
    const std::int32_t marked = world.DoStep(params);
    if (hooks.stepped) hooks.stepped(step, marked);
  }
  return steps;
}

}  // namespace trelvash::run
