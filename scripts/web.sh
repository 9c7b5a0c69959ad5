#!/usr/bin/env bash
# Builds the page (web/) into build/web/ and serves it:
#
#   bash scripts/web.sh               builds, then serves build/web/ at http://127.0.0.1:8000/
#   bash scripts/web.sh --build-only  only builds
#
# The core is built with Debian's emscripten into build/web-wasm (the image libraries it
# links from Debian's source packages, into build/wasm-deps: scripts/wasm-deps.sh); the page is
# its HTML, CSS and JavaScript copied beside the module and its WebAssembly, and the same page
# as one classic script with its worker and WebAssembly inside (trelvash-file.js, made by
# scripts/web-file.mjs), which index.html loads when it is opened from a folder on disk.
# Installs what is missing first (scripts/deps.sh). build/web/ is a static folder: any web
# server serves it, and a browser opens its index.html from the disk too.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/wasm-deps.sh

serve=1
case ${1:-} in
  "") ;;
  --build-only) serve=0 ;;
  *)
    echo "usage: bash scripts/web.sh [--build-only]" >&2
    exit 2
    ;;
esac

ensure_packages "${WEB_PACKAGES[@]}"

# Emscripten's optimiser needs Debian's JavaScript modules.
export NODE_PATH=/usr/share/nodejs
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
else
  launcher=()
fi

start=$SECONDS
wasm_image_deps build/wasm-deps
prefix=$PWD/build/wasm-deps/prefix
dir=build/web-wasm
# The header-only CLI11 is found by the configure step of the command lines beside the page.
[ -e "$prefix/include/CLI" ] || ln -s /usr/include/CLI "$prefix/include/CLI"
[ -d "$prefix/share/cmake/CLI11" ] || cp -r /usr/share/cmake/CLI11 "$prefix/share/cmake/"
emcmake cmake -S . -B "$dir" "${launcher[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DTRELVASH_BUILD_GUI=OFF -DTRELVASH_BUILD_TESTS=OFF -DTRELVASH_BUILD_SWEEP=OFF \
  -DTRELVASH_BUILD_WEB=ON \
  "-DCMAKE_CXX_FLAGS=-fexceptions -include $PWD/cmake/toolchains/emscripten-compat.h" \
  -DCMAKE_FIND_ROOT_PATH="$prefix" \
  -DCLI11_DIR="$prefix/share/cmake/CLI11" \
  -Dnlohmann_json_DIR="$prefix/share/cmake/nlohmann_json" \
  -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" \
  -DPNG_LIBRARY="$prefix/lib/libpng16.a" -DPNG_PNG_INCLUDE_DIR="$prefix/include" \
  -DGIF_LIBRARY="$prefix/lib/libgif.a" -DGIF_INCLUDE_DIR="$prefix/include" >/dev/null
cmake --build "$dir" -j "$(jobs)" --target trelvash-web trelvash-web-single

out=build/web
rm -rf "$out.new"
mkdir -p "$out.new"
cp web/*.html web/*.css web/*.js web/*.png "$out.new/"
cp "$dir/web/trelvash.js" "$dir/web/trelvash.wasm" "$out.new/"
# The same page as one classic script, for index.html opened from a folder on disk.
node scripts/web-file.mjs web "$dir/web/trelvash-single.js" "$out.new/trelvash-file.js"
rm -rf "$out"
mv "$out.new" "$out"
echo "-- build/web: built in $((SECONDS - start)) s, $(stat -c %s "$out/trelvash.wasm") bytes of WebAssembly"

if [ "$serve" = 1 ]; then
  echo "Serving the page at http://127.0.0.1:8000/ (Ctrl+C ends)"
  exec python3 -m http.server 8000 --bind 127.0.0.1 --directory "$out"
fi
