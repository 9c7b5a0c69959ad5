#!/usr/bin/env bash
# A whole Sobol sensitivity analysis of Trelvash: four parameters (evaporation, sniff
# threshold, agents, mark strength) with 256 base samples, 1,536 points of one 300-step run
# of the default world each, run side by side on every core; then the analysis of the largest
# trail with 1,000 bootstrap resamples, and the benchmark of the analysis alone of 100,000
# points (bench/analysis_bench.cpp). Prints the machine's load before and after, the
# wall-clock and CPU time of each part, and checks that --jobs 1 and --jobs N give the same
# tables. Builds trelvash-sweep and analysis_bench optimised first.
#
#   bash bench/sensitivity_bench.sh [BUILD_FOLDER]     (default build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev

dir=${1:-build/bench}
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTRELVASH_BUILD_GUI=OFF \
    -DTRELVASH_BUILD_TESTS=OFF -DTRELVASH_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$dir" --target trelvash-sweep analysis_bench -j "$(jobs)" >/dev/null
sweep="$dir/tools/sweep/trelvash-sweep"

work=$(mktemp -d "${TMPDIR:-/tmp}/trelvash-sensitivity-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cat >"$work/sobol.toml" <<'TOML'
steps = 300
record-every = 100
[design]
method = "sobol"
samples = 256
seed = 7
[ranges]
evaporate = { from = 0.05, to = 0.5 }
sniff = { from = 0, to = 40 }
agents = { from = 50, to = 400 }
strength = { from = 5, to = 60 }
TOML

echo "== load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
TIMEFORMAT='%R %U %S'
{ time "$sweep" run "$work/sobol.toml" --out "$work/all"; } 2>"$work/time-all"
awk '{ printf "run, all cores: 1,536 runs in %.2f s wall (%.2f s CPU)\n", $1, $2 + $3 }' "$work/time-all"
{ time "$sweep" analyse "$work/all" --metric largest >/dev/null; } 2>"$work/time-analyse"
awk '{ printf "analyse largest, 1,000 resamples: %.3f s wall (%.3f s CPU)\n", $1, $2 + $3 }' "$work/time-analyse"
{ time "$sweep" run "$work/sobol.toml" --out "$work/one" --jobs 1; } 2>"$work/time-one"
awk '{ printf "run, --jobs 1: %.2f s wall (%.2f s CPU)\n", $1, $2 + $3 }' "$work/time-one"
cmp -s "$work/all/runs.csv" "$work/one/runs.csv" && cmp -s "$work/all/steps.csv" "$work/one/steps.csv" || {
  echo "the tables differ between --jobs 1 and all cores" >&2
  exit 1
}
"$sweep" analyse "$work/all" --metric largest --out - | sed 's/^/  /'
"$dir/bench/analysis_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg)"
