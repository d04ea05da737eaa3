#!/bin/bash
# Makes every figure and table of docs/ again, from scratch,
# with the programs of one build: whole censuses of 10 to 22 nodes with
# localcensus's default plan, the report over them (text, CSV, SVG), what
# they establish, and each census's census.json and summary.txt.
#
#   scripts/make-figures.sh [BUILD_DIR]     (default: build)
#
# Writes docs/census-10-22.{txt,csv,svg}, docs/established-10-22.txt,
# docs/censuses/n<N>/{census.json,summary.txt} and docs/README.md (how they
# were made), and the table between the figures markers in docs/census.md.
# JOBS sets the units run at once (default 6).  Build from a clean checkout
# first, so that every file names a commit without local changes.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
bin=$build/bin
jobs=${JOBS:-6}
first=10
last=22
for p in localcensus censusreport treecensus; do
  [ -x "$bin/$p" ] || { echo "make-figures: $bin/$p missing: build first" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The load average over one minute, as the kernel gives it.
load() { cut -d' ' -f1 /proc/loadavg; }
loadstart=$(load)
dirs=()
for n in $(seq $first $last); do
  "$bin/localcensus" "$n" --dir "n$n" --jobs "$jobs" >/dev/null
  dirs+=("n$n")
done
conditions="$jobs units at once on a machine of $(nproc) logical cores that other work may have shared (load average $loadstart before the censuses, $(load) after)"
name=census-$first-$last
"$bin/censusreport" --csv "$name.csv" --svg "$name.svg" --summary "established-$first-$last.txt" \
  --conditions "$conditions" "${dirs[@]}" >"$name.txt"

docs=$src/docs
rm -rf "$docs/censuses"
mkdir -p "$docs/censuses"
cp "$name.txt" "$name.csv" "$name.svg" "established-$first-$last.txt" "$docs/"
for d in "${dirs[@]}"; do
  mkdir -p "$docs/censuses/$d"
  cp "$d/census.json" "$d/summary.txt" "$docs/censuses/$d/"
done

# How the files were made: the report's own provenance line names the
# programs, the build, the date and the machine.
made=$(sed -n 's/^Report: //p' "$name.txt")
cat >"$docs/README.md" <<EOF
# Figures of the censuses of $first to $last nodes

Made by \`scripts/make-figures.sh\` (run it again to make them anew): every census with
\`localcensus N --jobs $jobs\` and its default plan, then \`censusreport\` over them: $conditions.
The plot prints at 85 mm, one column of a page.

Programs: $made

| file | what |
|---|---|
| \`$name.txt\` | the report's table: trees settled per stage, count and share; hard trees; CPU time (this machine's); work per tree; the provenance of each census |
| \`$name.csv\` | the same rows, each with its census's provenance |
| \`$name.svg\` | the plot: trees per stage on a log axis, CPU time and work per tree |
| \`established-$first-$last.txt\` | what the censuses establish, per node count |
| \`censuses/n<N>/\` | each census's \`census.json\` and \`summary.txt\` |

Stage counts depend on how a census is cut into units and on the seeds (both in each
\`census.json\`'s \`plan\`); CPU times depend on the machine and its load, work per tree does not.
EOF

# The census guide's table, between its markers: the rows and their notes; the
# provenance of each census is in docs/.
table="$(sed '/^Censuses:$/,$d' "$name.txt")
Made with $made"
python3 - "$src/docs/census.md" "$table" <<'EOF'
import sys
path, table = sys.argv[1], sys.argv[2]
text = open(path).read()
begin, end = "<!-- figures:begin -->\n", "<!-- figures:end -->\n"
a, b = text.index(begin) + len(begin), text.index(end)
open(path, "w").write(text[:a] + "```\n" + table + "\n```\n" + text[b:])
EOF
echo "written: docs/$name.{txt,csv,svg}, docs/established-$first-$last.txt, docs/censuses/, docs/README.md, docs/census.md's table"
