// Adjacency lists from the level sequence: parent first, then the children in
// preorder, so that adj[v][0] is always the parent edge of v.
//
// Consecutive trees of the enumeration mostly differ in their last two or
// three positions only, so the lists are brought up to date from the last build instead
// of being made anew: the vertices from the first changed position on come
// off the ends of their parents' rows and are appended again.  Every entry
// the lists and degrees then hold is the one a build from
// nothing would write over the same earlier state, because such a build
// writes the unchanged vertices' entries with the values they already have.
#include <cassert>
#include <cstdint>

#include "tree/enumerator.h"

// Vertices f and up, last first, come off the lists built for adjfor: each
// is then the last entry of its parent's row.
static void unbuild(Enumerator& s, int f) {
  for (int i = s.node - 1; i >= f; --i) --s.cnt[s.adj[i][0]];
}

void Enumerator::buildadj() {
  if (node < 1) return;
  if (node < 2) {
    cnt[0] = 0;
    adjforn = 0;
    return;
  }
  int same = 0;  // leading positions the lists were already built for
  if (adjforn == node + 1) {
    same = firstdiff(adjfor, layout, node);
    if (same == node) return;
    if (same > 1) unbuild(*this, same);
  }
  // The root's row holds no parent; it is cleared only when built anew.
  const int f = same > 1 ? same : 1;
  if (f == 1) cnt[0] = 0;
  // Each vertex's parent is found by climbing from the vertex before it,
  // which never reaches above the root for a level sequence.  Every vertex
  // is met before its children, so its row is empty when it is reached.
  int prev = f - 1;
  int pd = f == 1 ? 0 : layout[f - 1];
  for (int i = f; i < node; ++i) {
    const int d = layout[i];
    assert(d >= 1 && d <= pd + 1);
    int p = prev;
    for (int e = pd; e >= d; --e) p = adj[p][0];
    adjfor[i] = static_cast<int8_t>(d);
    adj[i][0] = p;
    cnt[i] = 1;
    assert(cnt[p] < cap);
    adj[p][cnt[p]++] = i;
    prev = i;
    pd = d;
  }
  adjfor[0] = layout[0];
  adjforn = node + 1;
}
