// Completes a labelling of the inner nodes over the leaves without branching:
// a compatibility table of waiting leaves against free labels, kept exact by
// counters, from which forced pairs are committed first and otherwise the
// most constrained pair.  Any contradiction ends the call with 0.
//
// The table is kept as bitsets: matrix[k] holds the free labels (by value)
// entry k may still take, matrixcol[l] the entries that may still take label
// l, and sideset[e] the entries whose pair for edge label e is still
// possible (an entry reaches e through at most one label, so the entry
// identifies the pair).  Labels are kept by value throughout: the free
// labels in ascending order are the order of the table's columns, and
// lvalidcnt and the stack hold label values.
#include <cassert>
#include <cstdint>

#include "app/state/state.h"

namespace {
inline uint64_t bit(int i) { return uint64_t{1} << i; }
inline int lowest(uint64_t m) { return __builtin_ctzll(m); }
// Without a population-count instruction in the baseline instruction set
// the builtin becomes a library call; this is the same count inline.
inline int ones(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
}
}  // namespace

// Entry k's pair for edge label e is gone: the entry leaves the edge label's
// set.  An edge label that no pair can produce any more is counted.  An open
// pair always produces a free edge label not yet produced (producing one
// clears its set), so the pair is listed and no test is needed; the count
// is kept without a branch, since which pair is an edge label's last
// follows no pattern.
inline void State::dropcode(int e, int k) {
  assert(svalidcnt[e] > 0 && (sideset[e] & bit(k)) && (freeedges & bit(e)));
  sideset[e] &= ~bit(k);
  unreachable += --svalidcnt[e] == 0;
}

#ifdef TREECENSUS_CHECK
// Every counter and bitset recomputed from the cells: the row and column
// bitsets agree, each count is the number of its cells (or -1 when
// settled), waiting siblings have one row, each edge label's set holds
// exactly the cells producing it, and the unreachable count is that of the
// free edge labels with no pair left.
void State::checkpropagation(int nent, uint64_t freelabels) const {
  const int q = nodem1;
  for (int k = 0; k < nent; ++k) {
    for (uint64_t m = freelabels; m; m &= m - 1) {
      const int l = lowest(m);
      assert(((matrix[k] >> l) & 1u) == ((matrixcol[l] >> k) & 1u));
    }
    if (nvalidcnt[k] > 0) assert(nvalidcnt[k] == ones(matrix[k]));
    if (nvalidcnt[k] <= 0) assert(matrix[k] == 0);
    // Waiting siblings have equal rows: the most constrained pair is sought
    // in the first of them only.
    for (int k2 = 0; k2 < k; ++k2)
      if (nset[k2] == nset[k] && nvalidcnt[k2] > 0 && nvalidcnt[k] > 0) assert(matrix[k2] == matrix[k]);
  }
  for (uint64_t m = freelabels; m; m &= m - 1) {
    const int l = lowest(m);
    const uint64_t c = matrixcol[l];
    if (lvalidcnt[l] >= 0) assert(lvalidcnt[l] == ones(c));
    if (lvalidcnt[l] == -1) assert(c == 0);
  }
  int unr = 0;
  for (uint64_t m = freeedges; m; m &= m - 1) {
    const int e = lowest(m);
    if (svalidcnt[e] == -1) continue;
    uint64_t want = 0;
    for (int k = 0; k < nent; ++k) {
      int l = e - label[nset[k]];
      if (l < 0) l += q;
      if ((matrix[k] >> l) & 1u) want |= bit(k);
    }
    assert(sideset[e] == want);
    assert(svalidcnt[e] == ones(want));
    if (svalidcnt[e] == 0) ++unr;
  }
  assert(unr == unreachable);
  (void)unr;
}
#endif

int State::propagate() {
  uint64_t freelabels = 0;
  uint64_t fe = 0;
  for (int l = 0; l < nodem1; ++l) {
    freelabels |= static_cast<uint64_t>(labelused[l] == 0) << l;
    fe |= static_cast<uint64_t>(sideused[l] == 0) << l;
  }
  return propagate(freelabels, fe);
}

int State::propagate(uint64_t freelabels, uint64_t fe) {
  const int q = nodem1;
  const int n = node;
  assert(n <= maxnode && q < 64);
#ifdef TREECENSUS_CHECK
  for (int l = 0; l < q; ++l) {
    assert(((freelabels >> l) & 1u) == (labelused[l] == 0));
    assert(((fe >> l) & 1u) == (sideused[l] == 0));
  }
  assert((freelabels | fe) >> q == 0);
#endif
  clear8(fcnt, n);
  int N = 0;
  int plk[cap];  // the parent's label of each entry
  // Without branches: which nodes wait and which labels are free follow no
  // pattern a predictor could learn.  The slot after the last entry may be
  // written and is never read.
  for (int i = 0; i < q; ++i) {
    const int w = label[i] == -1;
    const int p = adj[i][0];
    nset[N] = p;
    plk[N] = label[p];
    fcnt[p] += w;
    N += w;
  }
  const int L = ones(freelabels);
  workpoint += limits::propworkperlabel * L;
  // Most calls that fail, fail on the table as first built: an entry with
  // no label, a label with no entry, or two free edge labels no pair can
  // produce.  All three show on the rows alone, before any column is made.
  // Entry k may take label l when its edge label (plk + l) mod q is free:
  // the free edge labels rotated down by the parent's label.
  const uint64_t all = bit(q) - 1;
  uint64_t rows[cap];
  uint64_t cover = 0, reached = 0;
  for (int k = 0; k < N; ++k) {
    const int pl = plk[k];
    const uint64_t row = ((fe >> pl) | (fe << (q - pl))) & freelabels & all;
    if (row == 0) return 0;
    rows[k] = row;
    cover |= row;
    reached |= ((row << pl) | (row >> (q - pl))) & all;
  }
  if (cover != freelabels) return 0;
  // The free edge labels no entry reaches are those left without a pair.
  const int unr = ones(fe & ~reached);
  if (unr > 1) return 0;

  freeedges = fe;

  clear8(lvalidcnt, q);
  clear8(matrixcol, q);
  clear8(svalidcnt, q);
  clear8(sideset, q);
  // The counts grow with the cells: cheaper than counting the bits after.
  // A run of entries of one parent shares its row, so the run enters each
  // column and edge label at once.
  for (int k = 0; k < N;) {
    const int p = nset[k];
    int k2 = k + 1;
    while (k2 < N && nset[k2] == p) ++k2;
    const int pl = plk[k];
    const uint64_t row = rows[k];
    const uint64_t g = (bit(k2) - 1) & ~(bit(k) - 1);
    const int size = k2 - k;
    int nv = 0;
    for (uint64_t m = row; m; m &= m - 1) {
      const int l = lowest(m);
      matrixcol[l] |= g;
      lvalidcnt[l] += size;
      int e = pl + l;
      if (e >= q) e -= q;
      sideset[e] |= g;
      svalidcnt[e] += size;
      ++nv;
    }
    for (; k < k2; ++k) {
      matrix[k] = row;
      nvalidcnt[k] = nv;
    }
  }
  unreachable = unr;
  // One free edge label may stay without a pair (the last node produces
  // it); more were turned away above.
  assert(unreachable <= 1);

  int committed = 0;
  int top = 0;  // pending pairs on the stack
  // The entries not yet labelled (nvalidcnt not -1), the labels not yet
  // given and the free edge labels not yet produced, for the scans.
  uint64_t open = bit(N) - 1;
  uint64_t openlabels = freelabels, openedges = fe;
  while (committed < N) {
#ifdef TREECENSUS_CHECK
    checkpropagation(N, freelabels);
    for (int kk = 0; kk < N; ++kk) assert(((open >> kk) & 1u) == (nvalidcnt[kk] != -1));
#endif
    int k = -1, l = -1;
    if (top > 0) {
      --top;
      k = queue[2 * top];
      l = queue[2 * top + 1];
    }
    if (k < 0) {
      // Forced group: a parent with exactly as many open labels as waiting
      // leaves must give every one of those labels to its leaves.
      for (uint64_t o = open; o; o &= o - 1) {
        const int kk = lowest(o);
        const int p = nset[kk];
        if (nvalidcnt[kk] < fcnt[p]) return 0;
        if (nvalidcnt[kk] != fcnt[p]) continue;
        int c = kk;
        for (uint64_t m = matrix[kk]; m; m &= m - 1) {
          while (c < N && nvalidcnt[c] <= 0) ++c;
          // Only leaves that are not consecutive entries can run the cursor
          // off the end; that labelling cannot be completed this way.
          if (c >= N) return 0;
          queue[2 * top] = c;
          queue[2 * top + 1] = lowest(m);
          ++top;
          ++c;
        }
        if (top == 0) return 0;
        --top;
        k = queue[2 * top];
        l = queue[2 * top + 1];
        break;
      }
    }
    if (k < 0) {
      for (uint64_t m = openlabels; m; m &= m - 1)
        if (lvalidcnt[lowest(m)] == 1) {
          l = lowest(m);
          k = lowest(matrixcol[l]);
          break;
        }
    }
    if (k < 0) {
      for (uint64_t m = openedges; m; m &= m - 1) {
        const int e = lowest(m);
        if (svalidcnt[e] == 1) {
          k = lowest(sideset[e]);
          l = e - plk[k];
          if (l < 0) l += q;
          break;
        }
      }
    }
    if (k < 0) {
      // The score, the entry and the label in one key: the smallest key is
      // the first pair of the scan (entries, then labels, ascending) with
      // the smallest score, and it is kept without a branch.
      const int none = 4 * n << 12;
      int best = none;
      // Waiting siblings keep equal rows (every sweep treats them alike), so
      // after the first of them the others score the same and never win.
      uint64_t scanned = 0;
      for (uint64_t o = open; o; o &= o - 1) {
        const int kk = lowest(o);
        const int pl = plk[kk];
        const int nv = nvalidcnt[kk];
        // The other two terms are at least 1 each for a cell still open.
        if (nv + 2 >= best >> 12) continue;
        const uint64_t pb = bit(nset[kk]);
        if (scanned & pb) continue;
        if (matrix[kk]) scanned |= pb;
        for (uint64_t m = matrix[kk]; m; m &= m - 1) {
          const int ll = lowest(m);
          int e = pl + ll;
          if (e >= q) e -= q;
          const int key = (nv + lvalidcnt[ll] + svalidcnt[e]) << 12 | kk << 6 | ll;
          best = key < best ? key : best;
        }
      }
      if (best == none) return 0;
      k = (best >> 6) & 63;
      l = best & 63;
    }

    // Commit (k, l).
    const int p = nset[k];
    const int lp = plk[k];
    nassign[k] = l;
    ++committed;
    --fcnt[p];
    nvalidcnt[k] = 0;
    lvalidcnt[l] = -1;
    openlabels &= ~bit(l);
    // Column sweep: label l is gone for every entry, k itself included,
    // which leaves nvalidcnt[k] at -1, the mark of a labelled entry.
    const uint64_t colm = matrixcol[l];
    matrixcol[l] = 0;
    open &= ~(colm & bit(k));
    for (uint64_t m = colm; m; m &= m - 1) {
      const int kk = lowest(m);
      matrix[kk] &= ~bit(l);
      if (--nvalidcnt[kk] == 0) return 0;
      int e = l + plk[kk];
      if (e >= q) e -= q;
      dropcode(e, kk);
    }
    // Row sweep: entry k takes no other label.
    const uint64_t rowm = matrix[k];
    matrix[k] = 0;
    for (uint64_t m = rowm; m; m &= m - 1) {
      const int ll = lowest(m);
      matrixcol[ll] &= ~bit(k);
      if (--lvalidcnt[ll] == 0) return 0;
      int e = lp + ll;
      if (e >= q) e -= q;
      dropcode(e, k);
    }
    // Edge sweep: the edge label is produced now; its competitors go.
    int e = l + lp;
    if (e >= q) e -= q;
    if (svalidcnt[e] > 0) {
      const uint64_t set = sideset[e];
      sideset[e] = 0;
      for (uint64_t m = set; m; m &= m - 1) {
        const int k2 = lowest(m);
        int l2 = e - plk[k2];
        if (l2 < 0) l2 += q;
        if (!((matrix[k2] >> l2) & 1u)) continue;
        matrix[k2] &= ~bit(l2);
        matrixcol[l2] &= ~bit(k2);
        if (--nvalidcnt[k2] == 0) return 0;
        if (--lvalidcnt[l2] == 0) return 0;
      }
    } else if (svalidcnt[e] == 0 && (freeedges & bit(e))) {
      --unreachable;
    }
    svalidcnt[e] = -1;
    openedges &= ~bit(e);
    // Free-edge test.  For the states propsearch hands over (N entries, N + 1
    // free edge labels, every commitment producing a new one) two edge
    // labels without a pair already doom the call, which would then fail
    // later; the test only ends it sooner.  With more free edge labels than
    // that it decides.
    if (fe && unreachable > 1) return 0;
  }

  for (int i = 0, k = 0; i < q && k < N; ++i)
    if (label[i] == -1) label[i] = static_cast<int8_t>(nassign[k++]);
  for (int e = 0; e < q; ++e) sideused[e] = 0;
  // Every label is below q now, so one subtraction replaces the division.
  for (int i = 1; i < q; ++i) {
    int e = label[i] + label[adj[i][0]];
    if (e >= q) e -= q;
    sideused[e] = 1;
  }
  labellast();
  return 1;
}
