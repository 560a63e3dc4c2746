#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for a bounded time, first
# over its checked-in seeds (fuzz/corpus/TARGET) and the crashers found so far (fuzz/regressions/
# TARGET). Any crash, leak, time-out or sanitizer report fails the run; the input is kept in
# build-fuzz/crashes/.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]    (default 20 s, every target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
scripts/setup.sh
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCOBALTERN_FUZZ=ON -DCOBALTERN_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
mkdir -p "$build/crashes"
passed=0 failed=0
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  mkdir -p "$work"
  regressions=()
  [ -d "fuzz/regressions/$target" ] && regressions=("fuzz/regressions/$target")
  log="$build/$target.log"
  if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
       -print_final_stats=1 -artifact_prefix="$build/crashes/$target-" \
       "$work" "fuzz/corpus/$target" "${regressions[@]}" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$target: ok, $runs runs in ${seconds} s ($((runs / seconds)) per second), corpus $(ls "$work" | wc -l) new inputs"
    passed=$((passed + 1))
  else
    echo "$target: FAILED (see $log and $build/crashes/)"
    grep -E "^(==[0-9]+==ERROR|SUMMARY|.*runtime error)" "$log" | head -5 || true
    failed=$((failed + 1))
  fi
done
echo "fuzz targets without findings: $passed of $((passed + failed))"
[ "$failed" -eq 0 ]
