#!/usr/bin/env bash
# Whole censuses from the centred path: trees per second through the cascade,
# the share of trees settled at each stage, and the bare enumeration on the
# same machine for comparison.
#   bench/census_bench.sh [N...]      (default: 14 15 16 17 18)
set -euo pipefail
bin=${BIN_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(14 15 16 17 18)
now() { date +%s.%N; }
. "$(dirname "$0")/lib.sh"
printf '%3s %9s %9s %11s %9s  %s\n' n trees cascade_s trees_per_s enum_s "stages (share of trees)"
for n in "${sizes[@]}"; do
  dir=$(mktemp -d)
  start=$(centredpath "$n")
  printf '%s\n1000000\n1\n%s\n' "$n" "$start" > "$dir/data.txt"
  t0=$(now); (cd "$dir" && "$bin/treecensus-testrt" >/dev/null); t1=$(now)
  trees=$(head -1 "$dir/result.txt")
  rm -f "$dir/result.txt" "$dir/tree.txt"
  "$bin/treetrace" -o "$dir/trace" "$dir" >/dev/null
  stages=$(awk '{c[$2]++} END {for (s in c) printf "%s %.1f%%  ", s, 100*c[s]/NR}' "$dir/trace")
  t2=$(now); "$bin/treeenum" --count "$n" >/dev/null; t3=$(now)
  awk -v n="$n" -v trees="$trees" -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v st="$stages" \
    'BEGIN {printf "%3d %9d %9.3f %11.0f %9.4f  %s\n", n, trees, b-a, trees/(b-a), d-c, st}'
  rm -rf "$dir"
done
