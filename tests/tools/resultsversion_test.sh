#!/bin/sh
# The results version goes with the results: when a change moves what a
# work unit gives (the golden results and traces, the census figures of
# tests/app) or how localcensus cuts a census by default (the units and
# stage counts of `localcensus 16`), the digest recorded beside the version
# in tools/census/version.h.in no longer matches, and this test fails until
# the version is raised and the digest renewed.
#   resultsversion_test.sh SOURCE_DIR BIN_DIR
set -eu
src=$1
bin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/localcensus" 16 --dir "$work/n16" --app "$bin/treecensus-testrt" --jobs 2 >/dev/null
python3 - "$work/n16/census.json" >"$work/cut.txt" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
for u in d["unit_results"]:
    print(u["start"], u["heads"], u["seed"])
print(" ".join("%s %d" % kv for kv in sorted(d["stages"].items())))
PY
cd "$src"
got=$( (ls tests/golden/*/result.txt tests/golden/*/trace.txt tests/app/census_figures.inc | LC_ALL=C sort | xargs cat;
        cat "$work/cut.txt") | sha256sum | cut -d' ' -f1)
want=$(sed -n 's/.*resultsdigest = "\([0-9a-f]*\)".*/\1/p' tools/census/version.h.in)
version=$(sed -n 's/.*resultsversion = \([0-9]*\);.*/\1/p' tools/census/version.h.in)
if [ "$got" != "$want" ]; then
  echo "the results changed (SHA-256 $got, recorded $want for results version $version):"
  echo "raise resultsversion in tools/census/version.h.in and record the new digest there"
  exit 1
fi
echo "results version $version: the results as recorded"
