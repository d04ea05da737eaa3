#!/usr/bin/env bash
# A change to the search code must leave every draw, budget test and counter
# as it was.  This script runs whole censuses from the centred path with
# treetrace from two builds and compares the per-tree traces (tree, stage,
# generator state, work counter) and the result.txt files byte for byte.
#
#   bench/tracecompare.sh BASELINE_BIN_DIR [N...]      (default: 16 .. 22)
#
# Environment:
#   BIN_DIR     the build under test (default build/bin beside this script)
#   SEED        generator seed of the censuses (default 1)
#   JOBS        censuses compared at once, two processes each (default: half
#               the processors)
#
# The traces are compared as they are written (a 22-node trace is about
# 300 MB), so nothing but the small result files touches the disk.
# Exit status 0 when every trace and result agrees.
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BASELINE_BIN_DIR [N...]" >&2; exit 2; }
base=$(cd "$1" && pwd) || exit 2
shift
bin=$(cd "${BIN_DIR:-$(dirname "$0")/../build/bin}" && pwd) || exit 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(16 17 18 19 20 21 22)
seed=${SEED:-1}
jobs=${JOBS:-$(( ($(nproc) + 1) / 2 ))}
for b in "$base" "$bin"; do
  [ -x "$b/treetrace" ] || { echo "no treetrace in $b" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/lib.sh"

# One census traced by both builds, the two traces compared as they come.
compare() {
  local n=$1 d=$work/$n
  mkdir -p "$d/base" "$d/new"
  printf '%s\n1000000\n%s\n%s\n' "$n" "$seed" "$(centredpath "$n")" >"$d/base/data.txt"
  cp "$d/base/data.txt" "$d/new/data.txt"
  cmp <("$base/treetrace" "$d/base" 2>"$d/base.err") <("$bin/treetrace" "$d/new" 2>"$d/new.err") >"$d/cmp" 2>&1
  echo $? >"$d/status"
  # The number of trees, from a build's own count.
  head -1 "$d/new/result.txt" >"$d/trees" 2>/dev/null
}

spawn() {
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  "$@" &
}

# Largest censuses first, so that the long ones start at once.
order=$(printf '%s\n' "${sizes[@]}" | sort -rn)
for n in $order; do spawn compare "$n"; done
wait

status=0
printf '%3s %10s  %s\n' n trees verdict
for n in "${sizes[@]}"; do
  d=$work/$n
  trees=$(cat "$d/trees" 2>/dev/null)
  if [ "$(cat "$d/status")" != 0 ]; then
    printf '%3s %10s  %s\n' "$n" "${trees:--}" "TRACE DIFFERS: $(cat "$d/cmp")"
    status=1
  elif [ ! -s "$d/new/result.txt" ] || ! cmp -s "$d/base/result.txt" "$d/new/result.txt"; then
    printf '%3s %10s  %s\n' "$n" "${trees:--}" "RESULT DIFFERS OR MISSING"
    status=1
  else
    printf '%3s %10s  %s\n' "$n" "$trees" "traces and result.txt identical"
  fi
done
exit $status
