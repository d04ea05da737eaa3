// Constraint-propagation labelling: a randomised, budgeted search gives the
// inner nodes distinct labels, and the leaves are then labelled in one go by
// propagate().  Leaves are never branched on.
#include <cstdint>

#include "app/state/state.h"

int State::propsolve(int tries) {
  for (int t = 0; t < tries; ++t) {
    tricount = 0;
    for (int i = 0; i < node; ++i) {
      label[i] = -1;
      labelused[i] = 0;
      sideused[i] = 0;
    }
    label[0] = 0;
    labelused[0] = 1;
    // The masks propsearch would gather: label 0 used, no edge label.
    if (propstep(1, nodem1 > 0 ? 1 : 0, 0)) return 1;
  }
  return 0;
}

int State::propsearch(int a) {
  // The used labels and edge labels below nodem1 as masks, kept beside the
  // arrays, which stay exact for the stages that read them after a failure.
  uint64_t lused = 0, sused = 0;
  for (int i = 0; i < nodem1 && i < cap; ++i) {
    if (labelused[i] == 1) lused |= uint64_t{1} << i;
    if (sideused[i] == 1) sused |= uint64_t{1} << i;
  }
  return propstep(a, lused, sused);
}

int State::propstep(int a, uint64_t lused, uint64_t sused) {
  int c;
  if (a == node) {
    c = tricount;
  } else {
    ++tricount;
    while (a < node && cnt[a] == 1)
      if (++a < node) ++tricount;
    if (a < node) {
      const int r = nextrand();
      const int q = nodem1;
      if (q <= 0) return 0;
      // The scan starts after r mod node and wraps at nodem1: the labels
      // e with neither the label nor the edge label (pl + e) mod q in use,
      // taken from the first candidate on, cyclically.
      int f = r % node + 1;
      if (f >= q) f = 0;
      const int pl = label[adj[a][0]];
      const uint64_t all = (uint64_t{1} << q) - 1;
      const uint64_t reach = ~((sused >> pl) | (sused << (q - pl))) & all;
      uint64_t m = reach & ~lused & all;
      m = f == 0 ? m : (m >> f) | (m << (64 - f));
      for (; m; m &= m - 1) {
        const int e = (__builtin_ctzll(m) + f) & 63;
        int s = pl + e;
        if (s >= q) s -= q;
        label[a] = static_cast<int8_t>(e);
        labelused[e] = 1;
        sideused[s] = 1;
        if (propstep(a + 1, lused | uint64_t{1} << e, sused | uint64_t{1} << s)) return 1;
        if (tricount > DFSThreshold) return 0;
        label[a] = -1;
        labelused[e] = 0;
        sideused[s] = 0;
      }
      return 0;
    }
    c = tricount;
  }
  // Leaving tricount above the budget makes a failed leaf phase end the
  // whole attempt instead of backtracking into the inner nodes.
  workpoint += c;
  tricount = DFSThreshold + c;
  const uint64_t all = (uint64_t{1} << nodem1) - 1;
  return propagate(~lused & all, ~sused & all);
}
