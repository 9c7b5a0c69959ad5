// Speed of the experiment check: the file read, every distinct value parsed once and every
// combination checked once as a whole, as `trelvash-sweep run` does before anything runs.
// The files grow along one dimension at a time: the marks of one value (parsed once), the
// values of a varied option (each parsed once), and the combinations (each checked once);
// the time per item should stay about flat as each grows. The last is the 1 MiB file of
// 40,000 marks and 1,000 agent counts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "experiment/experiment.h"

namespace trelvash::sweep {
namespace {

/// An experiment with `marks` marks in [fixed], `agents` agent counts and `rates` evaporation
/// rates in [vary]: agents x rates combinations, marks + agents + rates values.
std::string ExperimentText(std::int64_t marks, std::int64_t agents, std::int64_t rates) {
  std::string text = "steps = 100\n[fixed]\nmark = [";
  for (std::int64_t i = 0; i < marks; ++i) {
    text += (i > 0 ? ", \"" : "\"") + std::to_string(i % 50) + "," + std::to_string(i / 50 % 50) +
            "=" + std::to_string(2 + i % 250) + "\"";
  }
  text += "]\n[vary]\nagents = [";
  for (std::int64_t i = 0; i < agents; ++i) text += (i > 0 ? ", " : "") + std::to_string(i + 1);
  text += "]\nevaporate = [";
  for (std::int64_t i = 0; i < rates; ++i) {
    text += (i > 0 ? ", 0." : "0.") + std::to_string(100 + i);
  }
  return text + "]\n";
}

void Check(benchmark::State& state, std::int64_t marks, std::int64_t agents, std::int64_t rates,
           std::int64_t items) {
  const std::string text = ExperimentText(marks, agents, rates);
  for (auto _ : state) {
    const TExperimentResult result = ParseExperiment(text, "exp.toml");
    if (!result.Ok()) {
      state.SkipWithError(result.error.c_str());
      break;
    }
    benchmark::DoNotOptimize(result.experiment.figures);
  }
  state.SetItemsProcessed(state.iterations() * items);
  state.counters["file_KiB"] = static_cast<double>(text.size()) / 1024.0;
}

void BM_CheckMarks(benchmark::State& state) {
  Check(state, state.range(0), 1, 1, state.range(0));
}
BENCHMARK(BM_CheckMarks)->RangeMultiplier(4)->Range(1000, 64000)->Unit(benchmark::kMillisecond);

void BM_CheckValues(benchmark::State& state) {
  Check(state, 1, state.range(0), 1, state.range(0));
}
BENCHMARK(BM_CheckValues)->RangeMultiplier(4)->Range(100, 25600)->Unit(benchmark::kMillisecond);

void BM_CheckCombinations(benchmark::State& state) {
  // 1000 agent counts times this many rates, with 1000 marks in every run.
  Check(state, 1000, 1000, state.range(0), 1000 * state.range(0));
}
BENCHMARK(BM_CheckCombinations)->RangeMultiplier(4)->Range(1, 256)->Unit(benchmark::kMillisecond);

void BM_CheckOneMebibyteFile(benchmark::State& state) {
  // 40,000 marks and 1,000 agent counts: 1,000 combinations of 40,000 marks each.
  Check(state, 40000, 1000, 1, 1000);
}
BENCHMARK(BM_CheckOneMebibyteFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelvash::sweep

BENCHMARK_MAIN();
