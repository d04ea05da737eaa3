#!/usr/bin/env bash
# Kills work units with SIGKILL at many moments and resumes them in the same
# directory until they finish.  Every unit must end with exactly the result
# of the same unit run without interruption, byte for byte, and no kill may
# lose the work already checkpointed.
#
#   tests/killanywhere/run.sh [BINDIR]
#
# BINDIR holds treecensus-testrt, resultcheck and, when built with BOINC,
# treecensus (default build/bin).  KILL_SEED=n repeats the choice of kill
# moments (the moments themselves still depend on the machine);
# KILL_ROUNDS=n multiplies the number of randomly killed sequences
# (default 1).
#
# After every kill:
#   - a ckpt.txt present is a complete state record with its checksum line,
#     whose tree count is not below the one seen after the previous kill (no
#     checkpoint went back), and no checkpoint was ever set aside as foreign
#     or damaged;
#   - a ckpt.txt that was there does not vanish before a result exists;
#   - a result.txt present is byte for byte the uninterrupted run's;
#   - a start that finds the complete result finishes at once, without
#     computing anything (no checkpoint offer), and leaves the result as it
#     was.
# At the end: exit status 0, `resultcheck --compare --exact` agreement with
# the uninterrupted run, no ckpt.txt left.  A process of the real runtime
# killed after it wrote boinc_finish_called counts as finished, as the grid
# client takes it.
#
# Figures per unit: starts, kills, starts that resumed from a checkpoint,
# kills that left a checkpoint half written (ckpt.txt.new), kills after the
# result was complete, starts that then found the result and finished at
# once, kills after boinc_finish_called.
set -u

here=$(cd "$(dirname "$0")" && pwd)
bindir=$(cd "${1:-$here/../../build/bin}" && pwd) || exit 2
testrt=$bindir/treecensus-testrt
real=$bindir/treecensus
resultcheck=$bindir/resultcheck
[ -x "$testrt" ] || { echo "no $testrt"; exit 2; }
[ -x "$resultcheck" ] || { echo "no $resultcheck"; exit 2; }

seed=${KILL_SEED:-$(( ($(date +%s) + $$) % 32768 ))}
RANDOM=$seed
rounds=${KILL_ROUNDS:-1}
echo "kill seed $seed (KILL_SEED=$seed repeats the choices)"

work=$(mktemp -d "${TMPDIR:-/tmp}/killanywhere.XXXXXX") && [ -n "$work" ] || { echo "killanywhere: can't make a working directory" >&2; exit 2; }
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
total_kills=0
total_resumes=0
total_inckpt=0
total_afterresult=0
total_atonce=0

# The units: many head boundaries (a checkpoint offer at each), heads that
# exceed the 20000-tree batch (offers in the middle of a head), a batch that
# ends exactly on the last tree of a head, units that stop on the work limit
# (in the middle of a head, and on that last tree), a unit with hard trees,
# and longer ones for the kills at random moments: a kill has to come
# while the unit still runs, and for the real runtime, whose checkpoint
# period is a second, after a checkpoint.  The search keeps getting faster
# (a census of 18 nodes took 0.25 s of CPU, one of 19 0.7 s when the units
# were last sized), so these are sized by time: a census of 20 nodes about
# 2 s, one of 21 about 6 s on an idle machine; the two 22-node units take
# about half a second, and their random kills come early.
unit_n16='16\n100000\n1\n0123456781234567\n'
unit_n18='18\n100000\n1\n012345678912345678\n'
unit_n20='20\n100000\n1\n0123456789:123456789\n'
unit_n21='21\n100000\n1\n0123456789:123456789:\n'
# Heads 0123452 (27869 trees) and 012345 (57739 trees) of 22 nodes, starting
# from the last tree of the head before them.
unit_n22='22\n2\n5\n0123452212341111111111\n'
# The same heads from the 7869th tree of the first: the first batch ends on
# its last tree.
unit_n22e='22\n2\n5\n0123452123444233322121\n'
# The two, started from a checkpoint whose work is 10^6 short of the limit:
# the first batch end passes it, in the middle of the head and on its last
# tree.  The checkpoint is made here, so its checksum line is cksum's.
unit_n22w=$unit_n22
unit_n22ew=$unit_n22e
ckpt_n22w='22\n2\n0\n0\n0\n0\n5\n0123452212341111111111\n//////////////////////\n0000000000000000000000\n499999000000\n'
ckpt_n22ew='22\n2\n0\n0\n0\n0\n5\n0123452123444233322121\n//////////////////////\n0000000000000000000000\n499999000000\n'
# Hard trees planted by the scripted runtime at trees 3, 50 and 900.
unit_n12h='12\n100000\n3\n012345612345\n'
env_n12h='TCR_HARD=3,50,900'

# R = a random number from lo to hi (a function, not a subshell, so that
# the generator advances).
rand() { R=$(( $1 + (RANDOM * 32768 + RANDOM) % ($2 - $1 + 1) )); }

# ckpt.txt: the eleven-line state record with the positive node count and
# its checksum line.
ckptok() {
  awk -v n="$2" '
    NR == 1 && $0 != n { bad = 1 }
    (NR >= 2 && NR <= 7 || NR == 11) && $0 !~ /^-?[0-9]+$/ { bad = 1 }
    NR >= 8 && NR <= 10 && length($0) != n { bad = 1 }
    END { if (NR != 12) bad = 1; exit bad }' "$1" || return 1
  [ "$(head -n 11 "$1" | cksum)" = "$(sed -n 12p "$1")" ]
}

# Sets up a unit's directory: data.txt and, for the units that start from
# one, the checkpoint.
setup() {  # dir unit
  local v="unit_$2" c="ckpt_$2"
  printf "${!v}" > "$1/data.txt"
  if [ -n "${!c:-}" ]; then
    printf "${!c}" > "$1/ckpt.txt"
    head -n 11 "$1/ckpt.txt" | cksum >> "$1/ckpt.txt"
  fi
}

unitenv() { local e="env_$1"; echo "${!e:-}"; }

reference() {  # name
  mkdir -p "$work/ref_$1"
  setup "$work/ref_$1" "$1"
  # shellcheck disable=SC2046
  (cd "$work/ref_$1" && env TCR_CKPT=never $(unitenv "$1") "$testrt" > out.txt 2>&1) ||
    { echo "reference run of $1 failed"; exit 1; }
}

# One work unit run to its end under kills.
#   sequence LABEL BINARY UNIT NODE MODE LO HI MAXKILLS [VAR=VALUE...]
# MODE delay: SIGKILL after a random delay of LO to HI milliseconds.
# MODE report: TCR_KILL=K with K from LO to HI, a kill right after the K-th
# progress report of the process.  After MAXKILLS kills the unit runs on
# without one.
sequence() {
  local label=$1 bin=$2 unit=$3 n=$4 mode=$5 lo=$6 hi=$7 maxkills=$8
  shift 8
  # shellcheck disable=SC2207
  local extra=($(unitenv "$unit"))
  local ref=$work/ref_$unit/result.txt
  local dir
  # On a full disk mktemp fails; an empty $dir would make every path below
  # one under /, and the copy kept on failure a copy of the whole machine.
  dir=$(mktemp -d "$work/seq.XXXXXX") && [ -n "$dir" ] || { echo "can't make a directory in $work" >&2; exit 2; }
  setup "$dir" "$unit"
  if [ "$bin" = "$real" ]; then
    printf '<app_init_data>\n<checkpoint_period>1</checkpoint_period>\n</app_init_data>\n' > "$dir/init_data.xml"
  fi
  local kills=0 starts=0 resumes=0 inckpt=0 afterresult=0 atonce=0 afterfinish=0 lastcount=-1 streak=0
  local fault="" rc had t0=$EPOCHREALTIME
  local log=$dir/runtime.log
  while :; do
    starts=$((starts + 1))
    [ -e "$dir/ckpt.txt" ] && resumes=$((resumes + 1))
    had=0
    [ -e "$dir/result.txt" ] && had=1
    rm -f "$log"
    local killnow=1
    [ "$kills" -ge "$maxkills" ] && killnow=0
    # A kill at the final report leaves the result and the checkpoint; twice
    # in a row shows that the resume is repeatable, then the unit may end.
    [ "$streak" -ge 2 ] && killnow=0
    # Braces with stderr closed keep the shell's notices of killed jobs out
    # of the output; the program's own output goes to out.txt.
    if [ "$mode" = delay ] && [ $killnow = 1 ]; then
      rand "$lo" "$hi"
      {
        (cd "$dir" && exec env "$@" "${extra[@]}" TCR_LOG="$log" "$bin" >> out.txt 2>&1) &
        local pid=$!
        sleep "$(printf '%d.%03d' $((R / 1000)) $((R % 1000)))"
        kill -KILL "$pid"
        wait "$pid"
        rc=$?
      } 2> /dev/null
    elif [ "$mode" = report ] && [ $killnow = 1 ]; then
      rand "$lo" "$hi"
      { (cd "$dir" && exec env "$@" "${extra[@]}" TCR_LOG="$log" TCR_KILL="$R" "$bin" >> out.txt 2>&1); rc=$?; } 2> /dev/null
    else
      (cd "$dir" && exec env "$@" "${extra[@]}" TCR_LOG="$log" "$bin" >> out.txt 2>&1)
      rc=$?
    fi
    if [ -e "$dir/ckpt.txt.bad" ]; then
      fault="a checkpoint of the unit was set aside at start $starts"
      break
    fi
    if [ $had = 1 ]; then
      # The result was complete before this start: the start must end the
      # unit at once, computing nothing.
      atonce=$((atonce + 1))
      if [ -e "$log" ] && grep -q '^offer' "$log"; then
        fault="start $starts computed a complete unit again"
        break
      fi
      if ! cmp -s "$dir/result.txt" "$ref"; then
        fault="start $starts changed the complete result"
        break
      fi
    fi
    [ $rc -eq 0 ] && break
    if [ $rc -ne 137 ]; then
      fault="exit status $rc"
      break
    fi
    kills=$((kills + 1))
    [ -e "$dir/ckpt.txt.new" ] && inckpt=$((inckpt + 1))
    # The grid client takes a process killed after it wrote this file for
    # finished, and does not start it again; the result must be complete.
    if [ -e "$dir/boinc_finish_called" ]; then
      afterfinish=$((afterfinish + 1))
      break
    fi
    if [ -e "$dir/result.txt" ]; then
      afterresult=$((afterresult + 1))
      streak=$((streak + 1))
      if ! cmp -s "$dir/result.txt" "$ref"; then
        fault="result.txt after kill $kills differs from the uninterrupted run's"
        break
      fi
    else
      streak=0
    fi
    if [ -e "$dir/ckpt.txt" ]; then
      if ! ckptok "$dir/ckpt.txt" "$n"; then fault="malformed ckpt.txt after kill $kills"; break; fi
      local c
      c=$(sed -n 3p "$dir/ckpt.txt")
      if [ "$c" -lt "$lastcount" ]; then
        fault="checkpoint went back from $lastcount to $c trees at kill $kills"
        break
      fi
      lastcount=$c
    elif [ ! -e "$dir/result.txt" ] && [ "$lastcount" -ge 0 ]; then
      fault="checkpoint of $lastcount trees lost at kill $kills"
      break
    fi
    if [ "$starts" -gt 20000 ]; then fault="no end after $starts starts"; break; fi
  done

  if [ -z "$fault" ]; then
    local why
    if [ ! -e "$dir/result.txt" ]; then
      fault="no result.txt"
    elif ! why=$("$resultcheck" --compare --exact "$dir/result.txt" "$ref" 2>&1); then
      fault="result differs from the uninterrupted run's: $(echo "$why" | tr '\n' ' ')"
    elif [ -e "$dir/ckpt.txt" ]; then
      fault="ckpt.txt left"
    fi
  fi
  if [ -z "$fault" ] && grep -q -E "Can't acquire lockfile|Waiting to acquire slot" "$dir/stderr.txt" 2> /dev/null; then
    fault="waited for the slot lock"
  fi
  local stray=""
  for f in ckpt.txt.new result.txt.new; do [ -e "$dir/$f" ] && stray="$stray $f"; done
  printf '%-36s starts %5d kills %5d resumes %5d in-ckpt-write %4d after-result %3d finished-at-once %3d after-finish %d  %5.1f s' \
    "$label" "$starts" "$kills" "$resumes" "$inckpt" "$afterresult" "$atonce" "$afterfinish" \
    "$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')"
  [ -n "$stray" ] && printf '  (left:%s)' "$stray"
  if [ -z "$fault" ]; then
    echo "  exact"
    passed=$((passed + 1))
  else
    local keep
    keep=$(mktemp -d "${TMPDIR:-/tmp}/killanywhere-failed.XXXXXX") && cp -r "$dir/." "$keep"
    echo "  FAILED: $fault (directory kept in $keep)"
    failed=$((failed + 1))
  fi
  total_kills=$((total_kills + kills))
  total_resumes=$((total_resumes + resumes))
  total_inckpt=$((total_inckpt + inckpt))
  total_afterresult=$((total_afterresult + afterresult))
  total_atonce=$((total_atonce + atonce))
  rm -rf "$dir"
}

units="n16 n18 n20 n21 n22 n22e n22w n22ew n12h"
for u in $units; do reference "$u"; done
for u in $units; do
  echo "uninterrupted $u: $(head -c 200 "$work/ref_$u/result.txt" | tr '\n' ' ')"
done

# Deterministic kills right after a progress report, that is right after a
# checkpoint was written, right after the result was complete, or, on the
# batch that ends a head, right after the report without a checkpoint.
sequence "n16 census, kill at every report" "$testrt" n16 16 report 1 1 100000 TCR_CKPT=always
sequence "n18 census, kill at report 1-600" "$testrt" n18 18 report 1 600 100000 TCR_CKPT=always
sequence "n22 2 heads, kill at every report" "$testrt" n22 22 report 1 1 100000 TCR_CKPT=always
# The first report of these two comes at the batch that ends a head, with no
# checkpoint; a kill there at every start would never let the unit on.
sequence "n22 batch ends a head, report 1-2" "$testrt" n22e 22 report 1 2 100000 TCR_CKPT=always
sequence "n22 limit ends a head, report 2" "$testrt" n22ew 22 report 2 2 100000 TCR_CKPT=always
sequence "n22 work limit, every report" "$testrt" n22w 22 report 1 1 100000 TCR_CKPT=always
sequence "n12 hard trees, kill at report 1-40" "$testrt" n12h 12 report 1 40 100000 TCR_CKPT=3
# Kills at random moments, most of them during a checkpoint write.
for ((r = 0; r < rounds; ++r)); do
  sequence "n20 census, random kills" "$testrt" n20 20 delay 10 700 30 TCR_CKPT=always
  sequence "n20 census, ckpt every 7, random" "$testrt" n20 20 delay 10 500 30 TCR_CKPT=7
  sequence "n22 2 heads, random kills" "$testrt" n22 22 delay 20 300 12 TCR_CKPT=always
  sequence "n22 batch ends a head, random" "$testrt" n22e 22 delay 20 300 10 TCR_CKPT=always
  sequence "n12 hard trees, random kills" "$testrt" n12h 12 delay 5 60 40 TCR_CKPT=always
done
if [ -x "$real" ]; then
  for ((r = 0; r < rounds; ++r)); do
    sequence "n21 census, BOINC, random kills" "$real" n21 21 delay 1100 2600 12
    sequence "n22 2 heads, BOINC, random kills" "$real" n22 22 delay 1100 2600 8
  done
else
  echo "no $real: BOINC runs skipped"
fi

echo "kills $total_kills, resumes from a checkpoint $total_resumes, kills during a checkpoint write $total_inckpt, kills after the result was written $total_afterresult (starts that then finished at once $total_atonce)"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
