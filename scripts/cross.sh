#!/usr/bin/env bash
# Builds the headless programs and the tests of the simulation and its outputs for another
# processor, and runs the tests here under an emulator:
#
#   bash scripts/cross.sh aarch64 [OPTIONS]   64-bit ARM Linux, Debian's cross compiler, run
#                                             by qemu-user, into build/cross-aarch64
#   bash scripts/cross.sh wasm [OPTIONS]      WebAssembly, Debian's emscripten, run by Node,
#                                             into build/cross-wasm
#
# Installs what is missing first (scripts/deps.sh). The tests run are those of the platform
# layer, the model (the reference comparison among them), the picture, the session, the
# metrics and the batch runner; meanwhile the batch runner's outputs for a table of runs are
# compared byte for byte with those of a build for this machine
# (tests/cross/compare_outputs.sh). Options:
#   --reference-only    build and run only the reference comparison (model_reference_tests,
#                       and for 64-bit ARM the runs on threads, model_thread_tests) beside the
#                       comparison of outputs (what the test command runs)
#   --native PROGRAM    this machine's batch runner to compare with (by default one is built
#                       into build/cross-native)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/wasm-deps.sh

usage() {
  echo "usage: bash scripts/cross.sh aarch64|wasm [--reference-only] [--native PROGRAM]" >&2
  exit 2
}
target=${1:-}
case $target in
  aarch64 | wasm) shift ;;
  *) usage ;;
esac
reference_only=0
native_program=
while [ $# -gt 0 ]; do
  case $1 in
    --reference-only) reference_only=1 ;;
    --native)
      [ $# -ge 2 ] || usage
      native_program=$(realpath "$2")
      shift
      ;;
    *) usage ;;
  esac
  shift
done

# The test programs of the areas built and run under emulation.
cross_tests=(platform_tests model_tests model_reference_tests picture_tests session_tests
  metrics_tests batch_tests)
[ $reference_only = 1 ] && cross_tests=(model_reference_tests)
# The passes and moves on threads against one thread and the reference, where the build has
# threads (the WebAssembly one has none).
[ "$target" = aarch64 ] && cross_tests+=(model_thread_tests)
native=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
  -DTRELVASH_BUILD_GUI=OFF)
common=("${native[@]}")
# ccache, where it is installed, as in scripts/test.sh.
if command -v ccache >/dev/null; then
  native+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  common+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
fi

# The batch runner built for this machine, to compare the emulated one's outputs with
# (unless --native names one).
native_batch() {
  [ -n "$native_program" ] && return 0
  local dir=build/cross-native
  cmake -S . -B "$dir" "${native[@]}" -DTRELVASH_BUILD_TESTS=OFF >/dev/null
  cmake --build "$dir" -j "$(jobs)" --target trelvash-batch
  native_program=$PWD/$dir/tools/trelvash-batch
}

run_tests() {
  local dir=$1
  shift
  native_batch
  local tests_start=$SECONDS
  local status=0
  # Whole runs of the batch runner against this machine's, one at a time, beside the tests
  # (the longest of which, the reference comparison, is one program on one core).
  local compared=$dir/compare_outputs.log
  bash tests/cross/compare_outputs.sh "$native_program" -- "$@" >"$compared" 2>&1 &
  local compare=$!
  # Each test program is one test there (tests/CMakeLists.txt).
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$(jobs)" \
    -L "^($(IFS='|'; echo "${cross_tests[*]}"))\$" || status=1
  echo "-- $dir: tests run in $((SECONDS - tests_start)) s"
  wait $compare || status=1
  cat "$compared"
  echo "-- $dir: tests and outputs compared in $((SECONDS - tests_start)) s"
  return $status
}

build_aarch64() {
  ensure_arm64_architecture
  ensure_packages "${BUILD_PACKAGES[@]}" "${CROSS_AARCH64_PACKAGES[@]}"
  local dir=build/cross-aarch64
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
    "${common[@]}" >/dev/null
  local targets=(trelvash-batch "${cross_tests[@]}")
  [ $reference_only = 1 ] || targets+=(trelvash-sweep)
  cmake --build "$dir" -j "$(jobs)" --target "${targets[@]}"
  # The arm64 loader and C library of libc6:arm64, as the tests' emulator
  # (cmake/toolchains/aarch64-linux-gnu.cmake says why not those of /usr/aarch64-linux-gnu).
  run_tests "$dir" qemu-aarch64 -L / "$dir/tools/trelvash-batch"
}

# Emscripten's optimiser needs Debian's JavaScript modules.
export NODE_PATH=/usr/share/nodejs

# What the WebAssembly build links: zlib, libpng and giflib built with emscripten once into
# build/wasm-deps/prefix, which the page (scripts/web.sh) links too (scripts/wasm-deps.sh);
# GoogleTest, from the source Debian ships with libgtest-dev, into build/cross-wasm/gtest; and
# the header-only CLI11 through a link, so that no other header of this machine's C library
# is ever seen by the WebAssembly compiler.
wasm_deps() {
  wasm_image_deps build/wasm-deps
  local prefix=$PWD/build/wasm-deps/prefix
  [ -e "$prefix/include/CLI" ] || ln -s /usr/include/CLI "$prefix/include/CLI"
  [ -d "$prefix/share/cmake/CLI11" ] || cp -r /usr/share/cmake/CLI11 "$prefix/share/cmake/"
  local gtest=$PWD/build/cross-wasm/gtest
  [ -f "$gtest/done" ] && return 0
  rm -rf "$gtest"
  emcmake cmake -S /usr/src/googletest -B "$gtest/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$gtest/prefix" -DCMAKE_CXX_FLAGS=-fexceptions \
    -Dgtest_disable_pthreads=ON -DBUILD_GMOCK=OFF >/dev/null
  cmake --build "$gtest/build" -j "$(jobs)"
  cmake --install "$gtest/build" >/dev/null
  touch "$gtest/done"
}

build_wasm() {
  ensure_packages "${BUILD_PACKAGES[@]}" "${CROSS_WASM_PACKAGES[@]}"
  local dir=build/cross-wasm
  local prefix=$PWD/build/wasm-deps/prefix
  local gtest=$PWD/$dir/gtest/prefix
  wasm_deps
  # Exceptions are caught (emscripten leaves them out by default); the program sees the real
  # file system with paths as given (NODERAWFS), the WebAssembly is inside the .js (the loader
  # for Node cannot fetch a separate file on this Node), memory grows as the world needs, and
  # the exit status is the program's; its standard streams are terminals only where they are
  # (cmake/toolchains/emscripten-streams.js).
  # The tests run under plain Node: emcmake would add a flag for threads that Node 20 no longer
  # knows.
  local link="-fexceptions -sNODERAWFS=1 -sSINGLE_FILE=1 -sEXIT_RUNTIME=1"
  link+=" -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB"
  # printf writes a long double with all its digits (by default that C library rounds it to
  # a double first).
  link+=" -sPRINTF_LONG_DOUBLE=1"
  link+=" --pre-js $PWD/cmake/toolchains/emscripten-streams.js"
  # What the C library lacks (cmake/toolchains/emscripten-compat.c), one object linked
  # into every program.
  mkdir -p "$dir"
  emcc -O2 -c cmake/toolchains/emscripten-compat.c -o "$dir/emscripten-compat.o"
  link+=" $PWD/$dir/emscripten-compat.o"
  emcmake cmake -S . -B "$dir" "${common[@]}" -DTRELVASH_BUILD_SWEEP=OFF \
    "-DCMAKE_CXX_FLAGS=-fexceptions -include $PWD/cmake/toolchains/emscripten-compat.h" "-DCMAKE_EXE_LINKER_FLAGS=$link" \
    "-DCMAKE_FIND_ROOT_PATH=$prefix;$gtest" -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node)" \
    -DGTest_DIR="$gtest/lib/cmake/GTest" \
    -DCLI11_DIR="$prefix/share/cmake/CLI11" \
    -Dnlohmann_json_DIR="$prefix/share/cmake/nlohmann_json" \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" \
    -DPNG_LIBRARY="$prefix/lib/libpng16.a" -DPNG_PNG_INCLUDE_DIR="$prefix/include" \
    -DGIF_LIBRARY="$prefix/lib/libgif.a" -DGIF_INCLUDE_DIR="$prefix/include" >/dev/null
  cmake --build "$dir" -j "$(jobs)" --target trelvash-batch "${cross_tests[@]}"
  run_tests "$dir" node "$dir/tools/trelvash-batch.js"
}

"build_$target"
