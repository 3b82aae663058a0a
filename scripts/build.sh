#!/usr/bin/env bash
# Configures and builds into build/ (every program in build/bin/).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ZORVI_JOBS:-$(nproc)}
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build -j "$jobs" "$@"
