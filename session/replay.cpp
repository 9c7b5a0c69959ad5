#include "session/replay.h"

#include <stdexcept>
#include <string>

#include "run/world_run.h"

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
  // The events of a step: marks set before it ran, and the parameters it runs with.
  const auto eventsBefore = [&](std::int64_t step) {
    for (; next < count && StepOf(session.events[next]) == step; ++next) {
      if (const auto* change = std::get_if<TParamsEvent>(&session.events[next])) {
        params = change->params;
      } else {
        ApplyMark(world, std::get<TMarkEvent>(session.events[next]));
      }
    }
  };
  run::TStepHooks steps;
  steps.before = eventsBefore;
  steps.stop = hooks.stop;
  steps.stepped = hooks.stepped;
  if (run::RunSteps(world, session.steps, params, steps) < session.steps) return false;
  // The marks set after the last step.
  eventsBefore(session.steps);
  return true;
}

std::optional<RunParams> FinalParams(const TSession& session) {
  for (auto it = session.events.rbegin(); it != session.events.rend(); ++it) {
    if (const auto* change = std::get_if<TParamsEvent>(&*it)) return change->params;
  }
  return std::nullopt;
}

}  // namespace trelvash::session
