# Installs the Debian packages a script needs when they are missing. Sourced, not run.
#   ensure_packages pkg...

ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}" >&2
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || {
      echo "Please install as root: apt-get install ${missing[*]}" >&2
      return 1
    }
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
}

# What building the programs needs.
BUILD_PACKAGES=(cmake make g++ pkg-config qt6-base-dev libgl-dev libpng-dev libgif-dev libcli11-dev
  nlohmann-json3-dev libtomlplusplus-dev libnlopt-cxx-dev fonts-dejavu-core fonts-dejavu-extra)
# What the tests need on top (dpkg-dev: dpkg-shlibdeps for cpack's Debian package; man-db:
# the manual page rendered as man shows it; libxml2-dev and librsvg2-bin: the sweep plot's
# pictures parsed as XML and rendered by rsvg-convert; slurm-wlm and munge: the private
# single-node Slurm cluster of tests/slurm; lintian: the Debian package checked as Debian
# checks its own; clang-format-14: the formatter of scripts/format.sh, pinned by its version
# so that every machine formats alike).
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev dpkg-dev man-db
  libxml2-dev librsvg2-bin slurm-wlm munge lintian clang-format-14)

# What the Python package needs (scripts/python-install.sh): the bindings' pybind11, the
# virtual environment and pip's build tools, numpy and pandas, Dask's distributed scheduler,
# Jupyter's kernel;
# its tests and notebooks add pytest, nbclient with its Jupyter kernel, and matplotlib.
# The core's build without the window comes first.
PYTHON_PACKAGES=(cmake make g++ pkg-config libpng-dev libgif-dev libcli11-dev nlohmann-json3-dev
  libtomlplusplus-dev pybind11-dev python3-pybind11 python3-dev python3-venv python3-pip
  python3-setuptools python3-wheel python3-numpy python3-pandas python3-distributed
  python3-ipykernel)
PYTHON_TEST_PACKAGES=(python3-pytest python3-nbclient python3-nbformat python3-ipykernel
  python3-matplotlib)

jobs() { nproc 2>/dev/null || echo 2; }

# What the builds for other processors need (scripts/cross.sh): Debian's cross compiler for
# 64-bit ARM, qemu-user to run its programs here, and the arm64 libraries the programs and
# tests link, installed by multiarch; and emscripten for WebAssembly (it runs on Node), with
# dpkg-dev for `apt-get source` of the image libraries it builds.
CROSS_AARCH64_PACKAGES=(g++-aarch64-linux-gnu qemu-user libpng-dev:arm64 libgif-dev:arm64
  libgtest-dev:arm64 libtomlplusplus-dev:arm64 libnlopt-cxx-dev:arm64)
CROSS_WASM_PACKAGES=(emscripten nodejs googletest dpkg-dev)
# What the page needs (scripts/web.sh): emscripten and the image libraries' sources as above,
# the headers of the core's libraries, and python3 to serve it; its tests (scripts/web-test.sh)
# add Debian's chromium, driven headless by puppeteer-core from npm (Debian's npm package
# where the installed Node brings no npm of its own).
WEB_PACKAGES=(cmake make emscripten nodejs dpkg-dev nlohmann-json3-dev libcli11-dev python3)
WEB_TEST_PACKAGES=(chromium)

# Adds arm64 to dpkg's architectures (and reads its package lists) when it is not there yet,
# so that the :arm64 packages can be installed.
ensure_arm64_architecture() {
  dpkg --print-foreign-architectures | grep -qx arm64 && return 0
  echo "Adding the arm64 architecture for the cross builds' libraries" >&2
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" dpkg --add-architecture arm64
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
}
