// Rebuilding a session's world: the setup, then every step with the parameters in force and
// every mark set where it was set, up to the saved step. A mark is set through the world
// (TWorld::SetMark), as the window sets it, so that its observers see it alike: a picture
// repaints an erased cell at once, a recorder records it.
#pragma once

#include <cstdint>
#include <functional>

#include "model/world.h"
#include "session/session.h"

namespace trelvash::session {

/// What a replay tells its caller on the way.
struct TReplayHooks {
  /// After each step: its index (the steps done before it) and its count of marked cells.
  std::function<void(std::int64_t step, std::int32_t markedCount)> stepped;
  /// Asked before each step; true stops the replay there (returns false).
  std::function<bool()> stop;
};

/// Sets the mark of an event on the world (TWorld::SetMark). The cell must lie in the grid.
void ApplyMark(TWorld& world, const TMarkEvent& mark);

/// Builds the setup in `world` (its observers see it as they would in the window): the seed,
/// the field, and the agents, or no agents when the setup failed at them. Throws what the
/// world's setup throws (std::invalid_argument, EOutOfMemory).
void ReplaySetup(const TSession& session, TWorld& world);

/// ReplaySetup, then the steps and events of the session. Returns true when it ran to the
/// saved step, false when `hooks.stop` stopped it. The session must pass Check.
bool Replay(const TSession& session, TWorld& world, const TReplayHooks& hooks = {});

/// The parameters in force at the session's end: those of its last parameter event, or
/// none when no step ran.
std::optional<RunParams> FinalParams(const TSession& session);

}  // namespace trelvash::session
