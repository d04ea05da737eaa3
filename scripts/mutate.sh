#!/usr/bin/env bash
# Mutation check of the tests: each mutation of a fixed list (a fault that
# once went unnoticed, or one the tests must catch) is applied alone to a
# scratch copy of the working tree, which is rebuilt and tested; a mutant is
# caught when a test fails (or the build breaks), missed when every test
# passes.  A report like a benchmark, not part of the test command: it
# builds a tree of its own and takes a few minutes.
#
#   scripts/mutate.sh [NAME...]      (default: every mutation)
#
# Environment: JOBS (default 6), KEEP=1 keeps the scratch copy.
# Exit status 0 when every mutant applied was caught; 1 when one was missed
# or its text is no longer in the source (the list then needs updating).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-6}
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

# name | file | text | replacement.  The text must occur exactly once in
# the file; \n in either stands for a line end.
mutations=(
  "check-residues|label/check.cpp|return static_cast<int>(edges == all && residues == all);|return static_cast<int>(edges == all && residues <= all);"
  "check-edges|label/check.cpp|return static_cast<int>(edges == all && residues == all);|return static_cast<int>(edges <= all && residues == all);"
  "check-folded-residues|label/check.cpp|foldresidues(labels, q) == all|foldresidues(labels, q) <= all"
  "check-folded-edges|label/check.cpp|foldresidues(sums, q) == all|foldresidues(sums, q) <= all"
  "cascade-hardcount|label/cascade.cpp|  ++s.hardcount;\n|"
  "cascade-hardtree-kept|label/cascade.cpp|  if (onhardtree) onhardtree(s);\n|"
  "cascade-hardstage|label/cascade.cpp|  s.stage = Stage::hard;\n|"
  "propagate-modulus|label/propsearch.cpp|static_cast<uint8_t>(x < q ? x : x - q)|static_cast<uint8_t>(x <= q ? x : x - q)"
  "propagate-unreachable|label/leafprop.h|return !(freeedges && unreachable > 1);|return !(freeedges && unreachable > 2);"
  "propagate-sumtest|label/leafprop.h|    over = t % q;\n|    over = (t + 1) % q;\n"
  "resume-saved-labelling|app/staterecord.cpp|  TCR_RECORD_FIELDS(TCR_LOAD)\n|  TCR_RECORD_FIELDS(TCR_LOAD)\n  std::memset(s.olabel, 0, sizeof s.olabel);\n"
  "sumresidue|core/bits.h|return e + (q & -static_cast<int>(e < 0));|return e + (q & -static_cast<int>(e <= 0));"
)

# The scratch copy: the working tree's files, tracked and new, as they are.
echo "scratch copy in $work"
(cd "$here" && git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$work") || exit 2
src=$work
build=$work/build
if ! { cmake -S "$src" -B "$build" -DWITH_TESTS=ON >/dev/null &&
       cmake --build "$build" -j"$jobs" >"$work/build.log" 2>&1; }; then
  tail -30 "$work/build.log" >&2
  echo "the unmutated copy does not build" >&2
  exit 2
fi
# The unit and whole-program tests; the script tests (their own builds,
# fuzzing, the grid client) are left out.
skip='^(determinism|fuzz.*|killanywhere|appversions|package_.*|e2e_boinc|server.*|tools_programs|grid_programs|spotcheck_programs|resultsversion)$'
if ! ctest --test-dir "$build" -j"$jobs" -E "$skip" >"$work/tests.log" 2>&1; then
  echo "a test fails without any mutation (see $work/tests.log)" >&2
  KEEP=1
  exit 2
fi

# Replaces the one occurrence of $2 in file $1 by $3; status 3 when the
# text is not there exactly once.
apply() {
  python3 - "$1" "$2" "$3" <<'EOF'
import sys
path, old, new = sys.argv[1], sys.argv[2].replace("\\n", "\n"), sys.argv[3].replace("\\n", "\n")
text = open(path).read()
if text.count(old) != 1:
    sys.exit(3)
open(path, "w").write(text.replace(old, new))
EOF
}

want=("$@")
status=0
printf '%-24s %s\n' mutant verdict
for m in "${mutations[@]}"; do
  IFS='|' read -r name file text repl <<<"$m"
  if [ ${#want[@]} -gt 0 ] && ! printf '%s\n' "${want[@]}" | grep -qx "$name"; then continue; fi
  cp "$src/$file" "$work/original"
  if ! apply "$src/$file" "$text" "$repl"; then
    printf '%-24s %s\n' "$name" "NOT APPLICABLE: the text is not in $file once"
    status=1
    continue
  fi
  if ! cmake --build "$build" -j"$jobs" >"$work/$name.build.log" 2>&1; then
    verdict="caught (the build fails)"
  elif ctest --test-dir "$build" -j"$jobs" -E "$skip" >"$work/$name.tests.log" 2>&1; then
    verdict="MISSED"
    status=1
  else
    failed=$(grep -c '(Failed)' "$work/$name.tests.log")
    verdict="caught ($failed tests fail: $(grep '(Failed)' "$work/$name.tests.log" | awk '{print $3}' | head -3 | paste -sd' '))"
  fi
  printf '%-24s %s\n' "$name" "$verdict"
  cp "$work/original" "$src/$file"
done
# Put back the unmutated build, so that a kept copy is the original.
cmake --build "$build" -j"$jobs" >/dev/null 2>&1
exit $status
