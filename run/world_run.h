// A run of a description: the world set up from it, and the step loop every front end
// drives (the batch runner, the experiments' runs, the replay of a session).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "model/world.h"
#include "run/run_description.h"

namespace trelvash::run {

/// Builds the world a description runs: seeded with `seed`, set up with the cell size,
/// agent count and panel, and the marks set. Throws what TWorld::NewSetup throws, and
/// std::invalid_argument for a mark outside the grid (CheckGrid refuses those up front).
void SetUpWorld(const TRunDescription& description, std::uint32_t seed, TWorld& world);

/// What the step loop asks and tells on the way. Every hook may be empty.
struct TStepHooks {
  /// Before the step with this index (the steps done before it in this loop): whatever
  /// happens between two steps (a session's marks and parameter changes).
  std::function<void(std::int64_t step)> before;
  /// Asked after `before`; true ends the loop there, before the step.
  std::function<bool()> stop;
  /// After the step: its index and its count of marked cells.
  std::function<void(std::int64_t step, std::int32_t marked)> stepped;
};

/// Runs `steps` steps of the world, each with the parameters `params` holds at that moment
/// (a `before` hook may change them). Returns the number of steps made: `steps`, or fewer
/// when `stop` ended the loop.
std::int64_t RunSteps(TWorld& world, std::int64_t steps, const RunParams& params,
                      const TStepHooks& hooks = {});

}  // namespace trelvash::run
