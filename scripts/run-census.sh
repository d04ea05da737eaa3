#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the main job: a whole census
# of the free trees with 16 nodes on this machine (arguments go to
# localcensus; --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DWITH_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec build/bin/localcensus "$@"
