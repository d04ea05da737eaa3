#!/usr/bin/env bash
# Which distance, modulo a page, from the stack to the search state makes
# the search fastest.  app/main.cpp moves the stack down to one distance
# before the unit starts (`statedistance`); where the search's frames or the
# state's members move, another distance may run faster.  This script
# builds one program per distance (cmake -DSTATEDISTANCE=D: only app/main.cpp
# is compiled again), runs each on a whole census and on a 39-node sampled
# unit (the first start of bench/sample_ratio.sh, cut off after three
# progress reports), pinned to one processor with taskset and without
# address randomisation, in rounds that run every distance once in an order
# rotated from round to round.  Prints per distance the fastest processor
# time (user + system) of the rounds and its ratio to the fastest distance,
# for both units and the worse of the two ratios; then the distances with
# the smallest worse ratio, and the application's own.  The column "stack"
# is the distance at the search's first entry, read with gdb (the one
# bench/placement.sh shows).  The census's result.txt must be the same at
# every distance.
#
#   bench/distance_sweep.sh [DISTANCE...]   (default: multiples of 64 from 0 to 4032, and the application's own)
#
# Environment:
#   REPS    rounds (default 3)
#   CPUS    processors to pin to (default: the last one); with two, the
#           rounds are shared between them, each running whole rounds
#   CENSUS  nodes of the census (default 20)
#   BUILD   build directory to reuse (default: a temporary one); it is left
#           configured for the application's own distance
#   TOP     how many of the best distances to list (default 8)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
reps=${REPS:-3}
census=${CENSUS:-20}
top=${TOP:-8}
read -r -a cpus <<<"${CPUS:-$(($(nproc) - 1))}"
own=$(sed -n 's/^constexpr uintptr_t statedistance = \([0-9]*\);$/\1/p' "$src/app/main.cpp")
[ -n "$own" ] || { echo "app/main.cpp: no statedistance" >&2; exit 2; }
dists=("$@")
if [ ${#dists[@]} -eq 0 ]; then
  for ((d = 0; d < 4096; d += 64)); do dists+=("$d"); done
  [ $((own % 64)) -eq 0 ] || dists+=("$own")
fi
for d in "${dists[@]}"; do
  [[ $d =~ ^[0-9]+$ ]] && ((d < 4096 && d % 16 == 0)) || { echo "$d: distances are multiples of 16 from 0 to 4080" >&2; exit 2; }
done
command -v taskset >/dev/null && command -v setarch >/dev/null || { echo "needs taskset and setarch (util-linux)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=${BUILD:-$work/build}
. "$here/lib.sh"

# One program per distance, all at paths of one length.
echo "building ${#dists[@]} programs in $build ..." >&2
cmake -S "$src" -B "$build" -DWITH_BOINC=OFF -DWITH_TESTS=OFF >/dev/null
prog() { printf '%s/bin/d%04d/tc' "$work" "$1"; }
for d in "${dists[@]}"; do
  cmake -B "$build" -DSTATEDISTANCE="$d" >/dev/null
  cmake --build "$build" -j6 --target treecensus-testrt >/dev/null
  mkdir -p "$(dirname "$(prog "$d")")"
  cp "$build/bin/treecensus-testrt" "$(prog "$d")"
done
cmake -B "$build" -DSTATEDISTANCE= >/dev/null

read -r first _ <<<"$(starts 39)"
unitcensus=$(printf '%s\n1000000\n1\n%s\n' "$census" "$(centredpath "$census")")
unitsample=$(printf '%s\n3\n1\n%s\n' 39 "$first")

# Processor seconds of one run of unit u (census or sample) by the program
# of distance d on processor c, in the unit directory dir; a census leaves
# its result.txt there.
cpusecs() {
  local d=$1 u=$2 c=$3 dir=$4
  local -a env=()
  rm -f "$dir/result.txt" "$dir/ckpt.txt" "$dir/tree.txt"
  if [ "$u" = census ]; then printf '%s\n' "$unitcensus" >"$dir/data.txt"; else
    printf '%s\n' "$unitsample" >"$dir/data.txt"
    env+=(TCR_KILL=3)
  fi
  local TIMEFORMAT='%U %S'
  { time { (cd "$dir" && taskset -c "$c" setarch "$(uname -m)" -R env -i "${env[@]}" "$(prog "$d")" >/dev/null 2>&1) || true; } 2>/dev/null; } 2>"$dir/time"
  awk '{ printf "%.3f", $1 + $2 }' "$dir/time"
}

# Round r: every distance once, census then sample, starting at a place
# that moves by a share of the list from round to round.  Appends
# "d census_s sample_s" lines to $work/times.
n=${#dists[@]}
round() {
  local r=$1 c=$2 j d tc ts
  local dir=$work/run$r
  mkdir -p "$dir"
  for ((j = 0; j < n; j++)); do
    d=${dists[(j + r * n / reps + r) % n]}
    tc=$(cpusecs "$d" census "$c" "$dir")
    cmp -s "$dir/result.txt" "$work/result.txt" || { echo "distance $d: the census's result.txt differs" >&2; return 1; }
    ts=$(cpusecs "$d" sample "$c" "$dir")
    echo "$d $tc $ts" >>"$work/times.$r"
  done
}
# The result every distance must give, from a run that also warms the
# machine up.
mkdir -p "$work/first"
cpusecs "${dists[0]}" census "${cpus[0]}" "$work/first" >/dev/null
cp "$work/first/result.txt" "$work/result.txt"
echo "$(date -u +%H:%M) load $(cut -d' ' -f1-3 /proc/loadavg); ${#dists[@]} distances, $reps rounds on processor(s) ${cpus[*]}" >&2
for ((r0 = 0; r0 < reps; r0 += ${#cpus[@]})); do
  pids=()
  for k in "${!cpus[@]}"; do
    ((r0 + k < reps)) || break
    round $((r0 + k)) "${cpus[k]}" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
  echo "$(date -u +%H:%M) $((r0 + ${#pids[@]})) of $reps rounds done, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
done

# The search's stack against the state is the program's own distance less
# one offset (the frames between main and the search); read it once.
mkdir -p "$work/gdb" && printf '%s\n' "$unitcensus" >"$work/gdb/data.txt"
s0=$(searchstack "$work/gdb" "$(prog "${dists[0]}")")

cat "$work"/times.* | awk -v own="$own" -v top="$top" -v s0="$s0" -v d0="${dists[0]}" -v reps="$reps" -v census="$census" '
  { d = $1; all[d] = all[d] " " $2 "/" $3
    if (!(d in c) || $2 < c[d]) c[d] = $2
    if (!(d in s) || $3 < s[d]) s[d] = $3 }
  END {
    bc = bs = -1
    for (d in c) { if (bc < 0 || c[d] < bc) bc = c[d]; if (bs < 0 || s[d] < bs) bs = s[d] }
    printf "census of %d nodes and 39-node sample, fastest of %d rounds; ratios against the fastest distance\n", census, reps
    printf "%8s %6s %8s %7s %8s %7s %7s  %s\n", "distance", "stack", "census", "ratio", "sample", "ratio", "worse", "cpu s per round (census/sample)"
    m = 0
    for (d in c) { ds[++m] = d + 0 }
    for (i = 2; i <= m; i++) for (j = i; j > 1 && ds[j - 1] > ds[j]; j--) { t = ds[j]; ds[j] = ds[j - 1]; ds[j - 1] = t }
    for (i = 1; i <= m; i++) {
      d = ds[i]; rc = c[d] / bc; rs = s[d] / bs; w[d] = rc > rs ? rc : rs
      st = (s0 ~ /^[0-9]+$/) ? sprintf("%d", (d - d0 + s0 + 8192) % 4096) : "-"
      line[d] = sprintf("%8d %6s %8.3f %7.3f %8.3f %7.3f %7.3f %s", d, st, c[d], rc, s[d], rs, w[d], all[d])
      print line[d]
    }
    for (i = 2; i <= m; i++) for (j = i; j > 1 && w[ds[j - 1]] > w[ds[j]]; j--) { t = ds[j]; ds[j] = ds[j - 1]; ds[j - 1] = t }
    printf "\nthe %d distances whose worse ratio is smallest:\n", top
    for (i = 1; i <= m && i <= top; i++) print line[ds[i]]
    if (own in c) { printf "the application'"'"'s own (%d):\n", own; print line[own] }
  }'
