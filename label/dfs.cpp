// Budgeted exhaustive depth-first labelling in preorder.  label[d..nodem1]
// always holds the labels not yet given, so label[] stays a permutation;
// the last node's label is computed from the one missing edge label.
#include <cstring>

#include "app/state/state.h"

int State::dfssolve(int save) {
  if (ondfssolve) ondfssolve(save);
  buildadj();
  findisonodes();
  tricount = 0;
  for (int i = 0; i < node; ++i) {
    label[i] = static_cast<int8_t>(i);
    sideused[i] = 0;
  }
  if (dfsassign(1) == 1 && checklabel()) {
    if (save == 1) {
      std::memcpy(olayout, layout, node + 1);
      std::memcpy(olabel, label, node + 1);
    }
    workpoint += tricount;
    ++dfscount;
    return 1;
  }
  workpoint += tricount;
  return 0;
}

int State::dfsassign(int d) {
  if (d == nodem1) {
    labellast();
    return 1;
  }
  ++tricount;
  const int pl = label[adj[d][0]];
  const int r = nextrand();
  const int n = nodem1 - d;
  if (n <= 0) return 0;
  int i = d + r % n;
  for (int round = 0; round < n; ++round, ++i) {
    if (i >= nodem1) i = d;
    const int c = label[i];
    int e = pl + c;
    if (e >= nodem1) e -= nodem1;
    if (sideused[e]) continue;
    // An equivalent earlier sibling bounds the position, not the label: the
    // free labels are offered from position label[isonode[d]] on.
    if (i < label[isonode[d]]) continue;
    label[i] = label[d];
    label[d] = static_cast<int8_t>(c);
    sideused[e] = 1;
    if (dfsassign(d + 1)) return 1;
    if (tricount > DFSThreshold) return 0;
    label[d] = label[i];
    label[i] = static_cast<int8_t>(c);
    sideused[e] = 0;
  }
  return 0;
}
