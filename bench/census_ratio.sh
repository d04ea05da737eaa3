#!/usr/bin/env bash
# Search speed against a baseline, in one paired run: whole censuses from the
# centred path, each run by both builds in alternating order (A B, then B A,
# ...) so that a change in the machine's load hits both alike.  Prints the
# trees per second of processor time (user + system) of each build, the
# median over the repetitions, and the ratio of the medians.
#
#   bench/census_ratio.sh BASELINE [N...]          (default: 18 20 22)
#
# BASELINE is a directory holding treecensus-testrt, or a commit of this
# repository, which is then built into a temporary directory.
# Environment:
#   BIN_DIR  the build under test (default build/bin beside this script)
#   REPS     repetitions per size (default 3)
#   SEED     generator seed (default 1)
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BASELINE_DIR_OR_COMMIT [N...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
bin=$(cd "${BIN_DIR:-$src/build/bin}" && pwd)
reps=${REPS:-3}
seed=${SEED:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -x "$1/treecensus-testrt" ]; then
  base=$(cd "$1" && pwd)
  basename=$base
else
  commit=$(git -C "$src" rev-parse --verify "$1^{commit}") || { echo "$1: neither a build directory nor a commit" >&2; exit 2; }
  basename="commit ${commit:0:12}"
  mkdir -p "$work/src"
  git -C "$src" archive "$commit" | tar -x -C "$work/src"
  echo "building $basename ..." >&2
  cmake -S "$work/src" -B "$work/build" -DWITH_BOINC=OFF -DWITH_TESTS=OFF >/dev/null
  cmake --build "$work/build" -j6 --target treecensus-testrt >/dev/null
  base=$work/build/bin
fi
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(18 20 22)

. "$(dirname "$0")/lib.sh"

# Processor seconds of one census by the build in $1; leaves result.txt in
# $work/run for the check that both builds agree.
cpusecs() {
  local b=$1 n=$2
  rm -rf "$work/run" && mkdir -p "$work/run"
  printf '%s\n1000000\n%s\n%s\n' "$n" "$seed" "$(centredpath "$n")" >"$work/run/data.txt"
  local TIMEFORMAT='%U %S'
  { time (cd "$work/run" && "$b/treecensus-testrt" >/dev/null); } 2>"$work/time"
  awk '{ printf "%.3f", $1 + $2 }' "$work/time"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "baseline: $basename"
echo "new:      $bin"
# Both builds run from copies in directories of the same name length: the
# path of the program and the environment shift where its stack starts,
# and with it the alignment of the search's arrays, which alone moved the
# time of a census of 22 by 8 % between two paths of one binary.
mkdir -p "$work/bin1" "$work/bin2"
for p in treecensus-testrt; do
  cp "$base/$p" "$work/bin1/" && cp "$bin/$p" "$work/bin2/"
done
base=$work/bin1 bin=$work/bin2
printf '%3s %9s %12s %12s %7s  %s\n' n trees base_tree/s new_tree/s ratio "cpu s per run (base / new)"
for n in "${sizes[@]}"; do
  tb=() tn=()
  for ((r = 0; r < reps; r++)); do
    if ((r % 2 == 0)); then
      tb+=("$(cpusecs "$base" "$n")"); cp "$work/run/result.txt" "$work/base.txt"
      tn+=("$(cpusecs "$bin" "$n")"); cp "$work/run/result.txt" "$work/new.txt"
    else
      tn+=("$(cpusecs "$bin" "$n")"); cp "$work/run/result.txt" "$work/new.txt"
      tb+=("$(cpusecs "$base" "$n")"); cp "$work/run/result.txt" "$work/base.txt"
    fi
    cmp -s "$work/base.txt" "$work/new.txt" || { echo "n=$n: the two builds' result.txt differ" >&2; exit 1; }
  done
  trees=$(head -1 "$work/new.txt")
  mb=$(median "${tb[@]}") mn=$(median "${tn[@]}")
  awk -v n="$n" -v t="$trees" -v a="$mb" -v b="$mn" -v ra="${tb[*]}" -v rb="${tn[*]}" 'BEGIN {
    printf "%3d %9d %12.0f %12.0f %7.2f  %s / %s\n", n, t, t / a, t / b, a / b, ra, rb }'
done
