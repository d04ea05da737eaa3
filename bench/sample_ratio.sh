#!/usr/bin/env bash
# Search speed against a baseline where the grid spends its time: sampled
# units of 28 to 39 nodes, whose whole censuses no machine here can run.
# Each sample is a plain unit from a fixed tree of the census (one of the
# random trees listed below, rooted at its centre), cut off by the scripted
# runtime after its first three progress reports: a few heads, or at most
# three batches of trees.  Both builds run every sample in alternating
# order (A B, then B A, ...), so that a change in the machine's load hits
# both alike.  Prints per size the trees per second of processor time (user
# + system) of each build, the median over the repetitions and the ratio of
# the medians, and checks that the two builds' traces of every sample agree
# byte for byte.  With perf installed it ends with the share of processor
# time per stage of the build under test, from the functions perf samples.
#
#   bench/sample_ratio.sh BASELINE_BIN_DIR [N...]     (default: 28 32 36 39)
#
# Environment:
#   BIN_DIR  the build under test (default build/bin beside this script)
#   REPS     repetitions per size (default 3)
#   REPORTS  progress reports before a sample is cut off (default 3)
#
# Whole censuses of 18 to 22 nodes: bench/census_ratio.sh.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BASELINE_BIN_DIR [N...]" >&2; exit 2; }
base=$(cd "$1" && pwd) || exit 2
shift
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${BIN_DIR:-$here/../build/bin}" && pwd)
reps=${REPS:-3}
reports=${REPORTS:-3}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(28 32 36 39)
for b in "$base" "$bin"; do
  for p in treecensus-testrt treetrace; do
    [ -x "$b/$p" ] || { echo "no $p in $b" >&2; exit 2; }
  done
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/lib.sh"

# The unit directories of one size, one per starting tree.
makeunits() {
  local n=$1 i=0 t
  for t in $(starts "$n"); do
    mkdir -p "$work/u$n-$i"
    printf '%s\n3\n1\n%s\n' "$n" "$t" >"$work/u$n-$i/data.txt"
    i=$((i + 1))
  done
}

# Runs every sample of size n with the program in $2 (in each unit's
# directory, from a clean one), cut off after $reports progress reports.
runsamples() {
  local n=$1 prog=$2 d
  for d in "$work"/u"$n"-*; do
    rm -f "$d/result.txt" "$d/tree.txt" "$d/ckpt.txt"
    { (cd "$d" && TCR_KILL=$reports "$prog" >/dev/null 2>&1) || true; } 2>/dev/null
  done
}

# Processor seconds of every sample of size n by the build in $1.
cpusecs() {
  local TIMEFORMAT='%U %S'
  { time runsamples "$2" "$1/treecensus-testrt"; } 2>"$work/time"
  awk '{ printf "%.3f", $1 + $2 }' "$work/time"
}

# The samples' traces, line by line so that the cut-off loses none.
traces() {
  local n=$1 b=$2 d
  for d in "$work"/u"$n"-*; do
    rm -f "$d/result.txt" "$d/tree.txt" "$d/ckpt.txt"
    { (cd "$d" && TCR_KILL=$reports stdbuf -oL "$b/treetrace" 2>/dev/null) || true; } 2>/dev/null
  done
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "baseline: $base"
echo "new:      $bin"
# Both builds run from copies in directories of the same name length: the
# path of the program and the environment shift where its stack starts,
# and with it the alignment of the search's arrays, which alone moved the
# time of a census of 22 by 8 % between two paths of one binary.
mkdir -p "$work/bin1" "$work/bin2"
for p in treecensus-testrt treetrace; do
  cp "$base/$p" "$work/bin1/" && cp "$bin/$p" "$work/bin2/"
done
base=$work/bin1 bin=$work/bin2
printf '%3s %7s %12s %12s %7s  %-34s %s\n' n trees base_tree/s new_tree/s ratio "cpu s per run (base / new)" "trees settled per stage"
for n in "${sizes[@]}"; do
  makeunits "$n"
  traces "$n" "$base" >"$work/base.trace"
  traces "$n" "$bin" >"$work/new.trace"
  cmp -s "$work/base.trace" "$work/new.trace" || { echo "n=$n: the two builds' traces differ" >&2; exit 1; }
  trees=$(wc -l <"$work/new.trace")
  stages=$(awk '{ c[$2]++ } END { for (s in c) printf "%s %.1f%%  ", s, 100 * c[s] / NR }' "$work/new.trace")
  tb=() tn=()
  for ((r = 0; r < reps; r++)); do
    if ((r % 2 == 0)); then
      tb+=("$(cpusecs "$base" "$n")"); tn+=("$(cpusecs "$bin" "$n")")
    else
      tn+=("$(cpusecs "$bin" "$n")"); tb+=("$(cpusecs "$base" "$n")")
    fi
  done
  mb=$(median "${tb[@]}") mn=$(median "${tn[@]}")
  awk -v n="$n" -v t="$trees" -v a="$mb" -v b="$mn" -v ra="${tb[*]}" -v rb="${tn[*]}" -v st="$stages" 'BEGIN {
    printf "%3d %7d %12.0f %12.0f %7.2f  %-34s %s\n", n, t, t / a, t / b, a / b, ra " / " rb, st }'
done

command -v perf >/dev/null || exit 0
# Where the processor time goes, by the function perf finds running: the
# depth-first search includes its runs on re-rooted copies, the walks only
# their own re-rooting.
echo
echo "share of processor time per stage (build under test, perf samples of every size):"
for n in "${sizes[@]}"; do
  for d in "$work"/u"$n"-*; do
    rm -f "$d/result.txt" "$d/tree.txt" "$d/ckpt.txt"
    { (cd "$d" && TCR_KILL=$reports perf record -q -F 2000 -o "$d/perf.data" "$bin/treecensus-testrt" >/dev/null 2>&1) || true; } 2>/dev/null
  done
  for d in "$work"/u"$n"-*; do
    perf report -i "$d/perf.data" -n --no-children --sort symbol --stdio 2>/dev/null
  done | awk -v n="$n" '
    /^ *[0-9.]+%/ {
      p = $2; $1 = ""; $2 = ""; s = $0
      if (s ~ /Propagation::|propagate|propstep|propsolve|buildtable/) g = "propagation"
      else if (s ~ /search<|dfssolve|dfsassign|labelsfrom|countsub/) g = "dfs"
      else if (s ~ /reroot|restoredwalk/) g = "reroot"
      else if (s ~ /swapsearch|swappair|buildsides/) g = "swap"
      else if (s ~ /caterpillar/) g = "caterpillar"
      else if (s ~ /advancetree|advancetail|settail|findhl|successor|checkcentre|buildadj|findisonodes/) g = "tree"
      else if (s ~ /checklabel|labellast/) g = "check"
      else g = "other"
      share[g] += p; total += p
    }
    END {
      printf "%3d ", n
      split("propagation dfs reroot swap caterpillar tree check other", order, " ")
      for (i = 1; i <= 8; i++) printf " %s %.1f%%", order[i], total ? 100 * share[order[i]] / total : 0
      printf "\n"
    }'
done
