#!/usr/bin/env bash
# How well a local census uses the machine: wall and processor time of
# localcensus for whole censuses, and the machine use CPU / (wall * cores).
#   bench/localcensus_cores.sh [-b BASELINE] [BIN_DIR] [N ...]
# BIN_DIR holds localcensus and treecensus (default build/bin); N defaults to
# 22 23 24.  BASELINE, a directory of the same programs or a git commit (built
# here in a scratch worktree), runs each census right after this build's, so
# that both see the same load.  The load average before each run is printed:
# other work on the machine takes cores from the census, which shows as a
# lower machine use with every unit's process running.
set -euo pipefail
baseline=""
if [ "${1:-}" = "-b" ]; then
  baseline=$2
  shift 2
fi
bin=${1:-build/bin}
shift $(( $# > 0 ? 1 : 0 ))
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(22 23 24)
work=$(mktemp -d)
cleanup() {
  if [ -d "$work/src" ]; then git worktree remove --force "$work/src" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ -n "$baseline" ] && [ ! -x "$baseline/localcensus" ]; then
  git worktree add --detach "$work/src" "$baseline" >/dev/null
  cmake -S "$work/src" -B "$work/build" -DWITH_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$work/build" -j6 --target localcensus treecensus >/dev/null
  baseline=$work/build/bin
fi

cores=$(nproc)
TIMEFORMAT='%R %U %S'
measure() {  # label bin n
  local label=$1 dir=$2 n=$3 real user sys load
  load=$(cut -d' ' -f1 /proc/loadavg)
  rm -rf "$work/c"
  { time "$dir/localcensus" "$n" --dir "$work/c" > "$work/log"; } 2> "$work/time"
  read -r real user sys < "$work/time"
  units=$(grep -o '"units": [0-9]*' "$work/c/census.json" | head -1 | grep -o '[0-9]*$')
  # The units' processes running on average, from each part's first file
  # (stdout.txt, made at its start) to its result.
  running=$(find "$work/c" -name result.txt -printf '%h\n' | while read -r d; do
              echo "$(stat -c %.3Y "$d/stdout.txt") $(stat -c %.3Y "$d/result.txt")"; done |
            awk -v r="$real" '{ s += $2 - $1 } END { printf "%.1f", s / r }')
  awk -v l="$label" -v n="$n" -v r="$real" -v u="$user" -v s="$sys" -v c="$cores" -v k="$units" -v a="$load" \
      -v b="$running" 'BEGIN {
    printf "%-9s n=%d %5d units  wall %7.2f s  cpu %8.2f s  machine use %5.1f%% of %d cores  %s units running  (load before %s)\n",
           l, n, k, r, u + s, 100 * (u + s) / (r * c), c, b, a }'
}
for n in "${sizes[@]}"; do
  measure this "$bin" "$n"
  [ -n "$baseline" ] && measure baseline "$baseline" "$n"
done
