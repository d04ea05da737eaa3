# Shell helpers the benchmarks share; sourced, not run.

# The first tree of a census of n nodes, in character form: the path rooted
# at its centre.
centredpath() {
  local n=$1 s="" d
  for ((d = 0; d <= n / 2; d++)); do s+=$(chr "$d"); done
  for ((d = 1; d <= (n - 1) / 2; d++)); do s+=$(chr "$d"); done
  printf '%s' "$s"
}
# The character of value v: code 48 + v.
chr() { printf "\\$(printf %03o $((48 + $1)))"; }
