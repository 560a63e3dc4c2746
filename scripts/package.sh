#!/usr/bin/env bash
# Builds the Debian packages cobaltern and cobaltern-nautilus into BUILD_DIR/packages/ (default
# build-package/) and checks them with lintian; fails on any lintian error.
#   scripts/package.sh [BUILD_DIR] [CMAKE_ARGS...]
# The build directory is configured for the prefix /usr, where the packages install.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
shift || true
scripts/setup.sh
COBALTERN_BUILD_DIR=$build scripts/build.sh -DCMAKE_INSTALL_PREFIX=/usr "$@"
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB -B "$PWD/packages" >/dev/null)
rm -rf "$build/packages/_CPack_Packages"
ls "$build"/packages/*.deb
# Errors fail the build; warnings and notes are shown.
lintian --fail-on error "$build"/packages/*.deb
