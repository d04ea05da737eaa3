// Constraint-propagation labelling: a randomised, budgeted search gives the
// inner nodes distinct labels, and the leaves are then labelled in one go by
// propagate().  Leaves are never branched on.
#include <cassert>
#include <cstdint>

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

// The search as a loop over an explicit stack, on a local copy of the try
// count: every store to the byte array label[] could alias any member,
// which would keep them all out of registers.  A level is the choice of a
// label for an inner node a; its frame keeps the rotated candidates left
// (the current one lowest) and what turns a bit into a label.
int State::propstep(int a, uint64_t lused, uint64_t sused) {
  const int n = node;
  const int q = nodem1;
  const int budget = DFSThreshold;
  const uint64_t all = (uint64_t{1} << q) - 1;
  // ceil(2^32 / n): for r < 2^15 and n < 64, (r * rec) >> 32 is r / n
  // exactly, since rec * n = 2^32 + t with t < n, and r * t < 2^21.  Taken
  // as floor((2^32 - 1) / n) + 1, equal for every n, with a 32-bit division
  // in place of a 64-bit one on every attempt.
  const uint64_t rec = uint64_t{0xffffffffu / static_cast<uint32_t>(n)} + 1;
  int tc = tricount;
  const int* const skipto = prop.skipto;
  const int* const skiptries = prop.skiptries;
  struct Level {
    uint64_t m;  // candidates left, rotated down by f
    int a, f, pl;
  } st[cap];
  int depth = 0;
  Level cur;  // the top level, also in registers
  for (;;) {
    // Enter the level of node a.
    if (a < n) {
      tc += skiptries[a];
      a = skipto[a];
    }
    const bool leafphase = a == n;
    uint64_t m = 0;
    if (leafphase) {
      // Leaving tricount above the budget makes a failed leaf phase end the
      // whole attempt instead of backtracking into the inner nodes.
      workpoint += tc;
      tc += budget;
      tricount = tc;
      if (propagate(~lused & all, ~sused & all)) return 1;
    } else {
      const int r = nextrand();
      if (q > 0) {
        // The scan starts after r mod node and wraps at nodem1: the labels
        // e with neither the label nor the edge label (pl + e) mod q in use,
        // taken from the first candidate on, cyclically.
        int f = r - static_cast<int>((static_cast<uint64_t>(r) * rec) >> 32) * n + 1;
        if (f >= q) f = 0;
        const int pl = label[adj[a][0]];
        const uint64_t reach = ~((sused >> pl) | (sused << (q - pl))) & all;
        m = reach & ~lused & all;
        m = f == 0 ? m : (m >> f) | (m << (64 - f));
        cur = {m, a, f, pl};
        if (m) st[depth++] = cur;
      }
    }
    // Without a candidate the level returns 0 to the one below it, which
    // stops at the budget or takes its next candidate.
    if (!m) {
      for (;;) {
        if (depth == 0 || tc > budget) {
          tricount = tc;
          return 0;
        }
        Level& v = st[depth - 1];
        const int e = (__builtin_ctzll(v.m) + v.f) & 63;
        int s = v.pl + e;
        if (s >= q) s -= q;
        label[v.a] = -1;
        labelused[e] = 0;
        sideused[s] = 0;
        lused &= ~(uint64_t{1} << e);
        sused &= ~(uint64_t{1} << s);
        v.m &= v.m - 1;
        if (v.m) {
          cur = v;
          break;
        }
        --depth;
      }
    }
    // The top level takes its current candidate.
    const int e = (__builtin_ctzll(cur.m) + cur.f) & 63;
    int s = cur.pl + e;
    if (s >= q) s -= q;
    label[cur.a] = static_cast<int8_t>(e);
    labelused[e] = 1;
    sideused[s] = 1;
    lused |= uint64_t{1} << e;
    sused |= uint64_t{1} << s;
    a = cur.a + 1;
  }
}
