#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the main job: a whole census
# of the free trees with 16 nodes on this machine (arguments go to
# localcensus; --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Never warnings as errors here, even when the test command configured this
# build before: a newer compiler's new warning must not stop a census.
cmake -S . -B build -DWITH_TESTS=OFF -DWERROR=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec build/bin/localcensus "$@"
