#!/usr/bin/env bash
# How well trelvash-sweep spreads its runs over the cores: an experiment of 40 runs of the
# default world, 5,000 steps each, run with --jobs 1 and with --jobs 2, five times each in
# turn (1, 2, 1, 2, ...), so that a change in the machine's load touches both alike. Prints,
# for each, the fastest and the median wall-clock time with the CPU time of that sweep, and
# the ratio of the fastest times (2 jobs / 1 job; the runs share nothing, so on two free cores
# it comes near 0.5; on a busy machine the CPU times tell whether the work itself grew).
# Builds trelvash-sweep optimised first.
#
#   bash bench/sweep_bench.sh [BUILD_FOLDER]     (default build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}"

dir=${1:-build/bench}
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTRELVASH_BUILD_GUI=OFF \
    -DTRELVASH_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$dir" --target trelvash-sweep -j "$(jobs)" >/dev/null
sweep="$dir/tools/sweep/trelvash-sweep"

work=$(mktemp -d "${TMPDIR:-/tmp}/trelvash-sweep-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf 'steps = 5000\nrepetitions = 40\nseed = 1\nrecord-every = 50\n' >"$work/bench.toml"

# One sweep with the given number of jobs; appends "wall cpu" seconds to $work/times-JOBS
# (cpu: user and system time of the process) and keeps its runs.csv as $work/runs-JOBS.csv.
sweep_once() {
  local jobs=$1
  rm -rf "$work/out"
  TIMEFORMAT='%R %U %S'
  { time "$sweep" run "$work/bench.toml" --out "$work/out" --jobs "$jobs"; } 2>"$work/time"
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time" >>"$work/times-$jobs"
  cp "$work/out/runs.csv" "$work/runs-$jobs.csv"
}

echo "== trelvash-sweep: 40 runs x 5,000 steps of the default world, 5 sweeps each"
for _ in 1 2 3 4 5; do
  sweep_once 1
  sweep_once 2
done
cmp -s "$work/runs-1.csv" "$work/runs-2.csv" || {
  echo "the tables differ between --jobs 1 and --jobs 2" >&2
  exit 1
}
for jobs in 1 2; do
  sort -g "$work/times-$jobs" | awk -v jobs="$jobs" '
    { wall[NR] = $1; cpu[NR] = $2 }
    END {
      printf "jobs %d: fastest %.2f s wall (%.2f s CPU, %.0f steps/s), median %.2f s wall (%.2f s CPU)\n",
        jobs, wall[1], cpu[1], 200000 / wall[1], wall[3], cpu[3]
    }'
done
one=$(sort -g "$work/times-1" | head -n 1 | cut -d' ' -f1)
two=$(sort -g "$work/times-2" | head -n 1 | cut -d' ' -f1)
awk -v one="$one" -v two="$two" -v cores="$(nproc)" 'BEGIN {
  printf "ratio of the fastest wall-clock times (2 jobs / 1 job): %.3f   on %d cores\n", two / one, cores
}'
