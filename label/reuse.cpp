// Reuse of the last saved labelling.  Consecutive trees of the enumeration
// often differ in their last node only, and then the labelling saved for the
// tree before fits every edge of this one but the last.
#include "app/state/state.h"

// The saved tree must agree with this one up to the last node; the last
// label is recomputed.
int State::reuse() {
  for (int i = node - 2; i >= 1; --i)
    if (olayout[i] != layout[i]) return 0;
  const int q = nodem1;
  for (int i = 0; i < q; ++i) {
    label[i] = olabel[i];
    sideused[i] = 0;
  }
  for (int i = 1; i < q; ++i) sideused[(label[i] + label[adj[i][0]]) % q] = 1;
  labellast();
  return checklabel();
}
