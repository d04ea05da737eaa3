#!/usr/bin/env bash
# The planner's work model against real runs: K units of T trees each,
# spread evenly over the census of each node count (default 28 32 36 39),
# cut by counting (count_bench --units) and run whole by the application.
# Prints per unit its measured workpoints per tree against the planner's
# expected work of a tree (wugen's figure), and per size the least, median
# and most ratio of the two and the processor seconds per workpoint.
#
#   bench/plan_error.sh [N...]
#
# Environment: BIN_DIR (default build/bin beside this script), K (default 6),
# T (default 300000), JOBS (default 6).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${BIN_DIR:-$here/../build/bin}" && pwd)
k=${K:-6} t=${T:-300000} jobs=${JOBS:-6}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(28 32 36 39)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runone() {
  local d=$1
  (cd "$d" && /usr/bin/time -f "%U %S" -o time "$bin/treecensus-testrt" >/dev/null 2>&1)
}
export -f runone
export bin
printf '%3s %5s %9s %12s %12s %7s %s\n' n unit trees work/tree expected ratio "s per workpoint"
for n in "${sizes[@]}"; do
  expected=$("$bin/wugen" "$n" "$work/none" --dry-run --force --seconds 100000000 | sed -n 's/.*, \([0-9]*\) per tree$/\1/p')
  i=0
  while read -r heads start end; do
    mkdir -p "$work/u$n-$i"
    printf '%s\n%s\n1\n%s\n%s\n' "$n" "$heads" "$start" "$end" >"$work/u$n-$i/data.txt"
    i=$((i + 1))
  done < <("$bin/count_bench" --units "$n" "$k" "$t")
  ls -d "$work"/u"$n"-* | xargs -P "$jobs" -I{} bash -c 'runone {}'
  ratios=()
  for ((i = 0; i < k; i++)); do
    d=$work/u$n-$i
    trees=$(sed -n 1p "$d/result.txt") wp=$(sed -n 8p "$d/result.txt")
    read -r user sys <"$d/time"
    line=$(awk -v n="$n" -v i="$i" -v t="$trees" -v w="$wp" -v e="$expected" -v u="$user" -v s="$sys" 'BEGIN {
      printf "%3d %5d %9d %12.0f %12d %7.2f %.3g", n, i, t, w / t, e, (w / t) / e, (u + s) / w }')
    echo "$line"
    ratios+=("$(awk '{ print $6 }' <<<"$line")")
  done
  printf '%s\n' "${ratios[@]}" | sort -g | awk -v n="$n" '{ v[NR] = $1 } END {
    printf "n=%d: actual / expected work per unit: least %.2f, median %.2f, most %.2f\n", n, v[1], v[int((NR + 1) / 2)], v[NR] }'
done
