#!/usr/bin/env bash
# End-to-end test of the census application under the real BOINC client.
#
#   tests/e2e/run.sh [BINARY [SCENARIO ...]]     (default build/bin/treecensus)
#
# Runs every scenario side by side, prints one PASS/FAIL line per scenario and
# "N passed, M failed", exits non-zero on any failure. Needs python3 and
# Debian's boinc-client (boinc, boinccmd). E2E_KEEP=1 keeps the temporary
# directories.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
binary=${1:-$root/build/bin/treecensus}
[ $# -gt 0 ] && shift
case $binary in /*) ;; *) binary=$PWD/$binary ;; esac

# All traffic is to 127.0.0.1. Where we may, run in a network namespace of our
# own with only a loopback device, so that nothing the client tries on its own
# can leave the machine either.
if [ -z "${E2E_NETNS:-}" ] && command -v unshare >/dev/null && command -v ip >/dev/null \
    && unshare --net ip link set lo up 2>/dev/null; then
    exec unshare --net env E2E_NETNS=1 bash -c 'ip link set lo up && exec bash "$0" "$@"' \
        "$0" "$binary" "$@"
fi

exec python3 "$here/scenarios.py" "$binary" "$@"
