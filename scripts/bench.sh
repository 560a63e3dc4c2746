#!/usr/bin/env bash
# Builds and runs the benchmarks. Figures vary with the machine's load: compare within one run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${COBALTERN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null

echo "== Queue: a tree of 100,000 files added to the main window's queue =="
cmake --build "$build" --target queue_bench
"$build/bench/queue_bench" 100000
