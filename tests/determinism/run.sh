#!/usr/bin/env bash
# Volunteers' results are compared with each other, so a work unit must give
# the same result.txt, byte for byte, whatever compiler, optimisation level,
# processor or signedness of plain char built the application.  This script
# builds the same search code several ways (cross builds run under qemu-user),
# runs a fixed set of work units with each, and compares every result.txt:
# with the golden result for the golden units (tests/golden), with the result
# most builds agree on for the others (units/, work units alone).  On a difference it traces the unit with the odd
# build and with a good one and prints the first trace line that differs.
#
#   tests/determinism/run.sh [SOURCE_DIR]
#
# Environment:
#   DET_BUILD_ROOT  where the builds and runs go (default build-det, relative
#                   to the current directory); builds are kept, so a re-run
#                   only rebuilds what changed
#   DET_JOBS        parallel jobs (default: number of processors)
#   DET_BUILDS      space-separated subset of the builds below
#   DET_GOLDEN_DIR  the golden units, each with its result and trace
#                   (default tests/golden)
#
# Exit status 0 when every build gives the expected result for every unit.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "${1:-$here/../..}" && pwd) || exit 2
unitdir=$src/tests/determinism/units
root=${DET_BUILD_ROOT:-build-det}
mkdir -p "$root" || exit 2
root=$(cd "$root" && pwd)
jobs=${DET_JOBS:-$(nproc)}
golden=${DET_GOLDEN_DIR:-$src/tests/golden}

# name | emulator | configure arguments (split on spaces; ';' stands for a
# space inside one argument), or "=" and the name of an earlier row whose
# build the row runs again.  Every build is the scripted-runtime
# application, so only the compiler, the target and the form of the search
# (label/isa.h: gcc-O2 takes the widest this processor has, gcc-bmi2 and
# gcc-base the narrower ones) change between rows.
table=(
  "gcc-O0||-DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_FLAGS=-O0"
  "gcc-O2||-DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_FLAGS=-O2"
  "gcc-bmi2|env TREECENSUS_ISA=bmi2|=gcc-O2"
  "gcc-base|env TREECENSUS_ISA=baseline|=gcc-O2"
  "clang-O2||-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-O2"
  "gcc-asan||-DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_FLAGS=-O1;-g -DSANITIZE=ON"
  "gcc-uchar||-DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_FLAGS=-O2;-funsigned-char"
  "aarch64|qemu-aarch64|-DCMAKE_TOOLCHAIN_FILE=$src/cmake/aarch64.cmake -DCMAKE_CXX_FLAGS=-O2"
  "armhf|qemu-arm|-DCMAKE_TOOLCHAIN_FILE=$src/cmake/armhf.cmake -DCMAKE_CXX_FLAGS=-O2"
  "i686|qemu-i386 -cpu pentium2|-DCMAKE_TOOLCHAIN_FILE=$src/cmake/i686.cmake -DCMAKE_CXX_FLAGS=-O2;-march=i686;-mfpmath=387"
)
declare -A emu cfg bdir
builds=()
for row in "${table[@]}"; do
  IFS='|' read -r name e c <<<"$row"
  emu[$name]=$e
  cfg[$name]=$c
  bdir[$name]=$name
  [ "${c:0:1}" != = ] || bdir[$name]=${c:1}
  builds+=("$name")
done
# A row that forces a form this processor lacks would only be refused: it
# is left out, as the program takes a narrower form by itself there.
flags=" $(grep -m1 '^flags' /proc/cpuinfo 2>/dev/null) "
if [[ $flags != *" bmi1 "* || $flags != *" bmi2 "* || $flags != *" abm "* || $flags != *" popcnt "* ]]; then
  echo "this processor lacks BMI1, BMI2, LZCNT or POPCNT: gcc-bmi2 left out" >&2
  read -r -a builds <<<"$(printf '%s\n' "${builds[@]}" | grep -vx gcc-bmi2 | tr '\n' ' ')"
fi
if [ -n "${DET_BUILDS:-}" ]; then
  for b in $DET_BUILDS; do
    [ -n "${cfg[$b]+x}" ] || { echo "unknown build $b (have: ${builds[*]})" >&2; exit 2; }
  done
  read -r -a builds <<<"$DET_BUILDS"
fi
# The builds to make: every selected row's own, or the one it runs again.
makes=()
for b in "${builds[@]}"; do
  [[ " ${makes[*]} " == *" ${bdir[$b]} "* ]] || makes+=("${bdir[$b]}")
done
# Each unit's directory, and whether it is golden (a result to compare with).
units=()
declare -A unitsrc isgolden
for d in "$golden"/*/ "$unitdir"/*/; do
  u=$(basename "$d")
  [ -f "$d/data.txt" ] || continue
  [ -z "${unitsrc[$u]+x}" ] || { echo "unit $u is both golden and in $unitdir" >&2; exit 2; }
  units+=("$u")
  unitsrc[$u]=${d%/}
  if [ "${d%/}" = "$golden/$u" ]; then isgolden[$u]=1; fi
done

# Runs "$@" in the background, at most $jobs at a time.
spawn() {
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  "$@" &
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

# Configures only when the arguments changed, so that a re-run is a no-op
# build; cmake --build itself re-runs cmake when a CMakeLists.txt changed.
# The build type None keeps CMAKE_CXX_FLAGS the only optimisation flags.
build() {
  local b=$1 per=$2
  local dir=$root/$b log=$root/logs/$b.log
  local args=(-S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=None -DWITH_BOINC=OFF -DWITH_TESTS=OFF)
  local a
  for a in ${cfg[$b]}; do args+=("${a//;/ }"); done
  {
    if [ ! -f "$dir/CMakeCache.txt" ] || [ "$(cat "$dir/.det-args" 2>/dev/null)" != "${args[*]}" ]; then
      rm -rf "$dir"
      cmake "${args[@]}" && printf '%s' "${args[*]}" >"$dir/.det-args"
    fi &&
      cmake --build "$dir" -j "$per" --target treecensus-testrt treetrace
  } >"$log" 2>&1
  echo $? >"$root/logs/$b.status"
}

# A fresh working directory holding the unit as the client would hand it over.
prepare() {
  local u=$1 dir=$2
  rm -rf "$dir" && mkdir -p "$dir" && cp "${unitsrc[$u]}/data.txt" "$dir/"
  [ ! -f "${unitsrc[$u]}/tree_in.txt" ] || cp "${unitsrc[$u]}/tree_in.txt" "$dir/tree.txt"
}

runone() {
  local b=$1 u=$2
  local dir=$root/runs/$b/$u
  prepare "$u" "$dir"
  (cd "$dir" && ${emu[$b]} "$root/${bdir[$b]}/bin/treecensus-testrt" >stdout 2>stderr)
  echo $? >"$dir/status"
}

traceone() {
  local b=$1 u=$2 dir=$3
  prepare "$u" "$dir"
  ${emu[$b]} "$root/${bdir[$b]}/bin/treetrace" -o "$dir/trace.out" "$dir" >/dev/null 2>&1
}

for tool in cmake g++ clang++ aarch64-linux-gnu-g++ arm-linux-gnueabihf-g++ i686-linux-gnu-g++ qemu-aarch64 qemu-arm \
    qemu-i386; do
  command -v "$tool" >/dev/null || echo "warning: $tool not found (scripts/install-deps.sh installs it)" >&2
done

mkdir -p "$root/logs"
t0=$(now)
conc=$((jobs < ${#makes[@]} ? jobs : ${#makes[@]}))
per=$(((jobs + conc - 1) / conc))
for b in "${makes[@]}"; do spawn build "$b" "$per"; done
wait
t1=$(now)
declare -A built
for b in "${makes[@]}"; do
  if [ "$(cat "$root/logs/$b.status")" != 0 ]; then
    echo "build $b failed, see $root/logs/$b.log:" >&2
    tail -n 15 "$root/logs/$b.log" >&2
  fi
done
for b in "${builds[@]}"; do
  [ "$(cat "$root/logs/${bdir[$b]}.status")" != 0 ] || built[$b]=1
done

for b in "${builds[@]}"; do
  [ -n "${built[$b]:-}" ] || continue
  for u in "${units[@]}"; do spawn runone "$b" "$u"; done
done
wait
t2=$(now)

# cell[b,u]: ok, DIFF, "exit N" or "no build".
declare -A cell sum
pass=0 fail=0
refname=()
for u in "${units[@]}"; do
  declare -A votes=()
  for b in "${builds[@]}"; do
    r=$root/runs/$b/$u
    if [ -z "${built[$b]:-}" ] || [ "$(cat "$r/status")" != 0 ]; then continue; fi
    sum[$b,$u]=$(cksum <"$r/result.txt")
    votes[${sum[$b,$u]}]=$((${votes[${sum[$b,$u]}]:-0} + 1))
  done
  if [ -n "${isgolden[$u]:-}" ]; then
    want=$(cksum <"$golden/$u/result.txt")
    refname+=(golden)
  else
    # The result most builds agree on; a tie goes to the earlier build.
    want='' best=0
    for b in "${builds[@]}"; do
      s=${sum[$b,$u]:-}
      [ -n "$s" ] && [ "${votes[$s]}" -gt "$best" ] && { best=${votes[$s]}; want=$s; }
    done
    refname+=(majority)
  fi
  unset votes
  for b in "${builds[@]}"; do
    if [ -z "${built[$b]:-}" ]; then
      cell[$b,$u]="no build"
    elif [ "$(cat "$root/runs/$b/$u/status")" != 0 ]; then
      cell[$b,$u]="exit $(cat "$root/runs/$b/$u/status")"
    elif [ "${sum[$b,$u]}" = "$want" ]; then
      cell[$b,$u]=ok
    else
      cell[$b,$u]=DIFF
    fi
    if [ "${cell[$b,$u]}" = ok ]; then pass=$((pass + 1)); else fail=$((fail + 1)); fi
  done
done

w=0
for u in "${units[@]}"; do [ "${#u}" -gt "$w" ] && w=${#u}; done
printf "%-${w}s  %-8s" unit "compared"
for b in "${builds[@]}"; do printf "  %-9s" "$b"; done
echo
i=0
for u in "${units[@]}"; do
  printf "%-${w}s  %-8s" "$u" "${refname[$i]}"
  for b in "${builds[@]}"; do printf "  %-9s" "${cell[$b,$u]}"; done
  echo
  i=$((i + 1))
done

# For each differing cell, the first trace line where the build leaves a good
# run: the golden trace when there is one, else the trace of a build whose
# result was right.
for u in "${units[@]}"; do
  good=
  for b in "${builds[@]}"; do [ "${cell[$b,$u]}" = ok ] && { good=$b; break; }; done
  for b in "${builds[@]}"; do
    case "${cell[$b,$u]}" in ok | "no build") continue ;; esac
    echo
    echo "== $b / $u: ${cell[$b,$u]}"
    if [ "${cell[$b,$u]}" != DIFF ]; then
      tail -n 5 "$root/runs/$b/$u/stderr"
      continue
    fi
    t=$root/trace/$b/$u
    traceone "$b" "$u" "$t"
    if [ -n "${isgolden[$u]:-}" ]; then
      refres=$golden/$u/result.txt reftrace=$golden/$u/trace.txt refby=golden
    elif [ -z "$good" ]; then
      echo "no build agrees with the majority result; nothing to trace against"
      continue
    else
      refres=$root/runs/$good/$u/result.txt reftrace=$root/trace/$good/$u/trace.out refby=$good
      traceone "$good" "$u" "$root/trace/$good/$u"
    fi
    if [ ! -f "$reftrace" ]; then
      echo "no trace to compare with; the results differ:"
      diff "$root/runs/$b/$u/result.txt" "$refres" | head -n 10
      continue
    fi
    line=$(cmp "$t/trace.out" "$reftrace" 2>&1 | sed -n 's/.* line \([0-9]*\).*/\1/p')
    if [ -z "$line" ]; then
      echo "traces agree with $refby; the results differ:"
      diff "$root/runs/$b/$u/result.txt" "$refres" | head -n 10
    else
      echo "first differing trace line $line (tree, stage, rnum, workpoint):"
      echo "  $b: $(sed -n "${line}p" "$t/trace.out")"
      echo "  $refby: $(sed -n "${line}p" "$reftrace")"
      [ "$line" -gt 1 ] && echo "  line before: $(sed -n "$((line - 1))p" "$reftrace")"
    fi
  done
done

t3=$(now)
echo
echo "time: build $(elapsed "$t0" "$t1") s, runs $(elapsed "$t1" "$t2") s, total $(elapsed "$t0" "$t3") s ($jobs jobs)"
echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
