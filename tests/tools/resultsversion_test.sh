#!/bin/sh
# The results version goes with the golden results: when a change moves
# any of them (a new stage, a budget, a work weight), the digest recorded
# beside the version in tools/census/version.h.in no longer matches, and
# this test fails until the version is raised and the digest renewed.
#   resultsversion_test.sh SOURCE_DIR
set -eu
src=$1
cd "$src"
got=$(ls tests/golden/*/result.txt tests/golden/*/trace.txt tests/app/census_figures.inc | LC_ALL=C sort | xargs cat | sha256sum | cut -d' ' -f1)
want=$(sed -n 's/.*resultsdigest = "\([0-9a-f]*\)".*/\1/p' tools/census/version.h.in)
version=$(sed -n 's/.*resultsversion = \([0-9]*\);.*/\1/p' tools/census/version.h.in)
if [ "$got" != "$want" ]; then
  echo "the golden results changed (SHA-256 $got, recorded $want for results version $version):"
  echo "raise resultsversion in tools/census/version.h.in and record the new digest there"
  exit 1
fi
echo "results version $version: golden results as recorded"
