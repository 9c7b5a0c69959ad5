#include "session/replay.h"

#include <stdexcept>
#include <string>

namespace trelvash::session {

namespace {

/// Thrown by the agent count of a setup that failed at its agents, and caught right there.
struct TNoAgents {};

}  // namespace

void ApplyMark(TWorld& world, const TMarkEvent& mark) {
  world.SetMark(mark.x, mark.y, mark.value, mark.kind);
}

void ReplaySetup(const TSession& session, TWorld& world) {
  const TSetup& setup = session.setup;
  if (setup.agentsFailed) {
    // The field is built and drawn, and the setup stops where the window's stopped: at the
    // agent count, before any agent is made or the generator seeded.
    try {
      world.NewSetup(
          setup.cellSize, []() -> std::int32_t { throw TNoAgents{}; }, setup.panelWidth,
          setup.panelHeight);
    } catch (const TNoAgents&) {
    }
    world.stepCount = 0;
    return;
  }
  world.seed = setup.seed;
  world.NewSetup(setup.cellSize, setup.agents, setup.panelWidth, setup.panelHeight);
}

bool Replay(const TSession& session, TWorld& world, const TReplayHooks& hooks) {
  ReplaySetup(session, world);
  RunParams params;
  std::size_t next = 0;
  const std::size_t count = session.events.size();
  for (std::int64_t step = 0;; ++step) {
    // The events of this step: marks set before it ran, and the parameters it runs with.
    for (; next < count && StepOf(session.events[next]) == step; ++next) {
      if (const auto* change = std::get_if<TParamsEvent>(&session.events[next])) {
        params = change->params;
      } else {
        ApplyMark(world, std::get<TMarkEvent>(session.events[next]));
      }
    }
    if (step == session.steps) return true;
    if (hooks.stop && hooks.stop()) return false;
    const std::int32_t marked = world.DoStep(params);
    if (hooks.stepped) hooks.stepped(step, marked);
  }
}

std::optional<RunParams> FinalParams(const TSession& session) {
  for (auto it = session.events.rbegin(); it != session.events.rend(); ++it) {
    if (const auto* change = std::get_if<TParamsEvent>(&*it)) return change->params;
  }
  return std::nullopt;
}

}  // namespace trelvash::session
