// Marks each node whose direct preceding sibling carries the same subtree, so
// that the depth-first search can skip labellings that only swap the two.
//
// The search runs on trees that differ from the last one marked only near
// the end, and a node's mark depends on no position after v + (v - u) - 1,
// v's last compared position, where u is its preceding sibling.  With u at
// least 1 that bound lies below the first changed position f for every v up
// to (f + 1) / 2, whose marks are therefore kept.
#include <algorithm>

#include "tree/enumerator.h"

static int pairmark(const Enumerator& s, int u, int v) {
  const int size = v - u;
  if (size != 1) {
    if (v + size > s.node) return s.node;
    for (int i = 1; i < size; ++i)
      if (s.layout[u + i] != s.layout[v + i]) return s.node;
  }
  return u;
}

static void testpair(Enumerator& s, int u, int v) {
  if (pairmark(s, u, v) == u) s.isonode[v] = u;
}

// From the rows alone, for lists that may not describe layout.
static void markfromrows(Enumerator& s) {
  for (int v = 0; v < s.node; ++v) s.isonode[v] = s.node;
  for (int k = 0; k + 1 < s.cnt[0]; ++k) testpair(s, s.adj[0][k], s.adj[0][k + 1]);
  for (int j = 1; j < s.node; ++j)
    for (int k = 1; k + 1 < s.cnt[j]; ++k) testpair(s, s.adj[j][k], s.adj[j][k + 1]);
}

// Nodes from..node-1 of a level sequence whose lists are built: a node that
// is not its parent's first child has as preceding sibling the ancestor at
// its own depth of the node before it, reached through the parent entries.
// A node before f whose compared positions all lie before f keeps its mark.
static void markfrom(Enumerator& s, int from, int f) {
  int pd = from == 1 ? 0 : s.layout[from - 1];
  for (int v = from; v < s.node; ++v) {
    const int d = s.layout[v];
    s.isofor[v] = static_cast<int8_t>(d);
    int m = s.node;
    if (d <= pd) {
      int u = v - 1;
      for (int e = pd; e > d; --e) u = s.adj[u][0];
      if (2 * v - u <= f) {
        pd = d;
        continue;
      }
      m = pairmark(s, u, v);
    }
    s.isonode[v] = m;
    pd = d;
  }
}

void Enumerator::findisonodes() {
  // The marks may be reused only when the lists they came from were built
  // for this layout.
  if (node < 1 || !builtfor(adjfor, adjforn)) {
    markfromrows(*this);
    isoforn = 0;
    return;
  }
  int same = 0;
  int from = 1;
  if (isoforn == node + 1) {
    same = firstdiff(isofor, layout, node);
    if (same == node) return;
    // Nodes up to (same + 1) / 2 that lie before the change keep their marks.
    from = std::max(1, std::min(same, (same + 1) / 2 + 1));
  }
  isonode[0] = node;
  markfrom(*this, from, same);
  isofor[0] = layout[0];
  isoforn = node + 1;
}
