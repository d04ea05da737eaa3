#!/usr/bin/env bash
# Time of the hard-tree resolver per tree: the median and the maximum over
# a sample of the census order at 20 nodes (every k-th tree), over random
# trees at 39 nodes, the top of the range, and over long-legged spiders and
# brooms of 34 to 39 nodes, on which the cascade works longest.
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
cat > "$work/legs.txt" <<'TREES'
0123456789:123456789:12345678888887567
01234567891234567891234567812345678
0123456789:123456789:123456789:12345678
0123456789:;<123456789:;<123456789:;11
0123456789:;<=123456789:;<=123456789:;<
0123456789:;<=>?@ABCDEEEEEEEEEEEEEE
0123456789:;<=>?@ABCDEFGHIJJJJJJJJJJJJJ
0123456789:;<=>?@A123456789:;<=>?@@@
TREES
for set in n20 n39 legs; do
  printf '%s: ' "$set"
  "$bin/treesolve" --time "$work/$set.txt" 2>&1 > /dev/null | tail -n 1
done
