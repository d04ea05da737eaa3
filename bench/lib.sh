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

# The sampled units' starting trees, three per size: random recursive trees
# (bench/randomtrees.py with the node count as seed) rooted at their centre
# in the census's form.
starts() {
  case $1 in
    28) echo 0123444333234423123433234221 0123453221234323123432123411 0123432342342312342322123122 ;;
    32) echo 01234542344342343222212345342312 01234444321234212342123212222121 01234534534333221234341234323121 ;;
    36) echo 012345423432341234443234342332123212 012345645554543443123455332332123452 012345423432342332312343432332322111 ;;
    39) echo 012345453452332323212344123323323212221 012345654422123453234234234123432331211 012345532345312342332332323212323232122 ;;
    *) echo "no samples of $1 nodes" >&2; return 1 ;;
  esac
}

# The distance, modulo a page, from the search's stack to the state at the
# search's first entry, read with gdb off a run of PROG in DIR (which holds
# the unit); "-" without gdb or the build's symbols.  gdb starts the
# program by its full path and with the environment given (ENV: NAME=VALUE
# ...), so the stack's start is that of no ordinary run, but one number
# for several programs or placements still means one layout of the data.
searchstack() {
  local dir=$1 prog=$2 d
  shift 2
  command -v gdb >/dev/null || { echo -; return; }
  d=$(cd "$dir" && env -i "$@" gdb -q -batch -ex 'set startup-with-shell off' \
    -ex 'unset environment LINES' -ex 'unset environment COLUMNS' -ex 'break State::dfsassign' -ex run \
    -ex 'printf "@%d\n", ((long)$sp - (long)&S) & 4095' -ex kill "$prog" 2>/dev/null | sed -n 's/^@//p')
  echo "${d:--}"
}
