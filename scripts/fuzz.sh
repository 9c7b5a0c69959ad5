#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs each of them for a while.
#
#   bash scripts/fuzz.sh [SECONDS_PER_FUZZER] [FUZZER...]
#
# The default is a long run of 600 seconds per fuzzer; the test command runs 10 seconds
# each. Fuzzers: strtoint, strtofloat, extended, batch_options, session, experiment,
# sweep_plot, and link, the page's link reader run in Node (tests/web/link_fuzz.mjs) (all
# when none is named).
#
# Each fuzzer starts from the committed seeds in fuzz/corpus/<name>/ and grows a working
# corpus in build/fuzz/corpus/<name>/, kept between runs (never committed; copy an input
# into fuzz/corpus/<name>/ by hand when it is worth keeping, e.g. one that found a fault).
# A failing input is written to build/fuzz/artifacts/ and the script exits non-zero; replay
# it with   build/fuzz/fuzz/<name>_fuzzer <file>
# At the end each fuzzer's executions and working-corpus size are printed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev

seconds=${1:-600}
shift || true
fuzzers=("$@")
[ ${#fuzzers[@]} -eq 0 ] &&
  fuzzers=(strtoint strtofloat extended batch_options session experiment sweep_plot link)

build=${TRELVASH_FUZZ_BUILD:-build/fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRELVASH_BUILD_GUI=OFF -DTRELVASH_BUILD_TESTS=OFF -DTRELVASH_BUILD_FUZZ=ON >/dev/null
targets=()
for f in "${fuzzers[@]}"; do [ "$f" = link ] || targets+=("${f}_fuzzer"); done
[ ${#targets[@]} -eq 0 ] || cmake --build "$build" -j "$(jobs)" --target "${targets[@]}"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1
mkdir -p "$build/artifacts"
summary=()
status=0
for f in "${fuzzers[@]}"; do
  if [ "$f" = link ]; then
    # Not libFuzzer: links damaged at random from a fixed seed, checked against zlib.
    command -v node >/dev/null || ensure_packages nodejs
    echo "== fuzzing link for ${seconds}s"
    if ! line=$(node tests/web/link_fuzz.mjs "$seconds" 2>&1); then
      echo "$line" >&2
      echo "fuzzer link failed" >&2
      status=1
    fi
    summary+=("$(printf '%-14s %s' link "${line#link fuzzer: }")")
    continue
  fi
  work="$build/corpus/$f"
  log="$build/$f.log"
  mkdir -p "$work"
  echo "== fuzzing $f for ${seconds}s"
  if ! "$build/fuzz/${f}_fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -dict="fuzz/dict/$f.dict" -artifact_prefix="$build/artifacts/$f-" \
    "$work" "fuzz/corpus/$f" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzzer $f failed; its input is in $build/artifacts/ (full log $log)" >&2
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  files=$(find "$work" -type f | wc -l)
  bytes=$(find "$work" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
  summary+=("$(printf '%-14s %12s executions   working corpus %6s inputs, %8s bytes' \
    "$f" "${runs:-?}" "$files" "$bytes")")
done
printf '%s\n' "${summary[@]}"
exit "$status"
