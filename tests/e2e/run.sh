#!/usr/bin/env bash
# End-to-end test of the census application under the real BOINC client.
#
#   tests/e2e/run.sh [APP_VERSION_DIR [SCENARIO ...]]
#
# APP_VERSION_DIR is the packaged anonymous-platform app version (default
# build/anonymous/x86_64-pc-linux-gnu, written by scripts/package.sh build).
# Runs every scenario side by side, prints one PASS/FAIL line per scenario and
# "N passed, M failed", exits non-zero on any failure. Needs python3 and
# Debian's boinc-client (boinc, boinccmd); the grid scenario also needs the
# census tools beside the app version's build (E2E_TOOLS, default build/bin).
# E2E_KEEP=1 keeps the temporary directories.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
appdir=${1:-$root/build/anonymous/x86_64-pc-linux-gnu}
[ $# -gt 0 ] && shift
case $appdir in /*) ;; *) appdir=$PWD/$appdir ;; esac

# All traffic is to 127.0.0.1. Where we may, run in a network namespace of our
# own with only a loopback device, so that nothing the client tries on its own
# can leave the machine either.
if [ -z "${E2E_NETNS:-}" ] && command -v unshare >/dev/null && command -v ip >/dev/null \
    && unshare --net ip link set lo up 2>/dev/null; then
    exec unshare --net env E2E_NETNS=1 bash -c 'ip link set lo up && exec bash "$0" "$@"' \
        "$0" "$appdir" "$@"
fi

exec python3 "$here/scenarios.py" "$appdir" "$@"
