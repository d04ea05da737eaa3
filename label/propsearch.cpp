// Constraint-propagation labelling: a randomised, budgeted search gives the
// inner nodes distinct labels, and the leaves are then labelled in one go by
// propagate().  Leaves are never branched on.  This file holds the entry
// points, which take the form of label/leafprop.h that label/isa.h chose,
// that header's baseline form, and the per-tree part of the table.
#include <cassert>
#include <cstdint>

#include "label/isa.h"
#include "label/leafprop.h"
#include "label/state.h"

int State::propsolve(int tries) {
  // Which nodes are leaves and how they group stays the same for every
  // attempt on this tree.
  if (tries > 0) prop.buildleaves(adj, cnt, node);
#ifdef TREECENSUS_CHECK
  // The skip table against the walk over the leaves it replaces.
  for (int a = 1; a < node && tries > 0; ++a) {
    int b = a, t = 1;
    while (b < node && cnt[b] == 1)
      if (++b < node) ++t;
    assert(prop.skipto[a] == b && prop.skiptries[a] == t);
  }
#endif
  for (int t = 0; t < tries; ++t) {
    tricount = 0;
    for (int i = 0; i < node; ++i) label[i] = -1;
    // Labels and edge labels stop below node: what clear8 clears past it
    // is never read.
    clear8(labelused, node);
    clear8(sideused, node);
    label[0] = 0;
    labelused[0] = 1;
    // The used labels and edge labels as masks: label 0, no edge label.
    if (propstep(1, nodem1 > 0 ? 1 : 0, 0)) return 1;
  }
  return 0;
}

int State::propstep(int a, uint64_t lused, uint64_t sused) {
  if (searchisa == Isa::avx2) return propstepavx2(*this, a, lused, sused);
  if (searchisa == Isa::bmi2) return propstepbmi2(*this, a, lused, sused);
  return propstep<Isa::baseline>(a, lused, sused);
}

int State::propagate(uint64_t freelabels, uint64_t fe) {
  if (searchisa == Isa::avx2) return propagateavx2(*this, freelabels, fe);
  if (searchisa == Isa::bmi2) return propagatebmi2(*this, freelabels, fe);
  return propagate<Isa::baseline>(freelabels, fe);
}

int State::propagate() {
  uint64_t freelabels = 0;
  uint64_t fe = 0;
  for (int l = 0; l < nodem1; ++l) {
    freelabels |= static_cast<uint64_t>(labelused[l] == 0) << l;
    fe |= static_cast<uint64_t>(sideused[l] == 0) << l;
  }
  prop.buildleaves(adj, cnt, node);
  return propagate(freelabels, fe);
}

// The waiting leaves are the leaves below node q other than the root (the
// last node is labelled from the others): a parent's leaves become one
// group, the groups ordered by their first leaf.
void Propagation::buildleaves(const int (*adj)[limits::cap], const int* cnt, int n) {
  const int q = n - 1;
  int slot[limits::cap];  // per node: its group as a parent, or -1
  for (int v = 0; v < n; ++v) slot[v] = -1;
  int size[limits::cap];
  groups = 0;
  entries = 0;
  for (int i = 1; i < q; ++i) {
    if (cnt[i] != 1) continue;
    const int p = adj[i][0];
    if (slot[p] < 0) {
      slot[p] = groups;
      parent[groups] = p;
      size[groups++] = 0;
    }
    ++size[slot[p]];
    ++entries;
  }
  first[0] = 0;
  for (int g = 0; g < groups; ++g) first[g + 1] = first[g] + size[g];
  int at[limits::cap];
  for (int g = 0; g < groups; ++g) at[g] = first[g];
  for (int i = 1; i < q; ++i) {
    if (cnt[i] != 1) continue;
    const int g = slot[adj[i][0]];
    group[at[g]] = g;
    leaf[at[g]++] = i;
  }
  // From a leaf the search goes on after the run of leaves it starts; it
  // counts a try for the node it enters and one for each node it passes on
  // to, the end of the tree not counted.
  for (int x = 0; x < 2 * q; ++x) modq[x] = static_cast<uint8_t>(x < q ? x : x - q);
  skipto[n] = n;
  skiptries[n] = 0;
  for (int a = n - 1; a >= 1; --a) {
    if (cnt[a] != 1) {
      skipto[a] = a;
      skiptries[a] = 1;
    } else {
      skipto[a] = skipto[a + 1];
      skiptries[a] = 1 + (skipto[a] - a) - (skipto[a] == n);
    }
  }
}

#ifdef TREECENSUS_CHECK
// Every counter and bitset recomputed from the rows: the row and column
// bitsets agree, each group's count is the number of its labels (0 once its
// leaves have theirs), each label's and edge label's count is that of the
// waiting leaves with the pair (or -1 when given or produced), each edge
// label's set holds exactly the groups producing it, and the unreachable
// count is that of the free edge labels with no pair left.
void Propagation::check(uint64_t freelabels, int q) const {
  for (int g = 0; g < groups; ++g) {
    for (uint64_t m = freelabels; m; m &= m - 1) {
      const int l = lowest(m);
      assert(((row[g] >> l) & 1u) == ((col[l] >> g) & 1u));
    }
    assert(wait[g] >= 0 && wait[g] <= first[g + 1] - first[g]);
    assert(nvalid[g] == ones(row[g]));
    if (wait[g] == 0) assert(row[g] == 0);
    for (int l = 0; l < 48 && wait[g] > 0; ++l) assert(rowgap[g][l] == (((row[g] >> l) & 1u) ? 0 : 0xff));
  }
  for (uint64_t m = freelabels; m; m &= m - 1) {
    const int l = lowest(m);
    int want = 0;
    for (uint64_t c = col[l]; c; c &= c - 1) want += wait[lowest(c)];
    if (lvalid[l] >= 0) assert(lvalid[l] == want);
    if (lvalid[l] == -1) assert(col[l] == 0);
  }
  int unr = 0;
  for (uint64_t m = freeedges; m; m &= m - 1) {
    const int e = lowest(m);
    assert(svalid[e + q] == svalid[e]);
    if (svalid[e] == -1) continue;
    uint64_t want = 0;
    int leaves = 0;
    for (int g = 0; g < groups; ++g) {
      int l = e - pl[g];
      if (l < 0) l += q;
      if ((row[g] >> l) & 1u) {
        want |= bit(g);
        leaves += wait[g];
      }
    }
    assert(side[e] == want);
    assert(svalid[e] == leaves);
    if (svalid[e] == 0) ++unr;
  }
  assert(unr == unreachable);
  (void)unr;
}
#endif
