// Marks each node whose direct preceding sibling carries the same subtree, so
// that the depth-first search can skip labellings that only swap the two.
#include <cstring>

#include "app/state/state.h"

static void testpair(State& s, int u, int v) {
  const int size = v - u;
  if (size != 1) {
    if (v + size > s.node) return;
    for (int i = 1; i < size; ++i)
      if (s.layout[u + i] != s.layout[v + i]) return;
  }
  s.isonode[v] = u;
}

void State::findisonodes() {
  for (int v = 0; v < node; ++v) isonode[v] = node;
  for (int k = 0; k + 1 < cnt[0]; ++k) testpair(*this, adj[0][k], adj[0][k + 1]);
  for (int j = 1; j < node; ++j)
    for (int k = 1; k + 1 < cnt[j]; ++k) testpair(*this, adj[j][k], adj[j][k + 1]);
  // The marks may be reused only when the lists they came from were built
  // for this layout.
  isoforn = 0;
  if (node < 1 || !builtfor(adjfor, adjforn)) return;
  std::memcpy(isofor, layout, static_cast<size_t>(node));
  isoforn = node + 1;
}
