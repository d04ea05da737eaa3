#!/usr/bin/env bash
# Installs the dependencies, builds the normal and the sanitizer build (both
# with warnings as errors; the sanitizer build keeps its asserts and the
# search's consistency checks), and runs every test: unit and whole-program
# tests under both builds, the script tests (determinism across compilers
# and processors, fuzzing, kills, the grid client end to end) under the
# normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
jobs=$(nproc)
cmake -S . -B build -DWITH_TESTS=ON -DWERROR=ON
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DSANITIZE=ON -DCHECKED=ON -DWITH_TESTS=ON -DWERROR=ON
cmake --build build-asan -j"$jobs"
status=0
echo "== normal build"
ctest --test-dir build --output-on-failure -j"$jobs" || status=1
echo "== sanitizer build"
ctest --test-dir build-asan --output-on-failure -j"$jobs" || status=1
exit $status
