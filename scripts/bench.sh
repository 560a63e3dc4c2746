#!/usr/bin/env bash
# Builds and runs the benchmarks. Figures vary with the machine's load: compare within one run.
# The FTP and SFTP sections need root (vsftpd and sshd with system test accounts).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${COBALTERN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null

echo "== Thumbnails: 20 JPEGs of 6000x4000 and 20 PNGs of 3000x2000 to fit 300x200 =="
cmake --build "$build" --target thumbnail_bench
"$build/bench/thumbnail_bench" || echo "thumbnail_bench: exit status $? (2: slower than vipsthumbnail on the JPEGs)"

echo "== Queue: a tree of 100,000 files added to the main window's queue =="
cmake --build "$build" --target queue_bench
"$build/bench/queue_bench" 100000

echo "== Context menu: one request with 100 servers x 100 folders, config.xml changed and unchanged =="
cmake --build "$build" --target context_menu_bench
"$build/bench/context_menu_bench" 100 100

echo "== Configuration window: 1,000 servers of 100 folders opened, and written by OK =="
cmake --build "$build" --target config_window_bench
"$build/bench/config_window_bench"

echo "== FTP upload to vsftpd on 127.0.0.1: 1 GiB file, 2,000 files of 4 KiB =="
cmake --build "$build" --target ftp_bench
"$build/bench/ftp_bench" || echo "ftp_bench: exit status $?"

echo "== SFTP upload through psftp to sshd on 127.0.0.1 =="
cmake --build "$build" --target sftp_bench
"$build/bench/sftp_bench" || echo "sftp_bench: exit status $? (2: above a target ratio)"

echo "== Directory synchronisation: 2,000 directories, 4 levels, on vsftpd at 127.0.0.1, against lftp find =="
cmake --build "$build" --target sync_bench
"$build/bench/sync_bench" || echo "sync_bench: exit status $?"

echo "== FTP over a long link (50 ms round trip, a delaying proxy): 200 files of 4 KiB, 64 MiB; 512 MiB on loopback, plain and TLS =="
cmake --build "$build" --target latency_bench
"$build/bench/latency_bench" --files 200 --runs 3 --big 64 --loopback 512 || echo "latency_bench: exit status $?"
