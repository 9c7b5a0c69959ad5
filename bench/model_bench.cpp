// Speed of the model: whole time steps of three worlds, with diffusion on and off and with
// the picture painted (draw 1: its paintings recorded, the pixels made only at the end, as
// the batch runner does for --png and the window between two repaints; draw 2: the pixels
// made after every step as well, as the window at its default pace) or not (draw 0, as the
// batch runner does without --png), and the three phases of a step measured on their own; and a
// crowd of a million agents on a million cells, headless, where the agents' moves are most of a
// step.
//
// Every world is built from a fixed seed and run for a while before the clock starts, so
// that trails have formed and the measurement sees a field at work, not the uniform start.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/world.h"
#include "picture/field_picture.h"

namespace trelvash {
namespace {

struct WorldShape {
  std::int32_t cellSize;
  std::int32_t agents;
  std::int32_t panelWidth;
  std::int32_t panelHeight;
  std::int32_t warmUpSteps;
};

// The default world, cell size 1 on the same panel, about a million cells, and as many
// agents as cells (`trelvash-batch --cell-size 1 --width 1024 --height 1024 --agents 1000000`).
constexpr WorldShape kShapes[] = {
    {7, 175, 404, 404, 500},
    {1, 175, 404, 404, 300},
    {1, 5000, 1010, 1010, 100},
    {1, 1000000, 1024, 1024, 20},
};
const char* const kShapeNames[] = {"default", "cell1_404", "large_1M", "crowd_1M"};
/// The three worlds that every benchmark runs; the crowd runs only whole headless steps and
/// the agents' moves, a few of them, since one step takes a sizeable part of a second.
constexpr int kWorlds = 3;
constexpr int kCrowd = 3;
constexpr std::int64_t kCrowdSteps = 20;

// A world with, where it draws, the picture the window would attach.
struct PicturedWorld : TWorld {
  explicit PicturedWorld(bool drawing) {
    if (drawing) Attach(picture);
  }
  TFieldPicture picture;
};

std::unique_ptr<PicturedWorld> MakeWorld(const WorldShape& shape, bool drawing,
                                         const RunParams& params) {
  auto world = std::make_unique<PicturedWorld>(drawing);
  world->seed = 1;
  world->NewSetup(shape.cellSize, shape.agents, shape.panelWidth, shape.panelHeight);
  for (std::int32_t i = 0; i < shape.warmUpSteps; ++i) world->DoStep(params);
  return world;
}

RunParams Params(bool diffuse) {
  RunParams params;
  params.diffuseOn = diffuse;
  return params;
}

// Args: shape index, diffusion 0/1, drawing 0/1/2.
void BM_DoStep(benchmark::State& state) {
  const WorldShape& shape = kShapes[state.range(0)];
  const RunParams params = Params(state.range(1) != 0);
  auto world = MakeWorld(shape, state.range(2) != 0, params);
  const bool lookEveryStep = state.range(2) == 2;
  std::int64_t marked = 0;
  for (auto _ : state) {
    marked += world->DoStep(params);
    if (lookEveryStep) benchmark::DoNotOptimize(world->picture.AgentLayer().Bits());
  }
  benchmark::DoNotOptimize(marked);
  state.counters["steps/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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

// Medians are what the README reports; the least and the largest of the repetitions give
// the range.
void WithRange(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  b->ComputeStatistics(
      "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

void StepArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"world", "diffuse", "draw"});
  for (int shape = 0; shape < kWorlds; ++shape) {
    for (int diffuse = 1; diffuse >= 0; --diffuse) {
      for (int draw = 0; draw <= 2; ++draw) b->Args({shape, diffuse, draw});
    }
  }
}

void CrowdArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"world", "diffuse", "draw"});
  for (int diffuse = 1; diffuse >= 0; --diffuse) b->Args({kCrowd, diffuse, 0});
}

// The phases are timed by hand, and the library's minimum time would count only the timed
// phase: a phase of a microsecond would run whole steps for minutes. So each world gets a
// fixed number of steps, about half a second's worth.
constexpr std::int64_t kPhaseSteps[] = {20000, 2000, 300, kCrowdSteps};

// The worlds 0..shapes-1, with drawing and without diffusion too where bothSwitches says so.
template <Phase phase>
void RegisterPhase(const char* name, bool bothSwitches, int shapes = kWorlds) {
  for (int shape = 0; shape < shapes; ++shape) {
    for (int diffuse = 1; diffuse >= (bothSwitches ? 0 : 1); --diffuse) {
      for (int draw = 0; draw <= (bothSwitches ? 1 : 0); ++draw) {
        auto* b = benchmark::RegisterBenchmark(name, &BM_Phase<phase>);
        b->ArgNames({"world", "diffuse", "draw"})
            ->Args({shape, diffuse, draw})
            ->Iterations(kPhaseSteps[shape])
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        WithRange(b);
      }
    }
  }
}

void RegisterAll() {
  auto* steps = benchmark::RegisterBenchmark("BM_DoStep", &BM_DoStep);
  steps->Apply(StepArgs)->Unit(benchmark::kMicrosecond);
  WithRange(steps);
  auto* crowd = benchmark::RegisterBenchmark("BM_DoStep", &BM_DoStep);
  crowd->Apply(CrowdArgs)->Iterations(kCrowdSteps)->Unit(benchmark::kMillisecond);
  WithRange(crowd);
  RegisterPhase<Phase::kDrawWorld>("BM_DrawWorld", true);
  RegisterPhase<Phase::kMoveAgents>("BM_MoveAgents", false, kCrowd + 1);  // and the crowd
  RegisterPhase<Phase::kDiffuse>("BM_Diffuse", false);
}

}  // namespace
}  // namespace trelvash

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  trelvash::RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
