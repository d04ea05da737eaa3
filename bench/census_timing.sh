#!/usr/bin/env bash
# Times a whole census on this machine, with one job and with every core.
#   bench/census_timing.sh [BIN_DIR] [N] [localcensus options...]
# BIN_DIR holds localcensus and treecensus (default build/bin); N defaults
# to 18.  Prints wall and processor time, the rate and the speed-up.  The
# BOINC runtime's wait of about 2 s inside boinc_finish is not in the wall
# time: localcensus counts a unit done once its result is written and ends
# the processes still waiting when the census is complete.
set -euo pipefail
bin=${1:-build/bin}
n=${2:-18}
shift $(( $# < 2 ? $# : 2 ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
TIMEFORMAT='%R %U %S'
declare -A wall
for jobs in 1 "$cores"; do
  [ -n "${wall[$jobs]:-}" ] && continue
  { time "$bin/localcensus" "$n" --dir "$work/j$jobs" --jobs "$jobs" "$@" > "$work/j$jobs.log"; } 2> "$work/time"
  read -r real user sys < "$work/time"
  trees=$(grep -o '"trees": [0-9]*' "$work/j$jobs/census.json" | head -1 | grep -o '[0-9]*$')
  units=$(grep -o '"units": [0-9]*' "$work/j$jobs/census.json" | head -1 | grep -o '[0-9]*$')
  wall[$jobs]=$real
  awk -v n="$n" -v j="$jobs" -v r="$real" -v u="$user" -v s="$sys" -v t="$trees" -v k="$units" 'BEGIN {
    printf "n=%d jobs=%-3d %4d units %9d trees  wall %7.2f s  cpu %7.2f s  %9.0f trees/s\n", n, j, k, t, r, u + s, t / r }'
done
if [ "$cores" -gt 1 ]; then
  awk -v a="${wall[1]}" -v b="${wall[$cores]}" -v c="$cores" 'BEGIN { printf "speed-up with %d jobs: %.2f\n", c, a / b }'
fi
