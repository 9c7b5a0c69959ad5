#!/usr/bin/env bash
# Builds everything and runs every test: once as built for use, once under AddressSanitizer
# and UndefinedBehaviorSanitizer, and the headless programs once more with the field passes
# as plain loops (as on processors without our vector code); then a short run of each
# fuzzer (scripts/fuzz.sh, built with clang in build/fuzz). Installs what is missing first. Window tests run on Qt's
# offscreen platform, so no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

export QT_QPA_PLATFORM=offscreen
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

run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$(jobs)"
  ctest --test-dir "$dir" --output-on-failure -j "$(jobs)"
}

echo "== tests (optimised build)"
run_suite build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
run_suite build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVASH_SANITIZE=ON
echo "== tests without the window, field passes as plain loops only"
run_suite build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVASH_BUILD_GUI=OFF \
  -DTRELVASH_NO_VECTOR_CODE=ON
echo "== fuzzers (clang, libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer, 20 s each)"
bash scripts/fuzz.sh 20
