#!/usr/bin/env bash
# The page's tests in a real browser (tests/web/page_test.mjs): builds the page
# (scripts/web.sh --build-only), the native batch runner and the program that saves a session
# from the window itself (tests/ui/window_session.cpp, on Qt's offscreen platform), installs
# puppeteer-core as its lock file pins it, and drives Debian's chromium headless over the page,
# served and opened from the disk. Installs what is missing first (scripts/deps.sh).
#
#   bash scripts/web-test.sh [--native BATCH] [--window-session PROGRAM]
#
# --native and --window-session name programs already built (the test command's, in
# build/test); the programs not named are built into build/test as the test command builds
# them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

batch=
window_session=
while [ $# -gt 0 ]; do
  case $1 in
    --native) batch=${2:?--native needs a program}; shift 2 ;;
    --window-session) window_session=${2:?--window-session needs a program}; shift 2 ;;
    *)
      echo "usage: bash scripts/web-test.sh [--native BATCH] [--window-session PROGRAM]" >&2
      exit 2
      ;;
  esac
done

start=$SECONDS
ensure_packages "${BUILD_PACKAGES[@]}" "${WEB_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}"
command -v npm >/dev/null || ensure_packages npm
bash scripts/web.sh --build-only

if [ -z "$batch" ] || [ -z "$window_session" ]; then
  # The window's test program is configured with the other tests: their packages too.
  ensure_packages "${TEST_PACKAGES[@]}"
  native=build/test
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  fi
  # As the test command configures its optimised build, so that the two share it.
  cmake -S . -B "$native" "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
  cmake --build "$native" -j "$(jobs)" --target trelvash-batch ui_window_session
  batch=${batch:-$native/tools/trelvash-batch}
  window_session=${window_session:-$native/tests/ui/ui_window_session}
fi

(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen "$window_session" "$work/window.jsonl"
status=0
# The link reader on links damaged at random (a fixed seed), in Node.
node tests/web/link_fuzz.mjs 5 || status=1
node tests/web/page_test.mjs build/web "$batch" "$work/window.jsonl" || status=1
echo "-- the page's tests in the browser: $((SECONDS - start)) s"
exit $status
