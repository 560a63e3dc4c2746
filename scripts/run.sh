#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the program (and only what it needs: no tests or
# benchmarks) into build/ (or $COBALTERN_BUILD_DIR), and starts Cobaltern with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${COBALTERN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target Cobaltern
exec "$build/app/Cobaltern" "$@"
