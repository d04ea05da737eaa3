#!/usr/bin/env bash
# A census through a real BOINC server of release 1.6.2: builds the server
# from its source once per build directory, then runs tests/server/gridserver.py.
#
#   tests/server/run.sh BOINC_SERVER_SOURCE BUILD_DIR
#
# BUILD_DIR holds the app versions (BUILD_DIR/apps, scripts/package.sh) and
# the census tools (BUILD_DIR/bin); the server is built in
# BUILD_DIR/boinc-server. GRID_KEEP=1 keeps the temporary directory.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
src=$1
build=$(cd "$2" && pwd)

# Where we may, everything runs in a network namespace of its own with only
# a loopback device: the servers and clients can reach nothing else.
if [ -z "${GRID_NETNS:-}" ] && command -v unshare >/dev/null && command -v ip >/dev/null \
    && unshare --net ip link set lo up 2>/dev/null; then
    exec unshare --net env GRID_NETNS=1 bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi

start=$(date +%s)
"$here/build-server.sh" "$src" "$build/boinc-server"
echo "server build: $(( $(date +%s) - start )) s (cached in $build/boinc-server)"
exec python3 "$here/gridserver.py" "$build/boinc-server/src" "$build/apps" "$build/bin" "$root/docs/operating.md"
