// Reuse of the last saved labelling.  Consecutive trees of the enumeration
// often differ in their last node only, and then the labelling saved for the
// tree before fits every edge of this one but the last.
#include <cstdint>
#include <cstring>

#include "label/state.h"

// With every label in 0..q and q < foldedq the edge labels come from the
// plain sums, reduced modulo q once in a mask, and the check at the end
// needs no second walk: the last edge takes the first edge label missing
// among the others, so the edge labels are all different exactly when the
// others are and cover all but that one.  Returns -1, touching nothing,
// when some label lies outside 0..q; until that is known the shift counts
// are taken modulo 64, as in checklabel.
static int reusefolded(State& s) {
  const int q = s.nodem1;
  const int8_t* olabel = s.olabel;
  unsigned over = static_cast<unsigned>(olabel[0]) > static_cast<unsigned>(q);
  uint64_t labels = uint64_t{1} << (olabel[0] & 63);
  uint64_t sums = 0;
  for (int i = 1; i < q; ++i) {
    const int a = olabel[i];
    over |= static_cast<unsigned>(a) > static_cast<unsigned>(q);
    labels |= uint64_t{1} << (a & 63);
    sums |= uint64_t{1} << ((a + olabel[s.adj[i][0]]) & 63);
  }
  if (over) return -1;
  const uint64_t edges = foldresidues(sums, q);
  for (int i = 0; i < q; ++i) {
    s.label[i] = olabel[i];
    s.sideused[i] = static_cast<int>((edges >> i) & 1u);
  }
  const int e = __builtin_ctzll(~edges);
  int x = e - s.label[s.adj[q][0]];
  if (x < 0) x += q;
  s.label[q] = static_cast<int8_t>(x);
  const uint64_t all = ~uint64_t{0} >> (64 - q);
  return static_cast<int>((edges | uint64_t{1} << e) == all && foldresidues(labels | uint64_t{1} << x, q) == all);
}

// Whether a and b agree at positions 1 to node - 2 (position 0 holds -1 in
// olayout when nothing is saved).  Consecutive trees mostly differ near the
// end, so the eight positions up to node - 2 are compared first, then the
// blocks from position 1 on, the last of which may overlap the first one
// compared.
static bool samebeforelast(const int8_t* a, const int8_t* b, int node) {
  const int end = node - 1;
  if (end <= 9) {
    for (int i = end - 1; i >= 1; --i)
      if (a[i] != b[i]) return false;
    return true;
  }
  auto same = [&](int i) { return std::memcmp(a + i, b + i, 8) == 0; };
  if (!same(end - 8)) return false;
  for (int i = 1; i < end - 8; i += 8)
    if (!same(i)) return false;
  return true;
}

// The saved tree must agree with this one up to the last node; the last
// label is recomputed.
int State::reuse() {
  if (!samebeforelast(olayout, layout, node)) return 0;
  const int q = nodem1;
  if (q >= 1 && q < foldedq) {
    const int verdict = reusefolded(*this);
    if (verdict >= 0) return verdict;
  }
  for (int i = 0; i < q; ++i) {
    label[i] = olabel[i];
    sideused[i] = 0;
  }
  for (int i = 1; i < q; ++i) sideused[(label[i] + label[adj[i][0]]) % q] = 1;
  labellast();
  return checklabel();
}
