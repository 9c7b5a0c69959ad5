#!/usr/bin/env bash
# How well trelvash-sweep spreads its runs over the cores: an experiment of 40 runs of the
# default world, 5,000 steps each, run with --jobs 1 and with --jobs 2, three times each; prints
# the median wall-clock seconds of each (with the CPU seconds of that sweep) and their ratio
# (2 jobs / 1 job; the runs share nothing, so on two free cores it comes near 0.5; on a busy
# machine the CPU seconds tell whether the work itself grew). Builds trelvash-sweep optimised
# first.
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

# "wall cpu" seconds of the sweep with the median wall-clock time of three, with the given
# number of jobs (cpu: user and system time of the process).
median_seconds() {
  local jobs=$1 times=() i
  for i in 1 2 3; do
    rm -rf "$work/out"
    TIMEFORMAT='%R %U %S'
    { time "$sweep" run "$work/bench.toml" --out "$work/out" --jobs "$jobs"; } 2>"$work/time"
    times+=("$(awk '{ printf "%.3f %.3f", $1, $2 + $3 }' "$work/time")")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n 2p
}

echo "== trelvash-sweep: 40 runs x 5,000 steps of the default world, median of 3"
read -r one one_cpu < <(median_seconds 1)
cp "$work/out/runs.csv" "$work/runs-1.csv"
read -r two two_cpu < <(median_seconds 2)
cmp -s "$work/out/runs.csv" "$work/runs-1.csv" || {
  echo "the tables differ between --jobs 1 and --jobs 2" >&2
  exit 1
}
awk -v one="$one" -v two="$two" -v c1="$one_cpu" -v c2="$two_cpu" -v cores="$(nproc)" 'BEGIN {
  printf "jobs 1: %.2f s wall, %.2f s CPU   (%.0f steps/s)\n", one, c1, 200000 / one
  printf "jobs 2: %.2f s wall, %.2f s CPU   (%.0f steps/s)\n", two, c2, 200000 / two
  printf "ratio of the wall-clock times (2 jobs / 1 job): %.3f   on %d cores\n", two / one, cores
}'
