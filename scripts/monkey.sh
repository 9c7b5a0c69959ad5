#!/usr/bin/env bash
# The long monkey run: a seeded random sequence of user actions on the real window (on Qt's
# offscreen platform), every invariant checked after each action (tests/robustness/
# monkey_test.cpp). The test command runs a short one of 3000 actions.
#
#   bash scripts/monkey.sh [ACTIONS] [SEED]
#   bash scripts/monkey.sh --sanitize [ACTIONS] [SEED]   # under AddressSanitizer and UBSan
#
# ACTIONS defaults to 20000, SEED to a fresh one, printed first. A failing run prints its
# seed, the number of actions to replay and the last actions; replay it with the same two
# numbers.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev

sanitize=OFF
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=ON
  shift
fi
actions=${1:-20000}
seed=${2:-$(( (RANDOM << 15 | RANDOM) + 1 ))}
build=${TRELVASH_MONKEY_BUILD:-build/monkey}
[ "$sanitize" = ON ] && build="$build-sanitize"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVASH_SANITIZE="$sanitize" >/dev/null
cmake --build "$build" -j "$(jobs)" --target monkey_test

echo "monkey: seed $seed, $actions actions (replay: bash scripts/monkey.sh $actions $seed)"
export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
TRELVASH_MONKEY_SEED="$seed" TRELVASH_MONKEY_ACTIONS="$actions" \
  "$build/tests/robustness/monkey_test"
