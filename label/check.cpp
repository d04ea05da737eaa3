// A labelling is harmonious when the edge labels (end labels summed modulo
// the number of edges) are all different and the vertex labels cover every
// residue.
#include <cstdint>

#include "label/state.h"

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

// The definition itself, for labels outside 0..nodem1, which the
// reductions below do not cover.
static int checkbycount(const State& s) {
  const int q = s.nodem1;
  int seen[cap];
  for (int i = 0; i < s.node; ++i) seen[i] = 0;
  for (int v = 1; v < s.node; ++v) {
    const int e = (s.label[v] + s.label[s.adj[v][0]]) % q;
    if (seen[e]) return 0;
    seen[e] = 1;
  }
  for (int i = 0; i < s.node; ++i) seen[i] = 0;
  for (int v = 0; v < s.node; ++v) ++seen[s.label[v] % q];
  for (int r = 0; r < q; ++r)
    if (seen[r] == 0) return 0;
  return 1;
}

// With q edges the edge labels are all different exactly when they cover
// 0..q-1, so both conditions are coverings of q bits, tested once at the
// end.  No division and no branch per vertex: the sums fall no better than
// at random on either side of q, and each mispredicted branch would cost
// more than the arithmetic.  For q < foldedq the labels and the plain sums
// are collected and reduced modulo q once, in the masks; above it the
// residues are summed.  Either way one walk does all: a parent comes before
// its children in the lists.  Until the range is known the shift counts are
// taken modulo 64, which is what the shift does anyway, so that no label
// makes them undefined.
static int checkfolded(const State& s) {
  const int q = s.nodem1;
  const int8_t* label = s.label;
  unsigned over = static_cast<unsigned>(label[0]) > static_cast<unsigned>(q);
  uint64_t labels = uint64_t{1} << (label[0] & 63);
  uint64_t sums = 0;
  for (int v = 1; v < s.node; ++v) {
    const int a = label[v];
    over |= static_cast<unsigned>(a) > static_cast<unsigned>(q);
    labels |= uint64_t{1} << (a & 63);
    sums |= uint64_t{1} << ((a + label[s.adj[v][0]]) & 63);
  }
  if (over) return checkbycount(s);
  const uint64_t all = ~uint64_t{0} >> (64 - q);
  return static_cast<int>(foldresidues(sums, q) == all && foldresidues(labels, q) == all);
}

static int checkresidues(const State& s) {
  const int q = s.nodem1;
  const int8_t* label = s.label;
  int r[cap];
  unsigned over = static_cast<unsigned>(label[0]) > static_cast<unsigned>(q);
  r[0] = residue(label[0], q);
  uint64_t residues = uint64_t{1} << (r[0] & 63);
  uint64_t edges = 0;
  for (int v = 1; v < s.node; ++v) {
    const int a = label[v];
    over |= static_cast<unsigned>(a) > static_cast<unsigned>(q);
    r[v] = residue(a, q);
    residues |= uint64_t{1} << (r[v] & 63);
    edges |= uint64_t{1} << (sumresidue(r[v], r[s.adj[v][0]], q) & 63);
  }
  if (over) return checkbycount(s);
  const uint64_t all = ~uint64_t{0} >> (64 - q);
  return static_cast<int>(edges == all && residues == all);
}

int State::checklabel() {
  if (nodem1 < 1) return checkbycount(*this);
  return nodem1 < foldedq ? checkfolded(*this) : checkresidues(*this);
}
