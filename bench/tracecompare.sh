#!/usr/bin/env bash
# A change to the search code must leave every draw, budget test and counter
# as it was.  This script runs whole censuses from the centred path with
# treetrace from two builds and compares the per-tree traces (tree, stage,
# generator state, work counter) and the result.txt files byte for byte.
#
#   bench/tracecompare.sh BASELINE_BIN_DIR [N...]      (default: 16 .. 22)
#
# Environment:
#   BIN_DIR     the build under test (default build/bin beside this script)
#   SEED        generator seed of the censuses (default 1)
#   TRACE_DIR   where the traces go (default a temporary directory, removed
#               at the end); a baseline trace already there from an earlier
#               run and newer than the baseline's treetrace is reused
#   JOBS        censuses run at once (default: number of processors)
#
# Exit status 0 when every trace and result agrees.
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BASELINE_BIN_DIR [N...]" >&2; exit 2; }
base=$(cd "$1" && pwd) || exit 2
shift
bin=$(cd "${BIN_DIR:-$(dirname "$0")/../build/bin}" && pwd) || exit 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(16 17 18 19 20 21 22)
seed=${SEED:-1}
jobs=${JOBS:-$(nproc)}
for b in "$base" "$bin"; do
  [ -x "$b/treetrace" ] || { echo "no treetrace in $b" >&2; exit 2; }
done
if [ -n "${TRACE_DIR:-}" ]; then
  work=$TRACE_DIR
  mkdir -p "$work" || exit 2
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# The first tree of the census: the path rooted at its centre.
centredpath() {
  local n=$1 s="" d
  for ((d = 0; d <= n / 2; d++)); do s+=$(chr "$d"); done
  for ((d = 1; d <= (n - 1) / 2; d++)); do s+=$(chr "$d"); done
  printf '%s' "$s"
}
chr() { printf "\\$(printf %03o $((48 + $1)))"; }

# One census traced by one build: WHO is base or new.
trace() {
  local who=$1 n=$2 b=$3
  local dir=$work/$who-$n-s$seed
  if [ "$who" = base ] && [ -f "$dir/trace" ] && [ -f "$dir/done" ] && [ "$dir/done" -nt "$b/treetrace" ]; then
    return 0
  fi
  rm -rf "$dir" && mkdir -p "$dir"
  printf '%s\n1000000\n%s\n%s\n' "$n" "$seed" "$(centredpath "$n")" >"$dir/data.txt"
  if "$b/treetrace" -o "$dir/trace" "$dir" >/dev/null 2>"$dir/stderr"; then
    touch "$dir/done"
  fi
}

spawn() {
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  "$@" &
}

# Largest censuses first, so that the long ones start at once.
order=$(printf '%s\n' "${sizes[@]}" | sort -rn)
for n in $order; do
  spawn trace base "$n" "$base"
  spawn trace new "$n" "$bin"
done
wait

status=0
printf '%3s %10s  %s\n' n trees verdict
for n in "${sizes[@]}"; do
  b=$work/base-$n-s$seed t=$work/new-$n-s$seed
  if [ ! -f "$b/done" ] || [ ! -f "$t/done" ]; then
    printf '%3s %10s  %s\n' "$n" - "RUN FAILED (see $b/stderr, $t/stderr)"
    status=1
    continue
  fi
  trees=$(wc -l <"$t/trace")
  if ! cmp -s "$b/trace" "$t/trace"; then
    line=$(cmp "$b/trace" "$t/trace" 2>&1 | sed -n 's/.* line \([0-9]*\).*/\1/p')
    printf '%3s %10s  %s\n' "$n" "$trees" "TRACE DIFFERS at line ${line:-?}"
    [ -n "$line" ] && { echo "  base: $(sed -n "${line}p" "$b/trace")"; echo "  new:  $(sed -n "${line}p" "$t/trace")"; }
    status=1
  elif ! cmp -s "$b/result.txt" "$t/result.txt"; then
    printf '%3s %10s  %s\n' "$n" "$trees" "RESULT DIFFERS"
    status=1
  else
    printf '%3s %10s  %s\n' "$n" "$trees" "identical (trace $(cksum <"$t/trace" | cut -d' ' -f1), result.txt)"
  fi
  # Keep only the baseline traces for reuse; the build under test changes.
  rm -f "$t/trace"
done
exit $status
