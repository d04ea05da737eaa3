#!/usr/bin/env bash
# Line and branch coverage of the application's own code (core/, tree/,
# label/, record/, app/) by the unit and whole-program tests, one row per
# file.  A report,
# not a gate: it exits 0 whenever the build and the report succeed, whatever
# the figures (and says so when a test failed, since its lines then count
# as far as it ran).  A marker testcase(X) (core/testcase.h) is a branch
# of its own here: its line shows whether the boundary X was ever reached.
#
#   scripts/coverage.sh [BUILD_DIR]      (default build-cov)
#
# Environment: JOBS (default: every processor).  The counters are updated
# atomically: the planner's pilot runs the cascade on several threads.  The
# script tests that build or run their own variants (determinism, fuzz,
# killanywhere, the app versions and the tests of them, the grid client and
# server) are left out.  Branches no input can take are not counted: those
# the compiler adds (exception paths, and branches it proves dead), and
# lines marked GCOVR_EXCL_LINE in the source with the reason beside them.
# Needs gcovr (install-deps --test).  Per-line detail: gcov's own files, or
# gcovr --html-details.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-cov}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$dir" -DWITH_TESTS=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="--coverage -fprofile-update=atomic -DTCR_COVERAGE" \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage >/dev/null
# The test discovery runs the test programs while they are built; those
# counters are dropped below, and so are gcov's notes about them.
if ! cmake --build "$dir" -j"$jobs" >"$dir/coverage-build.log" 2>&1; then
  tail -40 "$dir/coverage-build.log" >&2
  exit 1
fi
find "$dir" -name '*.gcda' -delete
# Notes left by targets and sources that are gone would be read with the
# live ones (and a function found at two places stops the report): a
# target's directory that the build no longer has, and a source's notes
# whose source is no longer in the tree, are removed.
targets=$(cmake --build "$dir" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p')
find "$dir" -type d -name '*.dir' -path '*/CMakeFiles/*' | while read -r t; do
  name=$(basename "$t" .dir)
  grep -qx "$name" <<<"$targets" || rm -rf "$t"
done
find "$dir" -name '*.gcno' -path '*/CMakeFiles/*.dir/*' | while read -r n; do
  sub=${n#"$dir"/}
  sub=${sub%%CMakeFiles/*}
  rel=${n#*.dir/}
  rel=${rel%.gcno}
  [ -e "$sub${rel//__\//../}" ] || rm -f "$n"
done
# CMake's compiler probe leaves notes of a source that is gone.
find "$dir/CMakeFiles" -name '*CompilerId*.gc*' -delete
# The test that stops the unit with a file-size limit stops the coverage
# counters' own writes too.
skip='^(determinism|fuzz|killanywhere|appversions|package_.*|e2e_boinc|grid_server|Failure.HardTreeThatCannotBeWritten)$'
if ! ctest --test-dir "$dir" -j"$jobs" -E "$skip" >"$dir/coverage-tests.log" 2>&1; then
  echo "coverage: a test failed (see $dir/coverage-tests.log); the figures are what ran" >&2
fi
report=(gcovr -r . --object-directory "$dir" -f 'core/' -f 'tree/' -f 'label/' -f 'record/' -f 'app/'
        --exclude-unreachable-branches --exclude-throw-branches -j "$jobs")
echo "== lines"
"${report[@]}"
echo "== branches"
"${report[@]}" --branches
