#!/usr/bin/env bash
# The planner's figures: wugen's plan cut by counting at each node count
# given (default 32 and 39), nothing written (--dry-run): its units, the
# trees and expected hours per unit (least, median, most), the wall and
# processor time and the peak memory of the whole plan.
#
#   bench/plan_bench.sh [N...]
#
# Environment: BIN_DIR (default build/bin beside this script); SECONDS_PER_UNIT
# (default wugen's, 1800).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${BIN_DIR:-$here/../build/bin}" && pwd)
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(32 39)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in "${sizes[@]}"; do
  args=("$n" "$work/plan$n" --dry-run --force)
  [ -n "${SECONDS_PER_UNIT:-}" ] && args+=(--seconds "$SECONDS_PER_UNIT")
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$bin/wugen" "${args[@]}" >"$work/out" 2>"$work/err"
  read -r wall user sys rss <"$work/time"
  echo "n=$n: $(grep '^units:' "$work/out")"
  echo "      wall ${wall} s, processor ${user} s user + ${sys} s system on $(nproc) cores, peak memory $((rss / 1024)) MB"
done
