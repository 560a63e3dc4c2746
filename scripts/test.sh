#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds and runs every test; exits non-zero on any failure.
#   --sanitize   build with AddressSanitizer and UndefinedBehaviorSanitizer (into build-asan/)
#   --tsan       build with ThreadSanitizer (into build-tsan/)
# Further arguments go to ctest (for example -R FtpUpload).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build=build
cmake_args=()
ctest_args=()
for arg in "$@"; do
  case "$arg" in
    --sanitize) build=build-asan; cmake_args+=(-DCOBALTERN_SANITIZE=ON) ;;
    --tsan) build=build-tsan; cmake_args+=(-DCOBALTERN_TSAN=ON) ;;
    *) ctest_args+=("$arg") ;;
  esac
done
COBALTERN_BUILD_DIR=$build scripts/build.sh "${cmake_args[@]}"
cd "$build"
ctest --output-on-failure --timeout 600 -j2 "${ctest_args[@]}"
