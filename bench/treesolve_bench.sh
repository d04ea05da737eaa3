#!/usr/bin/env bash
# Time of the hard-tree resolver per tree: the median and the maximum over
# a sample of the census order at 20 nodes (every k-th tree) and over
# random trees at 39 nodes, the top of the range.
#   bench/treesolve_bench.sh [BIN_DIR] [TREES]     (default build/bin, 200)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bin}
count=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
total=$("$bin/treeenum" --count 20)
"$bin/treeenum" --chars 20 | awk -v k=$((total / count)) 'NR % k == 1' | head -n "$count" > "$work/n20.txt"
python3 "$here/randomtrees.py" 39 "$count" 1 > "$work/n39.txt"
for n in 20 39; do
  printf '%s nodes: ' "$n"
  "$bin/treesolve" --time "$work/n$n.txt" 2>&1 > /dev/null | tail -n 1
done
