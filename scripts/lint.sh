#!/usr/bin/env bash
# The format and lint gates over our own C++ files (the tree holds no third-party or generated
# sources): `--format` checks them against .clang-format without changing them, `--tidy` runs
# clang-tidy (.clang-tidy) over every unit of the main build (build/compile_commands.json, so
# run scripts/build.sh first), ZORVI_JOBS at a time. No argument runs both. Exits non-zero on
# any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ZORVI_JOBS:-$(nproc)}
root=$(pwd)
folders='App|Beauty|FaceEngine|Filters|ImageRecords|Platform|ViewControllers|bench|fuzz|tests|tools'

check_format() {
  if ! git ls-files -z -- '*.cpp' '*.h' '*.c' '*.hpp' \
      | xargs -0 -r -n 40 -P "$jobs" clang-format --dry-run -Werror; then
    echo "format: the places above differ from .clang-format" >&2
    exit 1
  fi
  echo "format: clean"
}

check_tidy() {
  if [ ! -f build/compile_commands.json ]; then
    echo "lint: build/compile_commands.json is missing; run scripts/build.sh first" >&2
    exit 2
  fi
  # run-clang-tidy always colours its output; the log is kept plain.
  if ! run-clang-tidy -quiet -p build -j "$jobs" "^$root/($folders)/" 2>&1 \
      | sed 's/\x1b\[[0-9;]*m//g' >build/clang-tidy.log; then
    grep -E "(warning|error):" build/clang-tidy.log | sort -u >&2
    echo "tidy: findings above (whole output in build/clang-tidy.log)" >&2
    exit 1
  fi
  echo "tidy: clean"
}

case "${1:-}" in
  --format) check_format ;;
  --tidy) check_tidy ;;
  "") check_format; check_tidy ;;
  *) echo "usage: scripts/lint.sh [--format | --tidy]" >&2; exit 2 ;;
esac
