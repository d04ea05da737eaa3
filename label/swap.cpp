// Pair-swap local search: exchanges of two vertex labels keep the multiset of
// vertex labels, so only the edge labels have to be made distinct.  Steered
// by the number of missing edge labels, with first improvement, a short tabu
// ring and a coin for worse moves.
#include <cassert>

#include "label/state.h"
#include "core/testcase.h"

using limits::maxtabu;
using limits::pairbase;
using limits::swapbudget;

// The stage: up to swapcalls searches from labelm, a random restart between
// two; the missing edge labels of the last search, 0 when it succeeded.
int State::swapsolve() {
  for (int k = 0;;) {
    const int c = swapsearch(limits::swapstep);
    if (c == 0) return 0;
    if (++k == limits::swapcalls) return c;
    testcase(k == limits::swapcalls - 1);
    swaprestart();
  }
}

// A fresh start for the search: labels 0 to nodem1 - 1 on nodes 1 to
// nodem1, a random repeated label on the root, shuffled by random swaps
// among the exchangeable pairs.
void State::swaprestart() {
  labelm[0] = static_cast<int8_t>(nextrand() % nodem1);
  for (int j = 1; j <= nodem1; ++j) labelm[j] = static_cast<int8_t>(j - 1);
  if (sidenum == 0) return;
  for (int t = 0; t < node; ++t) {
    const int p = side[nextrand() % sidenum];
    const int8_t x = labelm[p % pairbase];
    labelm[p % pairbase] = labelm[p / pairbase];
    labelm[p / pairbase] = x;
  }
}

// Every pair of non-root nodes except two leaves of one parent, whose
// exchange would only swap the labels of their two edges.
void State::buildsides() {
  for (int i = 1; i <= node - 2; ++i)
    for (int j = i + 1; j <= node - 1; ++j) {
      if (cnt[i] == 1 && cnt[j] == 1 && adj[i][0] == adj[j][0]) continue;
      side[sidenum++] = i * pairbase + j;
    }
}

// Exchanges the labels of a and b with the edge-label counters kept exact.
// An edge between a and b is taken off and put back twice with one label.
void State::swappair(int* ctr, int a, int b) {
  const int q = nodem1;
  auto edge = [&](int x, int y) {
    int s = labelm[x] + labelm[y];
    if (s >= q) s -= q;
    return s;
  };
  for (int t = 0; t < cnt[b]; ++t) --ctr[edge(b, adj[b][t])];
  for (int t = 0; t < cnt[a]; ++t) --ctr[edge(a, adj[a][t])];
  const int8_t x = labelm[a];
  labelm[a] = labelm[b];
  labelm[b] = x;
  for (int t = 0; t < cnt[b]; ++t) ++ctr[edge(b, adj[b][t])];
  for (int t = 0; t < cnt[a]; ++t) ++ctr[edge(a, adj[a][t])];
}

static int missing(const int* ctr, int q) {
  int z = 0;
  for (int k = 0; k < q; ++k)
    if (ctr[k] == 0) ++z;
  return z;
}

#ifdef TREECENSUS_CHECK
// The counters recomputed from labelm: one per edge label, and the number
// of edge labels missing in counter q.
static void checkcounters(const State& s, const int* ctr) {
  const int q = s.nodem1;
  int want[cap] = {};
  for (int v = 1; v < s.node; ++v) ++want[(s.labelm[v] + s.labelm[s.adj[v][0]]) % q];
  for (int k = 0; k < q; ++k) assert(ctr[k] == want[k]);
  assert(ctr[q] == missing(want, q));
}
#endif

int State::swapsearch(int step) {
  if (sidenum == 0) buildsides();
  const int n = node;
  const int q = nodem1;
  int ctr[cap];
  for (int k = 0; k < n; ++k) ctr[k] = 0;
  for (int v = 1; v < n; ++v) ++ctr[(labelm[v] + labelm[adj[v][0]]) % q];
  ctr[q] = missing(ctr, q);
  int cost = ctr[q];
  // Without pairs there is nothing to draw from; the labelling stays.
  if (sidenum == 0) return cost;

  const int tabus = n / 3;
  int taba[maxtabu > 0 ? maxtabu : 1] = {};
  int tabb[maxtabu > 0 ? maxtabu : 1] = {};
  int t = 0;
  int budget = swapbudget;
  const int none = n * n * n;
  int besta = 0, bestb = 0;

  while (cost != 0) {
    if (budget < 1) break;
    budget -= step;
    int best = none;
    bool improved = false;
    for (int s = 0; s < 2 * n; ++s) {
      const int pr = side[nextrand() % sidenum];
      const int a = pr / pairbase;
      const int b = pr % pairbase;
      swappair(ctr, a, b);
      const int z = missing(ctr, q);
      bool admissible = true;
      for (int u = 0; u < tabus; ++u)
        if (taba[u] == a && tabb[u] == b) admissible = false;
      if (z == 0) {
        best = 0;
        besta = a;
        bestb = b;
      } else if (z < best && admissible) {
        best = z;
        besta = a;
        bestb = b;
      }
      swappair(ctr, a, b);
#ifdef TREECENSUS_CHECK
      checkcounters(*this, ctr);
#endif
      if (best < cost) {
        improved = true;
        break;
      }
    }
    if (!improved && cost < best) {
      const int r = nextrand();
      if (r > limits::swapcoin || best == none) continue;
    }
    swappair(ctr, besta, bestb);
    ctr[q] = best;
    cost = best;
    assert(missing(ctr, q) == cost);
#ifdef TREECENSUS_CHECK
    checkcounters(*this, ctr);
#endif
    taba[t] = besta;
    tabb[t] = bestb;
    if (++t == tabus) t = 0;
  }
  workpoint += static_cast<int64_t>((swapbudget - budget) / step) * limits::swapworkperiter;
  return cost;
}
