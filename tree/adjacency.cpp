// Adjacency lists from the level sequence: parent first, then the children in
// preorder, so that adj[v][0] is always the parent edge of v.
#include <cassert>
#include <cstring>

#include "app/state/state.h"

void State::buildadj() {
  tmpcts[0] = 0;
  if (node < 1) return;
  for (int v = 0; v < node; ++v) cnt[v] = 0;
  adjforn = 0;
  if (node < 2) return;
  for (int i = 1; i < node; ++i) {
    const int d = layout[i];
    tmpcts[d] = i;
    const int p = tmpcts[d - 1];
    assert(cnt[i] < cap && cnt[p] < cap);
    adj[i][cnt[i]++] = p;
    adj[p][cnt[p]++] = i;
  }
  std::memcpy(adjfor, layout, static_cast<size_t>(node));
  adjforn = node + 1;
}

bool State::builtfor(const int8_t* key, int keyn) const {
  return keyn == node + 1 && std::memcmp(key, layout, static_cast<size_t>(node)) == 0;
}
