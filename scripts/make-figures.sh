#!/bin/bash
# Makes every figure and table of docs/ again, from scratch,
# with the programs of one build: whole censuses of 10 to 22 nodes with
# localcensus's default plan, the report over them (text, CSV, SVG), what
# they establish, and each census's census.json and summary.txt, each census
# with its evidence checked independently by treeverify.
#
#   scripts/make-figures.sh [BUILD_DIR]     (default: build)
#
# Writes docs/census-10-22.{txt,csv,svg}, docs/established-10-22.txt,
# docs/censuses/n<N>/{census.json,summary.txt,evidence.sha256,results.sha256}
# (and the evidence itself, evidence.zst, up to EVIDENCE_MAX nodes, default
# 18: larger ones are made again by the census's command), docs/README.md
# (how they were made), and the tables between the figures and the evidence
# markers in docs/census.md.
# JOBS sets the units run at once (default 6).  Build from a clean checkout
# first, so that every file names a commit without local changes.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
bin=$build/bin
jobs=${JOBS:-6}
first=10
last=22
evidencemax=${EVIDENCE_MAX:-18}
for p in localcensus censusreport treecensus treeevidence treeverify; do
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
  "$bin/localcensus" "$n" --dir "n$n" --jobs "$jobs" --evidence >/dev/null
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
evidencerows="| n | trees | evidence | treeverify, $jobs threads (at the census's end, on a shared machine) |
|---|---|---|---|
"
for d in "${dirs[@]}"; do
  mkdir -p "$docs/censuses/$d"
  cp "$d/census.json" "$d/summary.txt" "$d/evidence.sha256" "$d/results.sha256" "$docs/censuses/$d/"
  n=${d#n}
  # The files in the listing's order, one after the other, are one zstd
  # stream of the same lines: the same digest.
  files=$(cut -c67- "$d/evidence.sha256" | sed "s|^|$d/|")
  bytes=$(cat $files | wc -c)
  if [ "$n" -le "$evidencemax" ]; then cat $files >"$docs/censuses/$d/evidence.zst"; fi
  evidencerows+=$(python3 - "$d/census.json" "$bytes" "$n" "$evidencemax" <<'EOF'
import json, sys
c = json.load(open(sys.argv[1]))
e = c["checking"]["evidence"]
n, size, kept = int(sys.argv[3]), int(sys.argv[2]), int(sys.argv[3]) <= int(sys.argv[4])
where = "`censuses/n%d/evidence.zst`" % n if kept else "not kept: made again by the census's command"
amount = "%.1f MB" % (size / 1e6) if size >= 1e6 else "%.1f kB" % (size / 1e3)
print("| %d | %d | %s, %.2f bytes per tree; %s | %.2f s |" % (
    n, c["free_trees"], amount, size / c["free_trees"], where, e["verifier_seconds"]))
EOF
)$'\n'
done

# How the files were made: the report's own provenance line names the
# programs, the build, the date and the machine.
made=$(sed -n 's/^Report: //p' "$name.txt")
cat >"$docs/README.md" <<EOF
# Figures of the censuses of $first to $last nodes

Made by \`scripts/make-figures.sh\` (run it again to make them anew): every census with
\`localcensus N --dir nN --jobs $jobs --evidence\` and its default plan (its evidence checked by
\`treeverify\`), then \`censusreport\` over them: $conditions.
The plot prints at 85 mm, one column of a page.

Programs: $made

| file | what |
|---|---|
| \`$name.txt\` | the report's table: trees settled per stage, count and share; hard trees; CPU time (this machine's); work per tree; the provenance of each census |
| \`$name.csv\` | the same rows, each with its census's provenance |
| \`$name.svg\` | the plot: trees per stage on a log axis, CPU time and work per tree |
| \`established-$first-$last.txt\` | what the censuses establish, per node count |
| \`censuses/n<N>/\` | each census's \`census.json\` and \`summary.txt\` (which cites it: digests, the commands that make it again, references), \`results.sha256\` and \`evidence.sha256\`; up to $evidencemax nodes also \`evidence.zst\`, every tree's labelling (\`treeverify N evidence.zst\` checks it) |

How to read them: the report in [census.md](census.md#the-report), the evidence in
[census.md](census.md#evidence-and-its-independent-check).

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
python3 - "$src/docs/census.md" "$evidencerows" <<'EOF'
import sys
path, rows = sys.argv[1], sys.argv[2]
text = open(path).read()
begin, end = "<!-- evidence:begin -->\n", "<!-- evidence:end -->\n"
a, b = text.index(begin) + len(begin), text.index(end)
open(path, "w").write(text[:a] + rows + text[b:])
EOF
echo "written: docs/$name.{txt,csv,svg}, docs/established-$first-$last.txt, docs/censuses/, docs/README.md, docs/census.md's tables"
