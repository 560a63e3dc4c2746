#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and starts Cobaltern with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec build/app/Cobaltern "$@"
