// Speed of the model: whole time steps of three worlds, with diffusion on and off and with
// the picture painted on the pixel canvas (as the window does) or not (as the batch runner
// does without --png), and the three phases of a step measured on their own.
//
// Every world is built from a fixed seed and run for a while before the clock starts, so
// that trails have formed and the measurement sees a field at work, not the uniform start.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "model/world.h"

namespace trelvash {
namespace {

struct WorldShape {
  std::int32_t cellSize;
  std::int32_t agents;
  std::int32_t panelWidth;
  std::int32_t panelHeight;
  std::int32_t warmUpSteps;
};

// The default world, cell size 1 on the same panel, and about a million cells.
constexpr WorldShape kShapes[] = {
    {7, 175, 404, 404, 500},
    {1, 175, 404, 404, 300},
    {1, 5000, 1010, 1010, 100},
};
const char* const kShapeNames[] = {"default", "cell1_404", "large_1M"};

std::unique_ptr<TWorld> MakeWorld(const WorldShape& shape, bool drawing, const RunParams& params) {
  auto world = std::make_unique<TWorld>();
  world->seed = 1;
  world->drawing = drawing;
  world->NewSetup(shape.cellSize, shape.agents, shape.panelWidth, shape.panelHeight);
  for (std::int32_t i = 0; i < shape.warmUpSteps; ++i) world->DoStep(params);
  return world;
}

RunParams Params(bool diffuse) {
  RunParams params;
  params.diffuseOn = diffuse;
  return params;
}

// Args: shape index, diffusion 0/1, drawing 0/1.
void BM_DoStep(benchmark::State& state) {
  const WorldShape& shape = kShapes[state.range(0)];
  const RunParams params = Params(state.range(1) != 0);
  auto world = MakeWorld(shape, state.range(2) != 0, params);
  std::int64_t marked = 0;
  for (auto _ : state) marked += world->DoStep(params);
  benchmark::DoNotOptimize(marked);
  state.counters["steps/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["cells"] = static_cast<double>(world->cellsX) * world->cellsY;
  state.SetLabel(kShapeNames[state.range(0)]);
}

enum class Phase { kDrawWorld, kMoveAgents, kDiffuse };

// Runs whole steps, so that the field stays at work, and times only one phase of each.
// Args: shape index, diffusion 0/1, drawing 0/1.
template <Phase phase>
void BM_Phase(benchmark::State& state) {
  const WorldShape& shape = kShapes[state.range(0)];
  const RunParams params = Params(state.range(1) != 0);
  auto world = MakeWorld(shape, state.range(2) != 0, params);
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    world->DrawWorld(params);
    const auto t1 = Clock::now();
    world->MoveAgents(params);
    const auto t2 = Clock::now();
    if (params.diffuseOn) world->Diffuse(params.evaporateRate);
    const auto t3 = Clock::now();
    ++world->stepCount;
    const auto spent = phase == Phase::kDrawWorld    ? t1 - t0
                       : phase == Phase::kMoveAgents ? t2 - t1
                                                     : t3 - t2;
    state.SetIterationTime(std::chrono::duration<double>(spent).count());
  }
  state.SetLabel(kShapeNames[state.range(0)]);
}

void StepArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"world", "diffuse", "draw"});
  for (int shape = 0; shape < 3; ++shape) {
    for (int diffuse = 1; diffuse >= 0; --diffuse) {
      for (int draw = 0; draw <= 1; ++draw) b->Args({shape, diffuse, draw});
    }
  }
}

BENCHMARK(BM_DoStep)->Apply(StepArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Phase<Phase::kDrawWorld>)
    ->Name("BM_DrawWorld")
    ->Apply(StepArgs)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Phase<Phase::kMoveAgents>)
    ->Name("BM_MoveAgents")
    ->ArgNames({"world", "diffuse", "draw"})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({2, 1, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Phase<Phase::kDiffuse>)
    ->Name("BM_Diffuse")
    ->ArgNames({"world", "diffuse", "draw"})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({2, 1, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trelvash

BENCHMARK_MAIN();
