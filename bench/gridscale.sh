#!/bin/bash
# The server side of a census at the grid's scale: censuses of 25 nodes
# (104 636 889 trees) planned by wugen into about U units of equal expected
# work (cut by counting, inside heads), with results in the honest form
# (bench/gridsynth.cpp), put through the calls the project's daemons make and
# the merge, printing each step's time and peak memory:
#   plan        wugen, writing the units' files, manifest and create_work.sh
#   synth       the results, written
#   index       the first call, which builds manifest.idx
#   init/compare/error/assimilate
#               per call, over CALLS units spread over the census, one call
#               at a time (the init check and the assimilation walk the
#               unit's trees, about 10 ns each: the trees per unit are shown)
#   filing      FILE results (every (U / FILE)-th unit's; the synthesis
#               writes the others as filed) filed by tcassimilate, JOBS calls
#               at once (as script_assimilator -mod runs them), while a merge
#               runs beside
#   merge       tcassimilate --merge over the whole census
#   disk        the census directory (without the uploads), its largest
#               directory
#
#   bench/gridscale.sh [BUILD_DIR [UNITS...]]   (default build, 1000 100000 1000000)
# Environment: JOBS (default 6), CALLS (default 200), FILE (default 20000),
# WORK (scratch, default /tmp); a census of 10^6 units takes about 9 GB there
# and 2 M inodes.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 100000 1000000)
bin=$build/bin
jobs=${JOBS:-6}
calls=${CALLS:-200}
filing=${FILE:-20000}
node=25
work=$(mktemp -d "${WORK:-/tmp}/gridscale.XXXXXX")
trap 'rm -rf "$work"' EXIT
for p in wugen gridsynth tcvalidate_init tcvalidate_compare tcassimilate; do
  [ -x "$bin/$p" ] || { echo "gridscale: no $bin/$p (build it first)" >&2; exit 2; }
done

# "seconds peakkB" of a command, its output to $work/out.
measure() { /usr/bin/time -f "%e %M" -o "$work/time" "$@" > "$work/out" 2>&1 || true; cat "$work/time" | tail -1; }
mb() { awk -v k="$1" 'BEGIN { printf "%.0f MB", k / 1024 }'; }

for units in "${sizes[@]}"; do
  dir=$work/census-$units
  # The expected work of the census, 3.457e11, shared out; each unit adds
  # 160000 of its own.
  read -r s k < <(measure "$bin/wugen" --force --work $((345700000000 / units + 160000)) $node "$dir")
  units=$(grep -vc '^#' "$dir/manifest.txt")
  echo "$units units: $(grep -o '^plan: .*' "$work/out")"
  printf '  %-11s %8.1f s  %s\n' plan "$s" "$(mb "$k")"
  uploads=$((filing < units ? filing : units))
  stride=$((units / uploads))
  read -r s k < <(measure "$bin/gridsynth" "$dir" "$uploads")
  printf '  %-11s %8.1f s  %s  (%s)\n' synth "$s" "$(mb "$k")" "$(cat "$work/out")"
  rm -f "$dir/manifest.idx"  # built again by the first call below
  export TREECENSUS_CENSUS=$dir TREECENSUS_PROJECT=$work
  upload() { printf '%s/uploads/%d/wu_n%d_%05d_0_r1_0' "$dir" $(($1 / 1000)) $node "$1"; }
  first=$(upload 0)
  read -r s k < <(measure "$bin/tcvalidate_init" -q "$first")
  printf '  %-11s %8.1f s  %s  (the first call; manifest.idx %s)\n' index "$s" "$(mb "$k")" \
    "$(du -h "$dir/manifest.idx" | cut -f1)"
  # The sampled units, spread over the census, and their uploads.
  n=$((calls < uploads ? calls : uploads))
  sample=()
  for ((i = 0; i < n; i++)); do sample+=("$(upload $((i * uploads / n * stride)))"); done
  percall() {  # name, then the command before the upload
    local name=$1 start end peak bad=0
    shift
    start=$(date +%s.%N)
    for f in "${sample[@]}"; do "$@" "$f" > /dev/null 2>&1 || bad=$((bad + 1)); done
    end=$(date +%s.%N)
    read -r _ peak < <(measure "$@" "${sample[0]}")
    awk -v a="$start" -v b="$end" -v n=$n -v name="$name" -v k="$peak" -v t=$((104636889 / units)) -v bad=$bad \
      'BEGIN { printf "  %-11s %8.2f ms per call  %.0f MB  (%d calls, %d failed, %d trees per unit)\n", name, (b - a) * 1000 / n, k / 1024, n, bad, t }'
  }
  comparecall() { "$bin/tcvalidate_compare" -q "$1" "$1"; }
  percall init "$bin/tcvalidate_init" -q
  percall compare comparecall
  errorcall() { "$bin/tcassimilate" --error 3 "$(basename "$1" _0_r1_0)" 1 0; }
  percall error errorcall
  rm -f "$dir/errors.txt"
  percall assimilate "$bin/tcassimilate"
  # Every result filed while a merge runs beside the filing.
  ( "$bin/tcassimilate" --merge > "$work/merge-beside" 2>&1 || true ) &
  beside=$!
  start=$(date +%s.%N)
  find "$dir/uploads" -type f -name 'wu_*' | xargs -P "$jobs" -n 64 sh -c \
    'for f; do "$0" "$f" > /dev/null || echo "failed: $f"; done' "$bin/tcassimilate" > "$work/filing"
  end=$(date +%s.%N)
  wait $beside
  failed=$(grep -c failed "$work/filing" || true)
  awk -v a="$start" -v b="$end" -v u="$uploads" -v j="$jobs" -v f="$failed" \
    'BEGIN { printf "  %-11s %8.1f s  %.0f results/s on %d processes, %d failed (a merge ran beside)\n", "filing", b - a, u / (b - a), j, f }'
  read -r s k < <(measure "$bin/tcassimilate" --merge)
  state=$(grep -o '"complete": [a-z]*' "$dir/census.json" | head -1)
  printf '  %-11s %8.1f s  %s  (census.json %s, %s)\n' merge "$s" "$(mb "$k")" \
    "$(du -h "$dir/census.json" | cut -f1)" "$state"
  rm -rf "$dir/uploads"
  largest=$(find "$dir" -type d | while read -r d; do echo "$(ls -f "$d" | wc -l) $d"; done | sort -n | tail -1)
  printf '  %-11s %s, %s inodes; largest directory %s entries (%s)\n' disk "$(du -sh "$dir" | cut -f1)" \
    "$(find "$dir" | wc -l)" "${largest%% *}" "${largest#* }"
  rm -rf "$dir"
done
