// Completes a labelling of the inner nodes over the leaves without branching:
// a compatibility table of waiting leaves against free labels, kept exact by
// counters, from which forced pairs are committed first and otherwise the
// most constrained pair.  Any contradiction ends the call with 0.
#include "app/state/state.h"

// Removes one packed pair from the list of edge label e by overwriting it
// with the last listed one.
void State::dropcode(int e, int code) {
  if (svalidcnt[e] <= 0) return;
  const int n = svalidcnt[e];
  for (int t = 0; t < n; ++t)
    if (sideset[e][t] == code) {
      sideset[e][t] = sideset[e][n - 1];
      svalidcnt[e] = n - 1;
      return;
    }
}

// More than one free edge label that no pair can produce any more is a
// contradiction: only the last node may supply one.
int State::freeedgesok(int nfree) const {
  int unreachable = 0;
  for (int t = 0; t < nfree; ++t)
    if (svalidcnt[sset[t]] == 0) ++unreachable;
  return unreachable <= 1;
}

int State::propagate() {
  for (int p = 0; p < node; ++p) fcnt[p] = 0;
  int N = 0;
  for (int i = 0; i < nodem1; ++i)
    if (label[i] == -1) {
      nset[N] = adj[i][0];
      ++fcnt[adj[i][0]];
      ++N;
    }
  int L = 0;
  for (int l = 0; l < nodem1; ++l)
    if (labelused[l] == 0) lset[L++] = l;
  workpoint += limits::propworkperlabel * L;
  int S = 0;
  for (int e = 0; e < nodem1; ++e)
    if (sideused[e] == 0) sset[S++] = e;

  for (int k = 0; k < N; ++k) {
    for (int j = 0; j < L; ++j) matrix[k][j] = 0;
    nvalidcnt[k] = 0;
  }
  for (int j = 0; j < L; ++j) lvalidcnt[j] = 0;
  for (int e = 0; e < nodem1; ++e) svalidcnt[e] = 0;

  for (int k = 0; k < N; ++k) {
    const int pl = label[nset[k]];
    for (int j = 0; j < L; ++j) {
      int e = pl + lset[j];
      if (e >= nodem1) e -= nodem1;
      if (sideused[e] == 0) {
        matrix[k][j] = 1;
        ++nvalidcnt[k];
        ++lvalidcnt[j];
        sideset[e][svalidcnt[e]++] = j * node + k;
      }
    }
    if (nvalidcnt[k] == 0) return 0;
  }
  for (int j = 0; j < L; ++j)
    if (lvalidcnt[j] == 0) return 0;
  if (!freeedgesok(S)) return 0;

  int committed = 0;
  int top = 0;  // pending pairs on the stack
  while (committed < N) {
    int k = -1, j = -1;
    if (top > 0) {
      --top;
      k = queue[2 * top];
      j = queue[2 * top + 1];
    }
    if (k < 0) {
      // Forced group: a parent with exactly as many open labels as waiting
      // leaves must give every one of those labels to its leaves.
      for (int kk = 0; kk < N; ++kk) {
        if (nvalidcnt[kk] == -1) continue;
        const int p = nset[kk];
        if (nvalidcnt[kk] < fcnt[p]) return 0;
        if (nvalidcnt[kk] != fcnt[p]) continue;
        int c = kk;
        for (int jj = 0; jj < L; ++jj) {
          if (matrix[kk][jj] != 1) continue;
          while (c < N && nvalidcnt[c] <= 0) ++c;
          // Only leaves that are not consecutive entries can run the cursor
          // off the end; that labelling cannot be completed this way.
          if (c >= N) return 0;
          queue[2 * top] = c;
          queue[2 * top + 1] = jj;
          ++top;
          ++c;
        }
        if (top == 0) return 0;
        --top;
        k = queue[2 * top];
        j = queue[2 * top + 1];
        break;
      }
    }
    if (k < 0) {
      for (int jj = 0; jj < L && k < 0; ++jj)
        if (lvalidcnt[jj] == 1)
          for (int kk = 0; kk < N; ++kk)
            if (matrix[kk][jj] == 1) {
              k = kk;
              j = jj;
              break;
            }
    }
    if (k < 0) {
      for (int t = 0; t < S; ++t) {
        const int e = sset[t];
        if (svalidcnt[e] == 1) {
          const unsigned code = static_cast<unsigned>(sideset[e][0]);
          j = static_cast<int>(code / static_cast<unsigned>(node));
          k = static_cast<int>(code % static_cast<unsigned>(node));
          break;
        }
      }
    }
    if (k < 0) {
      int best = 4 * node;
      for (int kk = 0; kk < N; ++kk) {
        const int pl = label[nset[kk]];
        for (int jj = 0; jj < L; ++jj) {
          if (matrix[kk][jj] != 1) continue;
          int e = pl + lset[jj];
          if (e >= nodem1) e -= nodem1;
          const int score = nvalidcnt[kk] + lvalidcnt[jj] + svalidcnt[e];
          if (score < best) {
            best = score;
            k = kk;
            j = jj;
          }
        }
      }
      if (k < 0) return 0;
    }

    // Commit (k, j).
    const int p = nset[k];
    const int l = lset[j];
    const int lp = label[p];
    nassign[k] = l;
    ++committed;
    --fcnt[p];
    nvalidcnt[k] = 0;
    lvalidcnt[j] = -1;
    // Column sweep: label l is gone for every entry, k itself included,
    // which leaves nvalidcnt[k] at -1, the mark of a labelled entry.
    for (int kk = 0; kk < N; ++kk) {
      if (matrix[kk][j] != 1) continue;
      matrix[kk][j] = 0;
      if (--nvalidcnt[kk] == 0) return 0;
      int e = l + label[nset[kk]];
      if (e >= nodem1) e -= nodem1;
      dropcode(e, j * node + kk);
    }
    // Row sweep: entry k takes no other label.
    for (int jj = 0; jj < L; ++jj) {
      if (matrix[k][jj] != 1) continue;
      matrix[k][jj] = 0;
      if (--lvalidcnt[jj] == 0) return 0;
      int e = lp + lset[jj];
      if (e >= nodem1) e -= nodem1;
      dropcode(e, jj * node + k);
    }
    // Edge sweep: the edge label is produced now; its competitors go.
    int e = l + lp;
    if (e >= nodem1) e -= nodem1;
    if (svalidcnt[e] > 0) {
      for (int t = 0; t < svalidcnt[e]; ++t) {
        const unsigned code = static_cast<unsigned>(sideset[e][t]);
        const int k2 = static_cast<int>(code % static_cast<unsigned>(node));
        const int j2 = static_cast<int>(code / static_cast<unsigned>(node));
        if (matrix[k2][j2] != 1) continue;
        matrix[k2][j2] = 0;
        if (--nvalidcnt[k2] == 0) return 0;
        if (--lvalidcnt[j2] == 0) return 0;
      }
    }
    svalidcnt[e] = -1;
    if (S > 0 && !freeedgesok(S)) return 0;
  }

  for (int i = 0, k = 0; i < nodem1 && k < N; ++i)
    if (label[i] == -1) label[i] = static_cast<int8_t>(nassign[k++]);
  for (int e = 0; e < nodem1; ++e) sideused[e] = 0;
  for (int i = 1; i < nodem1; ++i) sideused[(label[i] + label[adj[i][0]]) % nodem1] = 1;
  labellast();
  return 1;
}
