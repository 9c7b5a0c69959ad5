#!/usr/bin/env bash
# Builds the benchmarks optimised and runs them: whole steps and the phases of a step of the
# model (Google Benchmark; extra arguments go to it, e.g. --benchmark_filter=DoStep), the
# window on Qt's offscreen platform for ten seconds at each of two settings, and the batch
# runner's peak memory on the large world, one step back in the live world after a long run, the
# experiment check, and the sweep with one and two
# jobs. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev time

dir=build/bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTRELVASH_BUILD_BENCH=ON \
  -DTRELVASH_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" --target model_bench window_bench experiment_bench going_back trelvash-batch -j "$(jobs)"

echo "== model: steps/s is per second of CPU time; medians of five runs"
"$dir/bench/model_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"

echo "== window, offscreen"
QT_QPA_PLATFORM=offscreen "$dir/bench/window_bench" 10 2>/dev/null

echo "== batch runner, large world (1010 x 1010 cells, 5000 agents, 1000 steps)"
/usr/bin/time -v "$dir/tools/trelvash-batch" --cell-size 1 --width 1010 --height 1010 \
  --agents 5000 --steps 1000 --seed 1 2>&1 >/dev/null |
  grep -E "Maximum resident set size|Elapsed \(wall clock\)"

echo "== going back: one step back after 1,000,000 steps of the default world, and after"
echo "   200,000 at cell size 1 (a million there takes ten minutes: see docs/benchmarks.md)"
"$dir/bench/going_back" 7 175 404 404 1000000 20
"$dir/bench/going_back" 1 175 404 404 200000 20

echo "== experiment check: per mark, per value, per combination; and a 1 MiB file"
"$dir/bench/experiment_bench"

echo "== experiments: trelvash-sweep with one and two jobs"
bash bench/sweep_bench.sh "$dir"
