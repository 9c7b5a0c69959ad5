#!/usr/bin/env bash
# Builds the window, the batch runner, the experiment runner and their manual pages into
# build/release, and starts the window. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTRELVASH_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target trelvash trelvash-batch trelvash-sweep trelvash_man -j "$(jobs)"
exec build/release/ui/trelvash "$@"
