#!/usr/bin/env bash
# Configures and builds into build/ (every program in build/bin/). ZORVI_WERROR=ON|OFF sets whether
# warnings in our own code fail the build (scripts/test.sh: ON).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ZORVI_JOBS:-$(nproc)}
if [ ! -f build/build.ninja ] || [ -n "${ZORVI_WERROR:-}" ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVI_WERROR="${ZORVI_WERROR:-OFF}"
fi
cmake --build build -j "$jobs" "$@"
