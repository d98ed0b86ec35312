#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts the program.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh run
if [ ! -f build/release/build.ninja ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMBRIX_TESTS=OFF -DLUMBRIX_BENCH=OFF
fi
cmake --build build/release
exec build/release/bin/lumbrix "$@"
