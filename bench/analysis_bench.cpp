// Speed of the sensitivity analysis itself (trelvash-sweep analyse without the reading of the
// folder): 100,000 points with 1,000 bootstrap resamples, for each estimator. The Sobol case
// is four parameters with 16,667 base samples (100,002 points in Saltelli's design); Morris's
// is four parameters in 20,000 trajectories; the rank correlations are four inputs over
// 100,000 points of a Latin hypercube (no bootstrap). The outputs are the Ishigami function's
// plus a linear term, so that no index is 0.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "experiment/analysis.h"
#include "experiment/design.h"

namespace trelvash::sweep {
namespace {

std::vector<double> Outputs(const TUnitDesign& d) {
  using std::numbers::pi;
  std::vector<double> y;
  y.reserve(static_cast<std::size_t>(d.points));
  for (std::int64_t p = 0; p < d.points; ++p) {
    const double x1 = -pi + 2 * pi * d.At(p, 0), x2 = -pi + 2 * pi * d.At(p, 1),
                 x3 = -pi + 2 * pi * d.At(p, 2);
    y.push_back(std::sin(x1) + 7 * std::pow(std::sin(x2), 2) +
                0.1 * std::pow(x3, 4) * std::sin(x1) + d.At(p, 3));
  }
  return y;
}

void SobolOf100000Points(benchmark::State& state) {
  const TUnitDesign d = SaltelliDesign(16'667, 4, 1);
  const std::vector<double> y = Outputs(d);
  for (auto _ : state) benchmark::DoNotOptimize(SobolIndices(y, 4, 1000, 1));
  state.counters["points"] = static_cast<double>(d.points);
}
BENCHMARK(SobolOf100000Points)->Unit(benchmark::kMillisecond)->UseRealTime();

void MorrisOf100000Points(benchmark::State& state) {
  const TUnitDesign d = MorrisDesign(20'000, 4, 4, 1);
  const std::vector<double> y = Outputs(d);
  for (auto _ : state) benchmark::DoNotOptimize(MorrisIndices(d, y, 1000, 1));
  state.counters["points"] = static_cast<double>(d.points);
}
BENCHMARK(MorrisOf100000Points)->Unit(benchmark::kMillisecond)->UseRealTime();

void RankCorrelationsOf100000Points(benchmark::State& state) {
  const TUnitDesign d = LatinHypercube(100'000, 4, 1);
  const std::vector<double> y = Outputs(d);
  std::vector<std::vector<double>> inputs(4);
  for (std::int64_t p = 0; p < d.points; ++p) {
    for (std::size_t k = 0; k < 4; ++k) inputs[k].push_back(d.At(p, k));
  }
  for (auto _ : state) benchmark::DoNotOptimize(RankCorrelations(inputs, y));
  state.counters["points"] = static_cast<double>(d.points);
}
BENCHMARK(RankCorrelationsOf100000Points)->Unit(benchmark::kMillisecond)->UseRealTime();

void SaltelliDesignOf100000Points(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(SaltelliDesign(16'667, 4, 1));
}
BENCHMARK(SaltelliDesignOf100000Points)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace trelvash::sweep

BENCHMARK_MAIN();
