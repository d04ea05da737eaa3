#!/usr/bin/env bash
# Whether the search's speed depends on where the program runs.  The kernel
# puts the program's path and its environment at the top of the stack, so
# both move where the stack begins; on a volunteer's device the slot
# directory and the client's environment differ from host to host.  This
# script runs one binary, copied into directories whose path (as the
# program is started, relative to the unit's directory) is 10 to 200
# characters long, with environments of up to 64 KiB, on a whole census and
# on a 39-node sampled unit (the first of bench/sample_ratio.sh, cut off
# after three progress reports).  Every round runs every placement once, in
# an order rotated from round to round.  Prints per placement the fastest
# and the median processor time (user + system) and the fastest against the
# fastest of all placements; the last line per build gives the spread, the
# slowest placement's fastest time over the fastest's.  The column "stack"
# is the distance, modulo 4096, from the search's stack to the state at the
# search's first entry, which gdb reads off the run: one number for every
# placement means one layout of the search's data, and any spread left in
# the times is the machine's.  A shared machine
# scatters single runs by 10 % and more, which the fastest of several rounds
# mostly removes and the median does not.
#
# The programs run without address randomisation (setarch -R), so that the
# placement alone decides where the stack begins.  With it, as on most
# devices, the system moves the stack's start by a random multiple of 16
# bytes at every start, and a build whose speed depends on the stack's
# position is slow at random runs instead of at certain placements; the
# environment sizes are chosen to fall at different offsets within a page,
# where 16 or 64 KiB would repeat the offset of none.
#
#   bench/placement.sh [BIN_DIR...]          (default: build/bin beside this script)
#
# Several builds (a baseline first, say) are measured in the same rounds.
# Environment:
#   REPS    rounds (default 3)
#   CENSUS  nodes of the census (default 20)
#   PATHS   path lengths (default "10 60 130 200")
#   ENVS    environment sizes in bytes (default "0 700 1400 2100 2800 3500 16500 65000")
#   ASLR    "on" runs them with the address randomisation the system has
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bins=("$@")
[ ${#bins[@]} -gt 0 ] || bins=("$here/../build/bin")
reps=${REPS:-3}
census=${CENSUS:-20}
read -r -a paths <<<"${PATHS:-10 60 130 200}"
read -r -a envs <<<"${ENVS:-0 700 1400 2100 2800 3500 16500 65000}"
norand=()
if [ "${ASLR:-off}" != on ]; then
  command -v setarch >/dev/null || { echo "needs setarch (util-linux), or ASLR=on" >&2; exit 2; }
  norand=(setarch "$(uname -m)" -R)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/lib.sh"

for b in "${bins[@]}"; do
  [ -x "$b/treecensus-testrt" ] || { echo "no treecensus-testrt in $b" >&2; exit 2; }
done
for p in "${paths[@]}"; do
  ((p >= 8 && p <= 250)) || { echo "path lengths run from 8 to 250" >&2; exit 2; }
done

# The program of build k at path length p is started from the unit's
# directory $work/run as ../<name>/tc, the name padded to p characters.
progpath() {
  local k=$1 p=$2 name
  name=$(printf "b${k}_%0$((p - 6 - ${#k} - 2))d" 0)
  printf '../%s/tc' "$name"
}
for k in "${!bins[@]}"; do
  for p in "${paths[@]}"; do
    prog=$(progpath "$k" "$p")
    mkdir -p "$work/run/$(dirname "$prog")"
    cp "${bins[k]}/treecensus-testrt" "$work/run/$prog"
  done
done
mkdir -p "$work/run"
read -r first _ <<<"$(starts 39)"
unitcensus=$(printf '%s\n1000000\n1\n%s\n' "$census" "$(centredpath "$census")")
unitsample=$(printf '%s\n3\n1\n%s\n' 39 "$first")

# Processor seconds of one run: build k, path length p, e bytes of
# environment, unit u (census or sample).
cpusecs() {
  local k=$1 p=$2 e=$3 u=$4 prog kill=
  prog=$(progpath "$k" "$p")
  rm -f "$work/run/result.txt" "$work/run/ckpt.txt" "$work/run/tree.txt"
  if [ "$u" = census ]; then printf '%s\n' "$unitcensus" >"$work/run/data.txt"; else
    printf '%s\n' "$unitsample" >"$work/run/data.txt"
    kill=3
  fi
  local -a env=()
  [ -n "$kill" ] && env+=("TCR_KILL=$kill")
  # The padding fills the rest of the e bytes ("name=value" and its zero).
  local used=0 v
  for v in "${env[@]}"; do used=$((used + ${#v} + 1)); done
  ((e > used + 5)) && env+=("PAD=$(head -c $((e - used - 5)) /dev/zero | tr '\0' x)")
  local TIMEFORMAT='%U %S'
  { time { (cd "$work/run" && "${norand[@]}" env -i "${env[@]}" "$prog" >/dev/null 2>&1) || true; } 2>/dev/null; } 2>"$work/time"
  awk '{ printf "%.3f", $1 + $2 }' "$work/time"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The builds alternate from run to run, so that a change in the machine's
# load hits them alike.
places=()
for p in "${paths[@]}"; do
  for e in "${envs[@]}"; do
    for k in "${!bins[@]}"; do places+=("$k $p $e"); done
  done
done

# Where the search's stack stands against the state, modulo a page, at its
# first entry (bench/lib.sh).
distance() {
  local k=$1 p=$2 e=$3
  printf '%s\n' "$unitcensus" >"$work/run/data.txt"
  rm -f "$work/run/result.txt" "$work/run/ckpt.txt" "$work/run/tree.txt"
  local -a env=()
  ((e > 5)) && env+=("PAD=$(head -c $((e - 5)) /dev/zero | tr '\0' x)")
  searchstack "$work/run" "$(progpath "$k" "$p")" "${env[@]}"
}
declare -A dist=()
for u in census sample; do
  declare -A times=()
  for ((r = 0; r < reps; r++)); do
    n=${#places[@]}
    for ((j = 0; j < n; j++)); do
      pl=${places[(j + r * 7) % n]}
      read -r k p e <<<"$pl"
      times[$pl]+="$(cpusecs "$k" "$p" "$e" "$u") "
    done
  done
  if [ "$u" = census ]; then echo "census of $census nodes, $reps rounds"; else echo "39-node sample, $reps rounds"; fi
  for k in "${!bins[@]}"; do
    echo "  build ${bins[k]}"
    printf '  %5s %6s %8s %8s %7s %6s  %s\n' path env fastest median ratio stack "cpu s per round"
    best=
    for pl in "${places[@]}"; do
      read -r kk _ _ <<<"$pl"
      [ "$kk" = "$k" ] || continue
      read -r -a ts <<<"${times[$pl]}"
      m=$(printf '%s\n' "${ts[@]}" | sort -g | head -1)
      [ -z "$best" ] || [ "$(awk -v a="$m" -v b="$best" 'BEGIN { print (a < b) }')" = 1 ] && best=$m
    done
    worst=$best
    for pl in "${places[@]}"; do
      read -r kk p e <<<"$pl"
      [ "$kk" = "$k" ] || continue
      read -r -a ts <<<"${times[$pl]}"
      m=$(printf '%s\n' "${ts[@]}" | sort -g | head -1)
      worst=$(awk -v a="$m" -v b="$worst" 'BEGIN { print (a > b) ? a : b }')
      [ "$u" = census ] && dist[$pl]=$(distance "$k" "$p" "$e")
      awk -v p="$p" -v e="$e" -v m="$m" -v md="$(median "${ts[@]}")" -v b="$best" -v all="${ts[*]}" -v d="${dist[$pl]}" 'BEGIN {
        printf "  %5d %6d %8.3f %8.3f %7.3f %6s  %s\n", p, e, m, md, m / b, d, all }'
    done
    awk -v a="$worst" -v b="$best" 'BEGIN { printf "  spread of the fastest times: %.3f (slowest placement %.3f s, fastest %.3f s)\n", a / b, a, b }'
  done
  unset times
done
