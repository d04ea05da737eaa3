// Adjacency lists from the level sequence: parent first, then the children in
// preorder, so that adj[v][0] is always the parent edge of v.
#include "app/state/state.h"

void State::buildadj() {
  tmpcts[0] = 0;
  if (node < 1) return;
  for (int v = 0; v < node; ++v) cnt[v] = 0;
  if (node < 2) return;
  for (int i = 1; i < node; ++i) {
    const int d = layout[i];
    tmpcts[d] = i;
    const int p = tmpcts[d - 1];
    adj[i][cnt[i]++] = p;
    adj[p][cnt[p]++] = i;
  }
}
