#!/usr/bin/env bash
# Sets up, builds and runs every test: the main build, then the sanitizer builds of the
# image libraries and the face engine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
jobs=${ZORVI_JOBS:-$(nproc)}
export ZORVI_HEADLESS=1
(cd build && ctest --output-on-failure -j "$jobs")

for san in address,undefined thread; do
  dir=build/sanitize-${san%%,*}
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZORVI_SANITIZE="$san" \
      -DZORVI_BUILD_BENCH=OFF >/dev/null
  fi
  cmake --build "$dir" -j "$jobs" --target zorvi_sanitize_tests
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --no-tests=ignore)
done

# The view layer's SDL2 window, opened for a moment under a virtual display.
env -u ZORVI_HEADLESS xvfb-run -a build/bin/ui_window_smoke
