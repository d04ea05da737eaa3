#!/usr/bin/env bash
# Kills work units with SIGKILL at many moments and resumes them in the same
# directory until they finish.  Every unit must end with the trees, the heads
# and the last tree of the same unit run without interruption, and no kill
# may lose the work already checkpointed.
#
#   tests/killanywhere/run.sh [BINDIR]
#
# BINDIR holds treecensus-testrt and, when built with BOINC, treecensus
# (default build/bin).  KILL_SEED=n repeats the choice of kill moments (the
# moments themselves still depend on the machine); KILL_ROUNDS=n multiplies
# the number of randomly killed sequences (default 1).
#
# After every kill:
#   - a ckpt.txt present is a complete state record whose tree count is not
#     below the one seen after the previous kill (no checkpoint went back);
#   - a ckpt.txt that was there does not vanish before a result exists;
#   - a result.txt present is one complete block with the final figures.
# At the end: exit status 0, a result of one block whose count, headcount and
# final tree equal the uninterrupted run's, no ckpt.txt left.  A process of
# the real runtime killed after it wrote boinc_finish_called counts as
# finished, as the grid client takes it.
#
# Figures per unit: starts, kills, starts that resumed from a checkpoint,
# kills that left a checkpoint half written (ckpt.txt.new), kills after the
# result was complete, units then run again from data.txt because the kill
# fell after the checkpoint was removed, kills after boinc_finish_called.
set -u

here=$(cd "$(dirname "$0")" && pwd)
bindir=$(cd "${1:-$here/../../build/bin}" && pwd) || exit 2
testrt=$bindir/treecensus-testrt
real=$bindir/treecensus
[ -x "$testrt" ] || { echo "no $testrt"; exit 2; }

seed=${KILL_SEED:-$(( ($(date +%s) + $$) % 32768 ))}
RANDOM=$seed
rounds=${KILL_ROUNDS:-1}
echo "kill seed $seed (KILL_SEED=$seed repeats the choices)"

work=$(mktemp -d "${TMPDIR:-/tmp}/killanywhere.XXXXXX") || { echo "can't make a working directory"; exit 1; }
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
total_kills=0
total_resumes=0
total_inckpt=0
total_afterresult=0
total_identical=0
total_redone=0

# The units: many head boundaries (a checkpoint offer at each), a unit whose
# heads exceed the 20000-tree batch (offers in the middle of a head), and a
# longer one for the real runtime, whose checkpoint period is a second.
unit_n16='16\n100000\n1\n0123456781234567\n'
unit_n18='18\n100000\n1\n012345678912345678\n'
unit_n19='19\n100000\n1\n0123456789123456789\n'
# Heads 0123452 (27869 trees) and 012345 (57739 trees) of 22 nodes, starting
# from the last tree of the head before them.
unit_n22='22\n2\n5\n0123452212341111111111\n'

# R = a random number from lo to hi (a function, not a subshell, so that
# the generator advances).
rand() { R=$(( $1 + (RANDOM * 32768 + RANDOM) % ($2 - $1 + 1) )); }

# result.txt in the final form: seven counters, the last tree of n
# characters, an empty line, then hard trees of n characters.
resultok() {
  awk -v n="$2" '
    NR >= 1 && NR <= 8 && NR != 6 && $0 !~ /^[0-9]+$/ { bad = 1 }
    NR == 6 && length($0) != n { bad = 1 }
    NR == 9 && $0 != "" { bad = 1 }
    NR >= 10 && length($0) != n { bad = 1 }
    END { if (NR < 9) bad = 1; exit bad }' "$1"
}

# ckpt.txt: the eleven-line state record with the positive node count.
ckptok() {
  awk -v n="$2" '
    NR == 1 && $0 != n { bad = 1 }
    (NR >= 2 && NR <= 7 || NR == 11) && $0 !~ /^-?[0-9]+$/ { bad = 1 }
    NR >= 8 && NR <= 10 && length($0) != n { bad = 1 }
    END { if (NR != 11) bad = 1; exit bad }' "$1"
}

# The fields that no interruption may change: trees counted, heads left,
# the last tree.  The other counters may differ after a resume, which drops
# the labelling saved for reuse.
invariant() { sed -n '1p;3p;6p' "$1"; }

reference() {  # name unit
  mkdir -p "$work/ref_$1"
  printf "$2" > "$work/ref_$1/data.txt"
  (cd "$work/ref_$1" && TCR_CKPT=never "$testrt" > /dev/null 2>&1) || { echo "reference run of $1 failed"; exit 1; }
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
  local ref=$work/ref_$unit/result.txt
  local dir
  # Stop at once when no directory can be made (a full disk): with an empty
  # name, the copy of a failed run below would copy the whole file system.
  dir=$(mktemp -d "$work/seq.XXXXXX") || { echo "can't make a directory in $work"; exit 1; }
  cp "$work/ref_$unit/data.txt" "$dir/data.txt"
  if [ "$bin" = "$real" ]; then
    printf '<app_init_data>\n<checkpoint_period>1</checkpoint_period>\n</app_init_data>\n' > "$dir/init_data.xml"
  fi
  local kills=0 starts=0 resumes=0 inckpt=0 afterresult=0 redone=0 afterfinish=0 lastcount=-1 streak=0
  local fault="" rc t0=$EPOCHREALTIME
  while :; do
    starts=$((starts + 1))
    [ -e "$dir/ckpt.txt" ] && resumes=$((resumes + 1))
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
        (cd "$dir" && exec env "$@" "$bin" >> out.txt 2>&1) &
        local pid=$!
        sleep "$(printf '%d.%03d' $((R / 1000)) $((R % 1000)))"
        kill -KILL "$pid"
        wait "$pid"
        rc=$?
      } 2> /dev/null
    elif [ "$mode" = report ] && [ $killnow = 1 ]; then
      rand "$lo" "$hi"
      { (cd "$dir" && exec env "$@" TCR_KILL="$R" "$bin" >> out.txt 2>&1); rc=$?; } 2> /dev/null
    else
      (cd "$dir" && exec env "$@" "$bin" >> out.txt 2>&1)
      rc=$?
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
      if ! resultok "$dir/result.txt" "$n"; then fault="malformed result.txt after kill $kills"; break; fi
      if [ "$(invariant "$dir/result.txt")" != "$(invariant "$ref")" ]; then
        fault="wrong result.txt after kill $kills"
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
    elif [ -e "$dir/result.txt" ]; then
      # Killed after the checkpoint was removed but before the runtime
      # recorded the end: the next start runs the unit again from data.txt.
      # The result stays right; the work is done twice.
      redone=$((redone + 1))
      lastcount=-1
    elif [ "$lastcount" -ge 0 ]; then
      fault="checkpoint of $lastcount trees lost at kill $kills"
      break
    fi
    if [ "$starts" -gt 20000 ]; then fault="no end after $starts starts"; break; fi
  done

  local same="differs"
  if [ -z "$fault" ]; then
    if ! resultok "$dir/result.txt" "$n"; then
      fault="malformed result.txt"
    elif [ "$(invariant "$dir/result.txt")" != "$(invariant "$ref")" ]; then
      fault="result differs: $(invariant "$dir/result.txt" | tr '\n' ' ')"
    elif [ -e "$dir/ckpt.txt" ]; then
      fault="ckpt.txt left"
    fi
    if cmp -s "$dir/result.txt" "$ref"; then
      same="identical"
      total_identical=$((total_identical + 1))
    fi
  fi
  if [ -n "$fault" ] || grep -q -E "Can't acquire lockfile|Waiting to acquire slot" "$dir/stderr.txt" 2> /dev/null; then
    [ -z "$fault" ] && fault="waited for the slot lock"
  fi
  local stray=""
  for f in ckpt.txt.new result.txt.new; do [ -e "$dir/$f" ] && stray="$stray $f"; done
  printf '%-34s starts %5d kills %5d resumes %5d in-ckpt-write %4d after-result %3d redone-from-start %d after-finish %d  all fields %s  %5.1f s' \
    "$label" "$starts" "$kills" "$resumes" "$inckpt" "$afterresult" "$redone" "$afterfinish" "$same" \
    "$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')"
  [ -n "$stray" ] && printf '  (left:%s)' "$stray"
  if [ -z "$fault" ]; then
    echo "  ok"
    passed=$((passed + 1))
  else
    local keep
    keep=$(mktemp -d "${TMPDIR:-/tmp}/killanywhere-failed.XXXXXX") && [ -n "$dir" ] && cp -r "$dir/." "$keep"
    echo "  FAILED: $fault (directory kept in $keep)"
    failed=$((failed + 1))
  fi
  total_kills=$((total_kills + kills))
  total_resumes=$((total_resumes + resumes))
  total_inckpt=$((total_inckpt + inckpt))
  total_afterresult=$((total_afterresult + afterresult))
  total_redone=$((total_redone + redone))
  rm -rf "$dir"
}

reference n16 "$unit_n16"
reference n18 "$unit_n18"
reference n19 "$unit_n19"
reference n22 "$unit_n22"
for u in n16 n18 n19 n22; do
  echo "uninterrupted $u: count, headcount, last tree: $(invariant "$work/ref_$u/result.txt" | tr '\n' ' ')"
done

# Deterministic kills right after a progress report, that is right after a
# checkpoint was written or right after the result was complete.
sequence "n16 census, kill at every report" "$testrt" n16 16 report 1 1 100000 TCR_CKPT=always
sequence "n18 census, kill at report 1-600" "$testrt" n18 18 report 1 600 100000 TCR_CKPT=always
sequence "n22 2 heads, kill at every report" "$testrt" n22 22 report 1 1 100000 TCR_CKPT=always
sequence "n22 2 heads, kill at report 1-3" "$testrt" n22 22 report 1 3 100000 TCR_CKPT=always
# Kills at random moments, most of them during a checkpoint write.
for ((r = 0; r < rounds; ++r)); do
  sequence "n18 census, random kills" "$testrt" n18 18 delay 10 700 60 TCR_CKPT=always
  sequence "n18 census, ckpt every 7, random" "$testrt" n18 18 delay 10 500 60 TCR_CKPT=7
  sequence "n22 2 heads, random kills" "$testrt" n22 22 delay 100 1500 12 TCR_CKPT=always
done
if [ -x "$real" ]; then
  for ((r = 0; r < rounds; ++r)); do
    sequence "n19 census, BOINC, random kills" "$real" n19 19 delay 1100 2600 12
    sequence "n22 2 heads, BOINC, random kills" "$real" n22 22 delay 1100 2600 8
  done
else
  echo "no $real: BOINC runs skipped"
fi

echo "kills $total_kills, resumes from a checkpoint $total_resumes, kills during a checkpoint write $total_inckpt, kills after the result was written $total_afterresult (of them, units then redone from the start $total_redone), results identical in every field $total_identical"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
