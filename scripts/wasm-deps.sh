# The image libraries the WebAssembly builds link (scripts/web.sh, scripts/cross.sh), built with emscripten into
# DIR/prefix: zlib, libpng and giflib from Debian's source packages (fetched by apt-get source
# into DIR, with a source list of its own: the system's apt settings stay as they are), and
# the header-only nlohmann JSON from /usr/include through a link, so that no other header of
# this machine's C library is ever seen by the WebAssembly compiler. Sourced, not run:
#   wasm_image_deps DIR

wasm_image_deps() {
  local deps=$PWD/$1
  local prefix=$deps/prefix
  [ -f "$deps/done" ] && return 0
  rm -rf "$deps"
  mkdir -p "$prefix/include" "$prefix/share/cmake" "$deps/src"
  ln -s /usr/include/nlohmann "$prefix/include/nlohmann"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"

  local apt=$deps/apt
  mkdir -p "$apt/lists/partial"
  echo "deb-src http://deb.debian.org/debian $(. /etc/os-release && echo "$VERSION_CODENAME") main" \
    >"$apt/sources.list"
  local opts=(-o "Dir::Etc::sourcelist=$apt/sources.list" -o "Dir::Etc::sourceparts=$apt/none"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" -qq update
  (cd "$deps/src" && apt-get "${opts[@]}" -qq source zlib libpng1.6 giflib >/dev/null)
  emcmake cmake -S cmake/wasm-image-libs -B "$deps/image-libs" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DZLIB_SOURCE="$(echo "$deps"/src/zlib-*/)" \
    -DPNG_SOURCE="$(echo "$deps"/src/libpng1.6-*/)" \
    -DGIF_SOURCE="$(echo "$deps"/src/giflib-*/)" >/dev/null
  cmake --build "$deps/image-libs" -j "$(jobs)"
  cmake --install "$deps/image-libs" >/dev/null
  touch "$deps/done"
}
