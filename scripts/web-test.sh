#!/usr/bin/env bash
# The page's tests in a real browser (tests/web/page_test.mjs): builds the page
# (scripts/web.sh --build-only) and the native batch runner (into build/web-native, unless
# `--native PROGRAM` names one already built), installs
# puppeteer-core as its lock file pins it, and drives Debian's chromium headless over the page.
# Installs what is missing first (scripts/deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

start=$SECONDS
ensure_packages "${BUILD_PACKAGES[@]}" "${WEB_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}"
command -v npm >/dev/null || ensure_packages npm
bash scripts/web.sh --build-only

# --native PROGRAM: compare with a batch runner already built (the test command's).
batch=
if [ "${1:-}" = --native ] && [ -n "${2:-}" ]; then
  batch=$2
else
  native=build/web-native
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$native" "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DTRELVASH_BUILD_GUI=OFF \
    -DTRELVASH_BUILD_TESTS=OFF -DTRELVASH_BUILD_SWEEP=OFF >/dev/null
  cmake --build "$native" -j "$(jobs)" --target trelvash-batch
  batch=$native/tools/trelvash-batch
fi

(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
status=0
node tests/web/page_test.mjs build/web "$batch" || status=1
echo "-- the page's tests in the browser: $((SECONDS - start)) s"
exit $status
