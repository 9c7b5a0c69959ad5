#!/usr/bin/env bash
# The steps a second of big worlds, against another build of trelvash-batch (today's tree, or
# any earlier one), side by side: whole processes, in alternating pairs (this one first in
# one pair, the other first in the next), so that a change in the machine's load touches
# both alike. Each figure is the median of the pairs; the setup (the same run with --steps 0,
# its median) is subtracted. Prints for each case both figures, their ratio, and the bound
# that the memory bandwidth sets for the case's field passes (bench/memory_bound.cpp, built
# here with the C++ compiler), as the share of it reached. The load of the machine is shown
# at the start and at the end.
#
#   bash bench/big_worlds.sh OTHER_BATCH [THIS_BATCH] [PAIRS]
#
# OTHER_BATCH: the trelvash-batch to compare with, e.g. one built from an earlier commit in a
# worktree of its own (git worktree add ../base COMMIT; cmake -DCMAKE_BUILD_TYPE=Release ...).
# THIS_BATCH: default build/bench/tools/trelvash-batch, built here optimised. PAIRS: default 5.
# The cases run with THIS_BATCH's default threads (the cores for the big worlds) unless they
# say --threads; OTHER_BATCH is given no --threads (a tree before the option runs on one).
set -euo pipefail
cd "$(dirname "$0")/.."

[ $# -ge 1 ] || { sed -n '2,17p' "$0" >&2; exit 2; }
other=$(realpath "$1")
this=${2:-}
pairs=${3:-5}
if [ -z "$this" ]; then
  dir=build/bench
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTRELVASH_BUILD_GUI=OFF \
    -DTRELVASH_BUILD_TESTS=OFF -DTRELVASH_BUILD_SWEEP=OFF >/dev/null
  cmake --build "$dir" --target trelvash-batch -j "$(nproc)" >/dev/null
  this=$dir/tools/trelvash-batch
fi
this=$(realpath "$this")

work=$(mktemp -d "${TMPDIR:-/tmp}/trelvash-big-worlds.XXXXXX")
trap 'rm -rf "$work"' EXIT
"${CXX:-g++}" -O3 -std=c++20 -pthread bench/memory_bound.cpp -o "$work/memory_bound"
cores=$(nproc)

# Seconds of one whole run of PROGRAM ARGS..., its output thrown away.
seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }'
}

median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# The bound of a case, in ms a step: its passes' bytes at the measured bandwidth of THREADS
# threads over CELLS cells; "rw" a pass that reads and writes every mark (the diffusion),
# "r" one that reads them (the count, the evaporation of a field at rest).
bound_ms() {
  local cells=$1 threads=$2 kind=$3
  local line
  line=$("$work/memory_bound" "$cells" "$threads" 10)
  if [ "$kind" = rw ]; then
    echo "$line" | sed -E 's/.*read and write [0-9.]+ GB\/s \(([0-9.]+) ms.*/\1/'
  else
    echo "$line" | sed -E 's/.*, read [0-9.]+ GB\/s \(([0-9.]+) ms.*/\1/'
  fi
}

# name | steps | cells | bound threads | bound kind | arguments | this program's own arguments.
# A million agents: their records (32 bytes each, read and written: 8 cells' worth) and the
# marks. The two small worlds lie in the caches, where no memory bound applies; theirs is
# shown for completeness.
cases=(
  "4096x4096, 100 agents, diffusion, all cores|200|16777216|$cores|rw|--cell-size 1 --width 4096 --height 4096 --agents 100 --seed 1|"
  "4096x4096, 100 agents, no diffusion, all cores|600|16777216|$cores|r|--cell-size 1 --width 4096 --height 4096 --agents 100 --seed 1 --no-diffuse|"
  "4096x4096, 100 agents, diffusion, one thread|200|16777216|1|rw|--cell-size 1 --width 4096 --height 4096 --agents 100 --seed 1|--threads 1"
  "1024x1024, a million agents, diffusion|60|9437184|$cores|rw|--cell-size 1 --width 1024 --height 1024 --agents 1000000 --seed 1|"
  "1024x1024, a million agents, roulette wheel|60|9437184|$cores|rw|--cell-size 1 --width 1024 --height 1024 --agents 1000000 --seed 1 --rule roulette|"
  "1024x1024, a million agents, one thread|60|9437184|1|rw|--cell-size 1 --width 1024 --height 1024 --agents 1000000 --seed 1|--threads 1"
  "16384x16384, 10000 agents, diffusion, all cores|20|268435456|$cores|rw|--cell-size 1 --width 16384 --height 16384 --agents 10000 --seed 1|"
  "the default world (58x58, 175 agents)|20000|3364|1|rw|--seed 1|"
  "--cell-size 1 (404x404, 175 agents)|4000|163216|1|rw|--cell-size 1 --seed 1|"
)

echo "== load at the start: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 minutes) on $cores cores"
echo "== $pairs alternating pairs a case; steps a second with the setup subtracted, medians"
printf '%-48s %12s %12s %7s %10s %8s\n' case other this ratio "bound ms" "of bound"
for entry in "${cases[@]}"; do
  IFS='|' read -r name steps cells boundThreads kind args own <<<"$entry"
  read -r -a argv <<<"$args"
  read -r -a ownv <<<"$own"
  : >"$work/other" && : >"$work/this" && : >"$work/other0" && : >"$work/this0"
  for ((p = 0; p < pairs; ++p)); do
    for turn in 0 1; do
      if [ $(((p + turn) % 2)) = 0 ]; then
        seconds "$other" "${argv[@]}" --steps "$steps" >>"$work/other"
        seconds "$other" "${argv[@]}" --steps 0 >>"$work/other0"
      else
        seconds "$this" "${argv[@]}" "${ownv[@]}" --steps "$steps" >>"$work/this"
        seconds "$this" "${argv[@]}" "${ownv[@]}" --steps 0 >>"$work/this0"
      fi
    done
  done
  rate() { awk -v s="$steps" -v t="$(median <"$work/$1")" -v z="$(median <"$work/${1}0")" \
    'BEGIN { printf "%.1f\n", s / (t - z) }'; }
  o=$(rate other)
  t=$(rate this)
  b=$(bound_ms "$cells" "$boundThreads" "$kind")
  awk -v n="$name" -v o="$o" -v t="$t" -v b="$b" 'BEGIN {
    printf "%-48s %12.1f %12.1f %7.2f %10.3f %7.0f%%\n", n, o, t, t / o, b, 100 * b / (1000 / t) }'
done
if [ -x /usr/bin/time ]; then
  echo "== peak memory (resident) of 20 steps of 16384x16384 with 10000 agents"
  for program in "$other" "$this"; do
    /usr/bin/time -f "%M KiB  $program" "$program" --cell-size 1 --width 16384 --height 16384 \
      --agents 10000 --seed 1 --steps 20 2>&1 >/dev/null | tail -1
  done
fi
echo "== load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
