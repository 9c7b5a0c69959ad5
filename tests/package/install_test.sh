#!/usr/bin/env bash
# The installed C++ package: `cmake --install` of the build tree into a temporary prefix, then
# the example program examples/cpp built against it twice, with find_package(Trelvash) and
# with pkg-config, each run and compared with trelvash-batch's rows and picture.
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR TRELVASH_BATCH
set -euo pipefail
cmake=$1 build=$2 source=$3 batch=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
for header in model/world.h live/live_world.h run/options.h experiment/sweep_run.h \
              platform/version.h; do
  [ -f "$prefix/include/trelvash/$header" ] || { echo "not installed: $header"; exit 1; }
done
pc=$(find "$prefix" -name trelvash.pc)
config=$(find "$prefix" -name TrelvashConfig.cmake)
[ -n "$pc" ] && [ -n "$config" ] || { echo "no trelvash.pc or TrelvashConfig.cmake"; exit 1; }

"$batch" --seed 5 --steps 60 --png "$scratch/batch.png" > "$scratch/batch.csv"
# The pixels of two PNG files: the text chunks name their programs.
pixels() { python3 -c 'import sys,zlib,struct
d=open(sys.argv[1],"rb").read(); p=8; out=b""
while p<len(d):
  n,k=struct.unpack(">I4s",d[p:p+8])
  if k==b"IDAT": out+=d[p+8:p+8+n]
  p+=12+n
sys.stdout.buffer.write(zlib.decompress(out))' "$1"; }

check() {
  "$1" 5 60 "$scratch/example.png" > "$scratch/example.csv"
  cmp "$scratch/batch.csv" "$scratch/example.csv"
  cmp <(pixels "$scratch/batch.png") <(pixels "$scratch/example.png")
}

"$cmake" -S "$source/examples/cpp" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
"$cmake" --build "$scratch/cmake-build" >/dev/null
check "$scratch/cmake-build/first_world"
echo "find_package(Trelvash): the example's rows and picture are trelvash-batch's"

# Every layer is a target of the package.
mkdir -p "$scratch/layers"
cat > "$scratch/layers/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(TrelvashLayers LANGUAGES CXX)
find_package(Trelvash REQUIRED)
foreach(layer core platform model picture run session metrics experiment plot live)
  if(NOT TARGET Trelvash::${layer})
    message(FATAL_ERROR "no target Trelvash::${layer}")
  endif()
endforeach()
CMAKE
"$cmake" -S "$scratch/layers" -B "$scratch/layers/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
echo "find_package(Trelvash): Trelvash::core and every layer"

PKG_CONFIG_PATH=$(dirname "$pc") c++ -O1 -o "$scratch/first_world" \
  "$source/examples/cpp/first_world.cpp" $(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs trelvash)
check "$scratch/first_world"
echo "pkg-config trelvash: the example's rows and picture are trelvash-batch's"
