#!/usr/bin/env bash
# The long run of the model: the batch runner for ten million steps of the default world and
# one million at cell size 1, with the memory recorded as it goes. Not part of the test
# command; it takes a long while (tens of minutes to hours, depending on the machine).
#
#   bash scripts/soak.sh
#   SOAK_STEPS=2000000 SOAK_STEPS_CELL1=100000 bash scripts/soak.sh   # a shorter run
#
# Each run records VmRSS, the peak VmHWM and the heap bytes in use after the first step and
# then every million steps of the default world (every 100000 at cell size 1), and fails
# when the heap moves or the resident set grows after the first record
# (tests/robustness/soak_main.cpp). Logs go to build/soak/*.log.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev

steps=${SOAK_STEPS:-10000000}
stepsCell1=${SOAK_STEPS_CELL1:-1000000}
seed=${SOAK_SEED:-1}
build=${TRELVASH_SOAK_BUILD:-build/soak}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVASH_BUILD_GUI=OFF \
  -DTRELVASH_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$(jobs)" --target trelvash_soak
soak="$build/tests/robustness/trelvash_soak"

status=0
run() {
  local name=$1
  shift
  echo "== soak: $name"
  local start=$SECONDS
  if ! "$soak" --seed "$seed" "$@" | tee "$build/soak-$name.log"; then status=1; fi
  echo "($name: $((SECONDS - start)) s)" | tee -a "$build/soak-$name.log"
}
run default --steps "$steps" --every 1000000
run cell-size-1 --cell-size 1 --steps "$stepsCell1" --every 100000
exit "$status"
