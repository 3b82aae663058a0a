#!/usr/bin/env bash
# Sets up, checks the sources' format, builds and runs every test: the main build (warnings as
# errors), then the address sanitizer build of every test program and the thread sanitizer build
# of those marked TSAN, then the window once under Xvfb, then the fuzz targets briefly. The
# sanitizer and fuzz builds copy the main build's resource bundle instead of compiling and
# running its generators again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/lint.sh --format
ZORVI_WERROR=ON scripts/build.sh
jobs=${ZORVI_JOBS:-$(nproc)}
export ZORVI_HEADLESS=1
passed=0

# Runs ctest in a build folder and adds its test count to `passed` (a failure ends the script).
run_ctest() {
  local dir=$1 parallel=${2:-$jobs} out
  out=$(mktemp)
  (cd "$dir" && ctest --output-on-failure -j "$parallel" --no-tests=ignore --timeout 600) | tee "$out"
  local n
  n=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$out" | tail -n 1)
  rm -f "$out"
  passed=$((passed + ${n:-0}))
}

run_ctest build

for san in address,undefined thread; do
  dir=build/sanitize-${san%%,*}
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZORVI_SANITIZE="$san" \
      -DZORVI_BUILD_BENCH=OFF -DZORVI_RESOURCES_FROM="$PWD/build/bin/Resources" >/dev/null
  fi
  cmake --build "$dir" -j "$jobs" --target zorvi_sanitize_tests
  if [ "$san" = thread ]; then
    # The camera screen's tests render on the software GL driver ten times slower under the
    # thread sanitizer: a few at a time, so a shot ends within its tests' real-time limits.
    run_ctest "$dir" $((jobs < 3 ? jobs : 3))
  else
    run_ctest "$dir"
  fi
done

# The view layer's SDL2 window, opened for a moment under a virtual display.
env -u ZORVI_HEADLESS xvfb-run -a build/bin/ui_window_smoke
passed=$((passed + 1))

# Every fuzz target for a few seconds on its seed corpus (clang build in build/fuzzing), so that
# a reader that crashes on its own corpus fails the run. A fixed seed keeps the run repeatable;
# the open-ended search is `scripts/fuzz.sh` without one.
FUZZ_JOBS=2 FUZZ_SEED=1 FUZZ_RESOURCES_FROM="$PWD/build/bin/Resources" scripts/fuzz.sh 8
passed=$((passed + 1))

echo "tests: $passed passed, 0 failed"
