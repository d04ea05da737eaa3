#!/usr/bin/env bash
# Search cost against a baseline in instructions and mispredicted branches,
# which a loaded or shared machine does not change: processor times there
# scatter by 10 to 30 % from run to run, more than most single steps gain.
# Both builds run under cachegrind (with its branch simulator) at once, on a
# whole census from the centred path (N up to 24) or on the first sampled
# unit of N nodes that bench/sample_ratio.sh times (28, 32, 36, 39), cut off
# after its first three progress reports.  Prints per N the instructions and
# simulated mispredicts of each build and the ratios base / new; a census
# whose two result.txt differ is an error.
#
#   bench/instr_ratio.sh BASELINE_BIN_DIR [N...]     (default: 18 28 32 36 39)
#
# Under cachegrind a census of 20 nodes takes about 2 minutes, one of 22
# about 20; a sample 1 to 5.  The simulated predictor is not the
# processor's, so the mispredicts are a trend, not a count.
# Environment:
#   BIN_DIR  the build under test (default build/bin beside this script)
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BASELINE_BIN_DIR [N...]" >&2; exit 2; }
base=$(cd "$1" && pwd) || exit 2
shift
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${BIN_DIR:-$here/../build/bin}" && pwd)
command -v valgrind >/dev/null || { echo "needs valgrind" >&2; exit 2; }
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(18 28 32 36 39)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/lib.sh"

# Instructions and mispredicts (conditional and indirect) of one run of the
# build in $1 in directory $2.
measure() {
  local b=$1 d=$2
  { (cd "$d" && TCR_KILL=${kill:-} valgrind --tool=cachegrind --cache-sim=no --branch-sim=yes \
      --cachegrind-out-file="$d/cg.out" "$b/treecensus-testrt" >/dev/null 2>&1) || true; } 2>/dev/null
  awk '/^summary:/ { print $2, $4 + $6 }' "$d/cg.out"
}

echo "baseline: $base"
echo "new:      $bin"
printf '%3s %-7s %15s %15s %6s %12s %12s %6s\n' n run base_instr new_instr ratio base_mispr new_mispr ratio
for n in "${sizes[@]}"; do
  if ((n <= 24)); then
    kind=census kill= unit=$(printf '%s\n1000000\n1\n%s\n' "$n" "$(centredpath "$n")")
  else
    read -r first _ <<<"$(starts "$n")"
    kind=sample kill=3 unit=$(printf '%s\n3\n1\n%s\n' "$n" "$first")
  fi
  for x in base new; do
    rm -rf "${work:?}/$x" && mkdir -p "$work/$x"
    printf '%s\n' "$unit" >"$work/$x/data.txt"
  done
  measure "$base" "$work/base" >"$work/base.m" &
  measure "$bin" "$work/new" >"$work/new.m" &
  wait
  if [ "$kind" = census ] && ! cmp -s "$work/base/result.txt" "$work/new/result.txt"; then
    echo "n=$n: the two builds' result.txt differ" >&2
    exit 1
  fi
  read -r bi bm <"$work/base.m"
  read -r ni nm <"$work/new.m"
  awk -v n="$n" -v k="$kind" -v bi="$bi" -v ni="$ni" -v bm="$bm" -v nm="$nm" 'BEGIN {
    printf "%3d %-7s %15d %15d %6.3f %12d %12d %6.3f\n", n, k, bi, ni, bi / ni, bm, nm, bm / nm }'
done
