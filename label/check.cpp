// A labelling is harmonious when the edge labels (end labels summed modulo
// the number of edges) are all different and the vertex labels cover every
// residue.
#include "app/state/state.h"

// The last node of the preorder is a leaf; when every other edge has its
// label, it takes the label that gives its own edge the one edge label
// still missing, repeating a vertex label as a harmonious labelling must.
void State::labellast() {
  int e = 0;
  while (sideused[e]) ++e;
  int x = e - label[adj[nodem1][0]];
  if (x < 0) x += nodem1;
  label[nodem1] = static_cast<int8_t>(x);
}

int State::checklabel() {
  int seen[cap];
  for (int i = 0; i < node; ++i) seen[i] = 0;
  for (int v = 1; v < node; ++v) {
    const int e = (label[v] + label[adj[v][0]]) % nodem1;
    if (seen[e]) return 0;
    seen[e] = 1;
  }
  for (int i = 0; i < node; ++i) seen[i] = 0;
  for (int v = 0; v < node; ++v) ++seen[label[v] % nodem1];
  for (int r = 0; r < nodem1; ++r)
    if (seen[r] == 0) return 0;
  return 1;
}
