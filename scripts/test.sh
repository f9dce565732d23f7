#!/usr/bin/env bash
# Builds and runs every test: the Release build, then the ASan + UBSan build;
# then the thread tests and the protocol sessions under ThreadSanitizer; last the
# fuzz targets. Each configure names VORN_TESTS=ON and VORN_PGO=OFF: a tree
# configured by run.sh keeps VORN_TESTS=OFF and VORN_PGO=ON in its cache otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=ON -DVORN_PGO=OFF
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=ON -DVORN_TESTS=ON
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_TSAN=ON -DVORN_TESTS=ON
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp second_deadlock_stack=1" \
  ctest --test-dir build-tsan -R 'Threads|MultiPv|UciSession|OutputChannel|BenchSignature' --output-on-failure -j"$jobs"

bash scripts/fuzz.sh
