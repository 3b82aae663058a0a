#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ in their own clang configuration (build/fuzzing) and runs
# each for SECONDS (default 30) on its seed corpus, FUZZ_JOBS targets at a time (default 2).
#   scripts/fuzz.sh [SECONDS]         FUZZ_TARGETS="fuzz_router fuzz_picture" to pick some,
#                                     FUZZ_SEED=N for a repeatable run (default: a random seed),
#                                     FUZZ_RESOURCES_FROM=DIR to copy a built resource bundle
#                                     (build/bin/Resources) instead of generating one.
# New inputs the fuzzer keeps go to build/fuzzing/corpus/<target> (the seeds in fuzz/corpus/ are
# only read); a crash, leak, hang or out-of-bounds access leaves its input in
# build/fuzzing/artifacts/<target>/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-30}
jobs=${FUZZ_JOBS:-2}
seed=${FUZZ_SEED:-0}
dir=build/fuzzing
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DZORVI_FUZZ=ON -DZORVI_BUILD_BENCH=OFF -DZORVI_RESOURCES_FROM="${FUZZ_RESOURCES_FROM:-}" >/dev/null
fi
cmake --build "$dir" -j "${ZORVI_JOBS:-$(nproc)}" --target zorvi_fuzzers

targets=${FUZZ_TARGETS:-$(cd fuzz/corpus && ls -d fuzz_* | tr '\n' ' ')}
mkdir -p "$dir/logs"

run_one() {
  local t=$1 secs=$2 dir=$3 seed=$4
  mkdir -p "$dir/corpus/$t" "$dir/artifacts/$t"
  if "$dir/bin/$t" -max_total_time="$secs" -timeout=25 -rss_limit_mb=3072 -max_len=8192 \
      -print_final_stats=1 -seed="$seed" -artifact_prefix="$dir/artifacts/$t/" \
      "$dir/corpus/$t" "fuzz/corpus/$t" >"$dir/logs/$t.log" 2>&1; then
    local execs rate
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/logs/$t.log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/logs/$t.log")
    echo "fuzz: $t ran ${secs}s, $execs inputs, $rate a second"
  else
    echo "fuzz: $t FAILED (log: $dir/logs/$t.log)"
    grep -E "ERROR|SUMMARY|Test unit written|#0 |#1 |#2 |#3 " "$dir/logs/$t.log" | head -20
    return 1
  fi
}
export -f run_one
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$secs" "$dir" "$seed"
