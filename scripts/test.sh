#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds and runs every test; exits non-zero on any failure.
#   --sanitize   build with AddressSanitizer and UndefinedBehaviorSanitizer (into build-asan/)
#   --tsan       build with ThreadSanitizer (into build-tsan/)
#   --package    also build the Debian packages (scripts/package.sh) for the test that installs,
#                uses and purges them (label "package"; left out without this option)
#   --fuzz       also run every fuzz target for a while (scripts/fuzz.sh)
# Further arguments go to ctest (for example -R FtpUpload).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build=build
cmake_args=()
ctest_args=()
package=false
fuzz=false
for arg in "$@"; do
  case "$arg" in
    --sanitize)
      build=build-asan
      cmake_args+=(-DCOBALTERN_SANITIZE=ON)
      export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan-suppressions.txt:print_suppressions=0"
      ;;
    --tsan) build=build-tsan; cmake_args+=(-DCOBALTERN_TSAN=ON) ;;
    --package) package=true ;;
    --fuzz) fuzz=true ;;
    *) ctest_args+=("$arg") ;;
  esac
done
# Packages install under /usr, so the build that makes them is configured for it.
COBALTERN_BUILD_DIR=$build scripts/build.sh -DCMAKE_INSTALL_PREFIX=/usr "${cmake_args[@]}"
if $package; then
  scripts/package.sh "$build"
  export COBALTERN_PACKAGES_DIR="$PWD/$build/packages"
else
  ctest_args=(-LE package "${ctest_args[@]}")
fi
if $fuzz; then
  scripts/fuzz.sh
fi
cd "$build"
ctest --output-on-failure --timeout 600 -j2 "${ctest_args[@]}"
