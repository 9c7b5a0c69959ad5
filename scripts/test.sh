#!/usr/bin/env bash
# Builds everything and runs every test: once as built for use, once under AddressSanitizer
# and UndefinedBehaviorSanitizer, and the tests of the simulation's results once more with
# the field passes as plain loops (as on processors without our vector code), and with the
# extended arithmetic in software; the comparison with the reference and the batch runner's
# outputs of the builds for 64-bit ARM and WebAssembly under their emulators
# (scripts/cross.sh); the page in headless chromium (scripts/web-test.sh); then a short run
# of each fuzzer
# (scripts/fuzz.sh, built with clang in build/fuzz). Installs what is missing first. Window
# tests run on Qt's offscreen platform, so no display is needed. A compiler warning in the
# product's code (not in the tests) fails the build, whichever compiler makes it.
set -euo pipefail
cd "$(dirname "$0")/.."
# 1: the last stage checks the formatting of every C++ and JavaScript file and lints the
# JavaScript (scripts/format.sh); 0 leaves it out.
FORMAT_CHECK=1
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

export QT_QPA_PLATFORM=offscreen
# A compiler warning in the product's code stops every build made from here on, by this
# script and by the scripts it calls (CMakeLists.txt reads it at configure time).
export TRELVASH_WARNINGS_AS_ERRORS=ON
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"

# A decimal-comma locale of our own, so that the conversion tests can show that no process
# locale changes what they read and write. Built from the C library's locale sources into
# the build folder; where that is not possible those tests skip.
mkdir -p build/locale
if localedef -i de_DE -f UTF-8 build/locale/de_DE.UTF-8 2>/dev/null; then
  export LOCPATH="$PWD/build/locale"
fi

# Builds a suite and runs its tests. Arguments: the build folder, then the configure options;
# after `--`, what to build and test instead of everything: `--target T...` for the build
# and `-L REGEX` / `-LE REGEX` for ctest, e.g.  -- --target model_tests -- -L '^model_tests$'
# ccache, where it is installed, spares the rebuilds of unchanged files between runs (paths
# taken relative to this tree, so that another clone shares the cache).
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD"
fi

run_suite() {
  local dir=$1
  shift
  local configure=() build=() select=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do configure+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do build+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  select=("$@")
  local start=$SECONDS
  cmake -S . -B "$dir" "${launcher[@]}" "${configure[@]}" >/dev/null
  cmake --build "$dir" -j "$(jobs)" "${build[@]}"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$(jobs)" "${select[@]}"
  echo "-- $dir: $((SECONDS - start)) s"
}

# Debug information as line tables only (-g1): enough for every stack trace and sanitizer
# report to name file and line, at a fraction of the compile time of full -g. The sanitizer
# build is -O1, as AddressSanitizer advises: a third of the compile time of -O2 there.
optimised_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
sanitizer_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

echo "== tests (optimised build)"
run_suite build/test "${optimised_flags[@]}"
# The Python package, installed as the manual says (scripts/python-install.sh, into
# build/python-venv; it builds the core and the module in build/python), and its tests with
# pytest against the optimised build's batch runner and sweep: worlds, experiments (on a Dask
# cluster of worker processes on the loopback too), and the notebooks of examples/notebooks.
echo "== the Python package (pytest)"
start=$SECONDS
ensure_packages "${PYTHON_PACKAGES[@]}" "${PYTHON_TEST_PACKAGES[@]}"
CMAKE_BUILD_PARALLEL_LEVEL="$(jobs)" bash scripts/python-install.sh build/python-venv
pytest_status=0
TRELVASH_BATCH="$PWD/build/test/tools/trelvash-batch" \
  TRELVASH_SWEEP="$PWD/build/test/tools/sweep/trelvash-sweep" \
  build/python-venv/bin/python -m pytest -q -p no:cacheprovider tests/python || pytest_status=$?
echo "-- build/python: $((SECONDS - start)) s"
if [ "$pytest_status" -ne 0 ]; then
  echo "pytest failed (exit status $pytest_status)" >&2
  exit "$pytest_status"
fi
# The packaging, the layer probes and the Slurm cluster test scripts and the build, not
# memory: they run in the optimised suite only. So do the sweep's tables of signals at random
# moments and of whole processes at once on one folder: they test timing between processes,
# and their sweeps run the same code as the sweep tests that stay.
# The extended type's differential test runs one shard of its operands there (the optimised
# build runs them all): what the sanitizers look at is the same code on every shard.
echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
TRELVASH_EXTENDED_SHARDS=1 run_suite build/sanitize "${sanitizer_flags[@]}" -DTRELVASH_SANITIZE=ON -- -- \
  -LE '^(package|layers|slurm)$' -E '^(Signals/SignalsAtRandomMoments|SweepProcessesAtOnce)\.'
# The plain loops change the field passes and nothing else: the tests of the passes at every
# width, of whole runs against the reference and the batch runner's recorded outputs, and of
# extreme marks run again on them.
plain_tests=(model_tests model_reference_tests batch_tests robustness_tests)
echo "== tests of the field passes as plain loops only (no window)"
run_suite build/plain "${optimised_flags[@]}" -DTRELVASH_BUILD_GUI=OFF \
  -DTRELVASH_NO_VECTOR_CODE=ON -- --target "${plain_tests[@]}" -- \
  -L "^($(IFS='|'; echo "${plain_tests[*]}"))\$"
# The extended arithmetic done in software, as on every processor without the 80-bit format:
# the type's own tests, the runs against the reference, the batch runner's recorded outputs,
# the session files and the sweep's tables again, which must come out the same bit for bit.
soft_tests=(extended_tests model_tests model_reference_tests batch_tests session_tests sweep_tests)
echo "== tests with the extended arithmetic in software (no window)"
run_suite build/soft-extended "${optimised_flags[@]}" -DTRELVASH_BUILD_GUI=OFF \
  -DTRELVASH_SOFT_EXTENDED=ON -- --target "${soft_tests[@]}" -- \
  -L "^($(IFS='|'; echo "${soft_tests[*]}"))\$"
# The builds for other processors, run here under an emulator (scripts/cross.sh): the
# comparison with the reference, and the batch runner's outputs for a table of runs against
# those of the optimised build above, byte for byte. The other tests of those builds
# (`bash scripts/cross.sh aarch64|wasm` without --reference-only) are left to a person: under
# emulation they would take longer than the test command has.
echo "== 64-bit ARM under qemu-user: the reference comparison and the batch runner's outputs"
start=$SECONDS
bash scripts/cross.sh aarch64 --reference-only --native build/test/tools/trelvash-batch
echo "-- build/cross-aarch64: $((SECONDS - start)) s"
echo "== WebAssembly under Node: the reference comparison and the batch runner's outputs"
start=$SECONDS
bash scripts/cross.sh wasm --reference-only --native build/test/tools/trelvash-batch
echo "-- build/cross-wasm: $((SECONDS - start)) s"
# The page in a real browser (scripts/web-test.sh): Debian's chromium, headless, driven by
# puppeteer-core, against the optimised build's batch runner, with a session that the
# optimised build's window saved.
echo "== the page in headless chromium"
start=$SECONDS
bash scripts/web-test.sh --native build/test/tools/trelvash-batch \
  --window-session build/test/tests/ui/ui_window_session
echo "-- build/web: $((SECONDS - start)) s"
echo "== fuzzers (clang, libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer, 10 s each)"
start=$SECONDS
bash scripts/fuzz.sh 10
echo "-- fuzzers: $((SECONDS - start)) s"
# After the fuzzers: the page's own modules without a browser (the link's reader and writer
# and the chart) under Node's test runner; the examples of the README and the manual
# (scripts/examples.sh); and, when FORMAT_CHECK at the top is 1, the formatter and the
# linters (scripts/format.sh).
echo "== the page's modules under Node's test runner"
start=$SECONDS
node --test tests/web/unit/link_test.mjs tests/web/unit/chart_test.mjs
echo "-- the page's modules: $((SECONDS - start)) s"
# Every block of the README and the manual marked as an example, against the optimised build.
echo "== the examples of the README and the manual"
start=$SECONDS
bash scripts/examples.sh --build build/test
echo "-- examples: $((SECONDS - start)) s"
if [ "$FORMAT_CHECK" = 1 ]; then
  echo "== the formatter and the linters (clang-format-14, Prettier, ESLint)"
  start=$SECONDS
  bash scripts/format.sh --check
  echo "-- format: $((SECONDS - start)) s"
fi
