#!/usr/bin/env bash
# Builds and runs the benchmarks. Figures vary with the machine's load: compare within one run.
# Needs root for the FTP section (vsftpd with a system test account).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${COBALTERN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target ftp_bench

echo "== FTP upload to vsftpd on 127.0.0.1 =="
"$build/bench/ftp_bench"
