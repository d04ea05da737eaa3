// Free trees as canonical level sequences, one per tree, rooted at a centre,
// visited in decreasing lexicographic order from the centred path to the star.
#include <cassert>

#include "tree/enumerator.h"

// Beyer-Hedetniemi successor at p: the block from p's parent up to p - 1 is
// repeated periodically to the end.  The copy must run forward byte by byte,
// because source and destination overlap.
void Enumerator::successor(int p) {
  int q = p - 1;
  while (layout[q] != layout[p] - 1) --q;
  const int shift = p - q;
  for (int i = p; i < node; ++i) layout[i] = layout[i - shift];
}

// Where the root's second child stands, and the height of the first
// principal subtree: the first rising run from node 1 ends on its tallest
// path, since a canonical sequence lists the tallest subtree first.
static int secondchild(const int8_t* layout, int node) {
  int m = 2;
  if (node > 2 && layout[2] >= 2) {
    m = 3;
    while (m < node && layout[m] > 1) ++m;
  }
  return m;
}

static int firstheight(const int8_t* layout, int node) {
  int h1 = layout[1];
  if (node > 2 && layout[2] > layout[1]) {
    int k = 2;
    while (k + 1 < node && layout[k] < layout[k + 1]) ++k;
    h1 = layout[k];
  }
  return h1;
}

// checkcentre with the root's second child at m and the first principal
// subtree h1 high.
static int centrefrom(const int8_t* layout, int node, int m, int h1) {
  int h2 = 0;
  if (m < node) {
    int j = m;
    while (j + 1 < node && layout[j] < layout[j + 1]) ++j;
    h2 = layout[j];
  }
  if (h2 < h1 - 1) return m;
  if (h2 != h1 - 1) return 0;
  // Two centres: the root's side must be the larger, or, for equal halves,
  // the first principal subtree must not be the lexicographically larger one.
  if (2 * m > node + 2) return m;
  if (2 * m < node + 2) return 0;
  if (m == 2) return 0;
  for (int k = 2; k < m; ++k) {
    const int a = layout[k] - 1;
    const int b = layout[m + k - 2];
    if (a != b) return b < a ? m : 0;
  }
  return 0;
}

// 0 when the canonical sequence is the representative of its free tree,
// else the position of the root's second child.
int checkcentre(const int8_t* layout, int node) {
  return centrefrom(layout, node, secondchild(layout, node), firstheight(layout, node));
}

int Enumerator::checkcentre() { return ::checkcentre(layout, node); }

// Smallest tail after the first principal subtree has been replaced: a path
// hanging from the root, as tall as the tallest subtree below node 1.
static int jumpheight(const int8_t* layout, int m) {
  int M = 2;
  for (int i = 2; i <= m - 2; ++i)
    if (layout[i] > M) M = layout[i];
  return M;
}

static void hangpath(int8_t* layout, int node, int M) {
  layout[node - M] = 1;
  for (int k = 1; k < M; ++k) layout[node - M + k] = static_cast<int8_t>(k + 1);
}

// Last position that is not a child of the root; 0 for the star.
static int changepoint(const int8_t* layout, int node) {
  int p = node - 1;
  if (p <= 0) return 0;
  while (layout[p] == 1)
    if (--p == 0) return 0;
  return p;
}

int Enumerator::advancetree() {
  const int p = changepoint(layout, node);
  if (p == 0) return 0;
  successor(p);
  const int m = checkcentre();
  if (m == 0) return 1;
  const int f = layout[m - 1];
  successor(m - 1);
  if (f <= 2) return 1;
  hangpath(layout, node, jumpheight(layout, m));
  return 1;
}

void Enumerator::findhl() {
  int i = 2;
  while (i < node && layout[i] != 1) ++i;
  hl = i;
  headheight = firstheight(layout, node);
}

// advancetree confined to the tail: fails as soon as the next representative
// would need a change at or before hl.  The successor step changes nothing
// before the change point p, which lies beyond hl, so the root's second
// child stays at hl and the first principal subtree keeps the height findhl
// found; a sequence that is no representative would need the change at
// hl - 1, inside the head.
int Enumerator::advancetail() {
  const int p = changepoint(layout, node);
  if (p == 0 || p < hl) return 0;
  successor(p);
  assert(secondchild(layout, node) == hl && firstheight(layout, node) == headheight);
  return centrefrom(layout, node, hl, headheight) == 0;
}

// Rebuilds the lexicographically smallest tail that keeps the head's tree a
// representative, which is the last tree of the head.
void Enumerator::settail() {
  int k = 0;
  while (k + 1 < node && layout[k] < layout[k + 1]) ++k;
  const int t = layout[k];
  if (2 * hl > node + 2) {
    int i = hl;
    for (int d = 0; d < t && i < node; ++d) layout[i++] = static_cast<int8_t>(d + 1);
    for (; i < node; ++i) layout[i] = 1;
  } else if (2 * hl == node + 2) {
    if (hl >= 3)
      for (int e = 2; e < hl; ++e) layout[hl + e - 2] = static_cast<int8_t>(layout[e] - 1);
  } else {
    int i = hl;
    if (t >= 2)
      for (int d = 0; d <= t - 2 && i < node; ++d) layout[i++] = static_cast<int8_t>(d + 1);
    for (; i < node; ++i) layout[i] = 1;
  }
}
