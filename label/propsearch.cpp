// Constraint-propagation labelling: a randomised, budgeted search gives the
// inner nodes distinct labels, and the leaves are then labelled in one go by
// propagate().  Leaves are never branched on.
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
    if (propsearch(1)) return 1;
  }
  return 0;
}

int State::propsearch(int a) {
  int c;
  if (a == node) {
    c = tricount;
  } else {
    ++tricount;
    while (a < node && cnt[a] == 1)
      if (++a < node) ++tricount;
    if (a < node) {
      const int r = nextrand();
      int e = r % node;
      if (nodem1 <= 0) return 0;
      const int pl = label[adj[a][0]];
      for (int round = 0; round < nodem1; ++round) {
        if (++e >= nodem1) e = 0;
        if (labelused[e] == 1) continue;
        int s = pl + e;
        if (s >= nodem1) s -= nodem1;
        if (sideused[s] == 1) continue;
        label[a] = static_cast<int8_t>(e);
        labelused[e] = 1;
        sideused[s] = 1;
        if (propsearch(a + 1)) return 1;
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
  return propagate();
}
