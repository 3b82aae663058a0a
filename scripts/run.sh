#!/usr/bin/env bash
# Sets up, builds and starts the application (a window when a display exists, headless otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh --target zorvi_app
exec build/bin/zorvi "$@"
