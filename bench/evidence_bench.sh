#!/usr/bin/env bash
# What keeping the evidence costs, and what checking it costs: for each node
# count a whole census with localcensus's default plan, without and with
# --evidence (the same units, so the ratio of the two is the price of the
# evidence), the size of the evidence, and treeverify's time over it.
#
#   bench/evidence_bench.sh [N...]          (default: 16 .. 24)
#
# Environment: BIN_DIR (default build/bin), JOBS (units at once and the
# verifier's threads, default 6), KEEP (a directory to keep the censuses in;
# default a temporary one, removed).  Prints one row per node count and the
# load average before and after: the machine may be shared.
set -euo pipefail
bin=$(cd "${BIN_DIR:-$(dirname "$0")/../build/bin}" && pwd)
jobs=${JOBS:-6}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(16 17 18 19 20 21 22 23 24)
work=${KEEP:-$(mktemp -d)}
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"
now() { date +%s.%N; }
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $jobs jobs on $(nproc) logical cores"
printf '%3s %11s %10s %10s %8s %11s %9s %10s %9s\n' n trees plain_s evid_s ratio evidence_B B_per_tree verify_s verify_MB
for n in "${sizes[@]}"; do
  t0=$(now)
  "$bin/localcensus" "$n" -d "$work/plain-$n" -j "$jobs" >/dev/null
  t1=$(now)
  "$bin/localcensus" "$n" -d "$work/evid-$n" -j "$jobs" --evidence >/dev/null
  t2=$(now)
  bytes=$(find "$work/evid-$n" -name '*.zst' -printf '%s\n' | awk '{s += $1} END {print s}')
  # The check made again, alone, timed with its peak memory.
  stats=$( { /usr/bin/time -f '%e %M' "$bin/treeverify" -j "$jobs" "$n" "$work/evid-$n" >/dev/null; } 2>&1 | tail -1)
  trees=$("$bin/treeverify" --count "$n")
  awk -v n="$n" -v t="$trees" -v a="$t0" -v b="$t1" -v c="$t2" -v z="$bytes" -v s="$stats" 'BEGIN {
    split(s, v, " ");
    printf "%3d %11d %10.2f %10.2f %8.3f %11d %9.2f %10.2f %9.0f\n", n, t, b - a, c - b, (c - b) / (b - a), z, z / t, v[1], v[2] / 1024 }'
  [ -n "${KEEP:-}" ] || rm -rf "$work/plain-$n" "$work/evid-$n"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
