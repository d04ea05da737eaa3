// Caterpillars whose spine runs through the root are labelled by a fixed
// construction, with no search and no random draw.
#include "label/state.h"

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

// The construction reflects all labels given so far (x to h - x) after every
// spine node.  Rather than rewriting them each time, the labels are kept as
// raw values under one running map x -> sign * x + shift, a reflection only
// changes the map, and a label given later is stored through its inverse;
// the map is applied once at the end.  The values never leave 0..h, far
// inside a signed byte, so the result is exactly that of reflecting.
namespace {
struct Reflected {
  int raw[cap];
  int sign = 1;
  int shift = 0;
  static constexpr int unset = -1000;

  explicit Reflected(int n) {
    for (int i = 0; i < n; ++i) raw[i] = unset;
  }
  void set(int v, int x) { raw[v] = sign * (x - shift); }
  void reflect(int h) {
    sign = -sign;
    shift = h - shift;
  }
  int get(int v) const { return raw[v] == unset ? -1 : sign * raw[v] + shift; }
};
}  // namespace

void State::labelcaterpillar() {
  Reflected lab(node);
  int h = 1;
  // Up the first path: each reflection turns the labels given so far into
  // the far end of the range, so the next spine node can take 0 again.
  for (int v = firstleaf;;) {
    lab.set(v, 0);
    const int d = cnt[v];
    if (d > 1) {
      for (int t = 1; t < d; ++t) lab.set(adj[v][t], h + t - 1);
      h += d - 1;
    }
    lab.reflect(h);
    v = adj[v][0];
    if (v == 0) break;
  }
  // Down the second subtree's path from the root.
  for (int v = 0;;) {
    lab.set(v, 0);
    const int d = cnt[v];
    if (d > 2) {
      for (int t = 2; t < d; ++t) lab.set(adj[v][t], h + t - 1);
      h += d - 1;
    } else {
      h += 1;
    }
    lab.reflect(h);
    if (d == 1) break;
    v = adj[v][1];
  }
  int x[cap];
  for (int i = 0; i < node; ++i) x[i] = lab.get(i) - 1;
  const int a = firstleaf;
  int m = x[a];
  if (x[adj[a][0]] > m) m = x[adj[a][0]];
  for (int i = 0; i < node; ++i) label[i] = static_cast<int8_t>(x[i] >= m ? m + node - 1 - x[i] : x[i]);
}
