#!/usr/bin/env bash
# Rebuilds the seed corpus in tests/fuzz/corpus/ from the golden units and
# from checkpoints and results of real runs.
#   tests/fuzz/makeseeds.sh [BINDIR]    (default build/bin)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../../build/bin}" && pwd)
golden=$here/../golden
out=$here/corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rm -rf "$out"
mkdir -p "$out"/{workunit,checkpoint,result,readinput}

# The centred path of n nodes in character form.
path() {
  local n=$1 s="" d
  for ((d = 0; d <= n / 2; ++d)); do s+=$(printf "\\x$(printf %x $((48 + d)))"); done
  for ((d = 1; d <= (n - 1) / 2; ++d)); do s+=$(printf "\\x$(printf %x $((48 + d)))"); done
  echo "$s"
}

for g in "$golden"/*/; do
  name=$(basename "$g")
  cp "$g/data.txt" "$out/workunit/$name"
  cp "$g/result.txt" "$out/result/$name"
  cp "$g/data.txt" "$out/readinput/$name"
done

# Plain units: the smallest trees, the star, a late start, both ends of the
# node range, a negative head count, and a unit whose heads exceed a batch.
plain() { printf '%s\n%s\n%s\n%s\n' "$2" "$3" "$4" "$5" > "$out/workunit/$1"; }
plain n3 3 5 1 011
plain n4 4 5 1 0121
plain n7 7 100 3 "$(path 7)"
plain n9_star 9 10 1 011111111
plain n12 12 1000 4294967295 "$(path 12)"
plain n16 16 100000 1 "$(path 16)"
plain n22_batch 22 2 5 0123452212341111111111
plain n22_endhead 22 2 5 0123452123444233322121
plain n39 39 1 7 "$(path 39)"
plain n39_late 39 3 9 012121211111111111111111111111111111111
plain n10_negative 10 -2 1 "$(path 10)"
cp "$out/workunit"/n{3,9_star,22_batch,39_late} "$out/readinput/"
# Units that end inside a head: within one head, and over a batch end.
printf '10\n3\n1\n0123312331\n0123231231\n' > "$out/workunit/n10_end"
printf '22\n2\n5\n0123452123444233322121\n0123451234431233233231\n' > "$out/workunit/n22_end"
cp "$out/workunit"/n{10,22}_end "$out/readinput/"

# Refused inputs at the limits of each field.
edge() { printf -- "$2" > "$out/workunit/edge_$1"; }
edge empty ''
edge node40 '40\n1\n1\n0123456789:;<=>?@ABCD123456789:;<=>?@ABC\n'
edge node_min '-2147483649\n'
edge seed_wide '3\n1\n4294967296\n011\n'
edge heads_wide '3\n9223372036854775808\n1\n011\n'
edge overlong '3\n1\n1\n0111111111111111111111111111111111111111111111111111111111111111111\n'
edge one_child '3\n1\n1\n012\n'
edge not_canonical '5\n1\n1\n01121\n'
edge off_centre '5\n1\n1\n01231\n'
edge end_before_start '7\n5\n1\n0122122\n0123122\n'
edge end_line_short '-7\n5\n3\n0\n0\n0\n1\n0122122\n///////\n0000000\n0\nend 01111\n'
edge unlabelled '-3\n1\n0\n0\n0\n0\n1\n011\n///\n0/0\n0\n'

# Checkpoints: killed right after the K-th progress report, which follows a
# checkpoint at a head boundary or, in the 22-node unit, after a batch.
ckpt() {  # name unit K
  local d=$tmp/$1
  mkdir -p "$d"
  cp "$2" "$d/data.txt"
  { (cd "$d" && TCR_CKPT=always TCR_KILL=$3 "$bin/treecensus-testrt" > /dev/null 2>&1) || true; } 2> /dev/null
  [ -s "$d/ckpt.txt" ] || { echo "no checkpoint for $1"; exit 1; }
  cp "$d/ckpt.txt" "$out/checkpoint/$1"
  # The same state as a continuation work unit, and the pair for readinput.
  # Lines 2 to 11 (12 with an end): the checksum line belongs to the
  # checkpoint alone.
  { echo "-$(head -1 "$d/ckpt.txt")"; sed -n '2,$p' "$d/ckpt.txt" | head -n -1; } > "$out/workunit/cont_$1"
  { cat "$2"; printf '\0'; cat "$d/ckpt.txt"; } > "$out/readinput/resume_$1"
}
printf '30\n3\n7\n0123456789:;<96123456789:;6755\n' > "$tmp/n30"
ckpt n10_k3 "$golden/census_n10_s1/data.txt" 3
ckpt n14_cont "$golden/continuation_n14/data.txt" 2
ckpt n16_k40 "$out/workunit/n16" 40
ckpt n22_batch "$out/workunit/n22_batch" 1
ckpt n22_head "$out/workunit/n22_batch" 2
ckpt n30_k1 "$tmp/n30" 1
ckpt n39_k1 "$out/workunit/n39_late" 1
ckpt n22_end "$out/workunit/n22_end" 2
cp "$out/workunit/cont_n14_cont" "$out/readinput/"
# A checkpoint with one flipped bit, which its checksum refuses, and the
# continuation written on the last tree of a head: read back, that head is
# done.
sed '3s/^./9/' "$out/checkpoint/n16_k40" > "$out/checkpoint/n16_k40_damaged"
{ cat "$out/workunit/n16"; printf '\0'; cat "$out/checkpoint/n16_k40_damaged"; } > "$out/readinput/resume_n16_damaged"
{ printf -- '-22\n2\n20000\n0\n0\n0\n5\n0123452123411111111111\n'
  printf '//////////////////////\n0000000000000000000000\n500000000001\n'; } > "$out/workunit/cont_n22_endhead"
cp "$out/workunit/cont_n22_endhead" "$out/readinput/"

# Results: finished units, one with hard-tree lines, and a continuation
# form followed by hard trees.
for u in n16 n22_batch n39_late n22_end; do
  d=$tmp/res_$u
  mkdir -p "$d"
  cp "$out/workunit/$u" "$d/data.txt"
  (cd "$d" && "$bin/treecensus-testrt" > /dev/null)
  cp "$d/result.txt" "$out/result/$u"
done
{ cat "$out/workunit/cont_n10_k3"; printf '0123451234\n0111111111\n'; } > "$out/result/cont_n10_hard"
cp "$out/workunit/cont_n30_k1" "$out/result/cont_n30"
echo "seeds: $(ls "$out"/workunit | wc -l) work units, $(ls "$out"/checkpoint | wc -l) checkpoints, $(ls "$out"/result | wc -l) results, $(ls "$out"/readinput | wc -l) start directories"
