// Caterpillars whose spine runs through the root are labelled by a fixed
// construction, with no search and no random draw.
#include "app/state/state.h"

// The rising run from s ends at the first b >= s with layout[b+1] <= layout[b];
// the zero byte at layout[node] ends a run that reaches the last node.
static int runend(const int8_t* layout, int s) {
  int b = s;
  while (layout[b + 1] > layout[b]) ++b;
  return b;
}

static int onlyleavesafter(const int8_t* layout, int node, int m) {
  for (int i = m + 1; i < node; ++i)
    if (layout[i] != 1) return 0;
  return 1;
}

int State::iscaterpillar() {
  const int a = runend(layout, 1);
  firstleaf = a;
  if (a == 1) return onlyleavesafter(layout, node, 1);
  int s = a + 1;
  for (;; ++s) {
    if (s >= node) return 0;
    if (layout[s] == 1) break;
    if (layout[s + 1] > layout[s]) return 0;
  }
  const int b = runend(layout, s);
  if (b == s) return onlyleavesafter(layout, node, s);
  for (int m = b + 1;; ++m) {
    if (m >= node) return 1;
    if (layout[m] == 1) return onlyleavesafter(layout, node, m);
    if (layout[m + 1] > layout[m]) return 0;
  }
}

static void reflect(int8_t* label, int node, int h) {
  for (int i = 0; i < node; ++i)
    if (label[i] >= 0) label[i] = static_cast<int8_t>(h - label[i]);
}

void State::labelcaterpillar() {
  for (int i = 0; i < node; ++i) label[i] = -1;
  int h = 1;
  // Up the first path: each reflection turns the labels given so far into
  // the far end of the range, so the next spine node can take 0 again.
  for (int v = firstleaf;;) {
    label[v] = 0;
    const int d = cnt[v];
    if (d > 1) {
      for (int t = 1; t < d; ++t) label[adj[v][t]] = static_cast<int8_t>(h + t - 1);
      h += d - 1;
    }
    reflect(label, node, h);
    v = adj[v][0];
    if (v == 0) break;
  }
  // Down the second subtree's path from the root.
  for (int v = 0;;) {
    label[v] = 0;
    const int d = cnt[v];
    if (d > 2) {
      for (int t = 2; t < d; ++t) label[adj[v][t]] = static_cast<int8_t>(h + t - 1);
      h += d - 1;
    } else {
      h += 1;
    }
    reflect(label, node, h);
    if (d == 1) break;
    v = adj[v][1];
  }
  for (int i = 0; i < node; ++i) label[i] = static_cast<int8_t>(label[i] - 1);
  const int a = firstleaf;
  int m = label[a];
  if (label[adj[a][0]] > m) m = label[adj[a][0]];
  for (int i = 0; i < node; ++i)
    if (label[i] >= m) label[i] = static_cast<int8_t>(m + node - 1 - label[i]);
}
