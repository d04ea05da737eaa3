#!/usr/bin/env bash
# Builds the libFuzzer targets into build-fuzz/ (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) when needed, and fuzzes each for a while from
# the seeds, the regression inputs and what earlier runs found.
#
#   tests/fuzz/run.sh                     10 s per target (the ctest run)
#   FUZZ_SECONDS=600 tests/fuzz/run.sh    the long run
#   FUZZ_TARGETS="workunit result" ...    some targets only
#   FUZZ_BUILD=dir                        another build directory
#   FUZZ_SEED=n                           the fuzzer's random seed (default 1,
#                                         so the short run explores the same
#                                         way each time; 0 picks one at random)
#
# New inputs that widen the coverage are kept in build-fuzz/corpus/<target>,
# so that every run goes on from the last.  A crash or a failed property
# leaves the input in build-fuzz/artifacts/; copy it into
# tests/fuzz/regressions/<target>/ once understood, so that every later run
# and every build's fuzz_replay_<target> test replays it.
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${FUZZ_BUILD:-$repo/build-fuzz}
seconds=${FUZZ_SECONDS:-10}
targets=${FUZZ_TARGETS:-workunit checkpoint result readinput}
seed=${FUZZ_SEED:-1}

if ! command -v clang++ > /dev/null; then
  echo "no clang++: fuzzing skipped"
  exit 77
fi
mkdir -p "$build"
build=$(cd "$build" && pwd)

# One build at a time, whichever test run asks for it.
{
  flock 9
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DFUZZ=ON -DWITH_BOINC=OFF > "$build/configure.log" 2>&1 ||
      { echo "configure failed:"; tail -20 "$build/configure.log"; exit 1; }
  fi
  names=""
  for t in $targets; do names="$names fuzz_$t"; done
  cmake --build "$build" -j "$(nproc)" --target $names > "$build/build.log" 2>&1 ||
    { echo "build failed:"; grep -m 20 -E 'error|Error' "$build/build.log"; exit 1; }
} 9> "$build/.lock" || exit 1

passed=0
failed=0
for t in $targets; do
  corpus=$build/corpus/$t
  artifacts=$build/artifacts
  mkdir -p "$corpus" "$artifacts"
  inputs=("$corpus" "$here/corpus/$t")
  [ -d "$here/regressions/$t" ] && inputs+=("$here/regressions/$t")
  log=$build/fuzz_$t.log
  # Absolute paths: a target may change its directory.
  "$build/bin/fuzz_$t" -max_total_time="$seconds" -seed="$seed" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$t-" \
    "${inputs[@]}" > "$log" 2>&1
  rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  corp=$(echo "$last" | sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p')
  cov=$(echo "$last" | sed -n 's/.* cov: \([0-9]*\) .*/\1/p')
  crashes=$(grep -c 'Test unit written to' "$log")
  printf '%-10s executions %9s (%s/s)  corpus %5s inputs  coverage %5s edges  crashes %d' \
    "$t" "${execs:-?}" "${rate:-?}" "${corp:-?}" "${cov:-?}" "$crashes"
  if [ $rc -eq 0 ] && [ $crashes -eq 0 ]; then
    echo "  ok"
    passed=$((passed + 1))
  else
    echo "  FAILED (exit $rc)"
    grep -m 1 -A 30 -E '^==[0-9]+==|fuzz property failed|runtime error|deadly signal' "$log"
    sed -n 's/.*Test unit written to /  input: /p' "$log"
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
