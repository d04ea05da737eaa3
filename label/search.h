#pragma once
// Budgeted exhaustive depth-first labelling in preorder.  label[d..nodem1]
// always holds the labels not yet given, so label[] stays a permutation;
// the last node's label is computed from the one missing edge label.
//
// The search runs tens of millions of steps per census, nearly all on the
// last few levels, so dfsassign is a loop over an explicit stack working on
// local copies (stores to the int8_t label array would otherwise alias every
// member of the state and keep all of it out of registers), with the used
// edge labels as one 64-bit mask (each mark twice up to 32 edge labels).
// Each level builds the mask of positions the plain cyclic scan would
// accept and takes them lowest bit first after rotating the mask by the
// start position, which visits exactly those positions in exactly the
// scan's order.
//
// Most of those steps lie in searches of the last few nodes that find
// nothing.  Such a search leaves labels and marks as it found it, and what
// it costs does not depend on the order the draws give: every level it
// enters counts one try and draws once, and the draws only choose where
// each scan starts.  So before entering one of the last countk nodes the
// search below it is counted on label masks alone, without draws, stack or
// positions; when it cannot reach a labelling and the budget cannot run
// out inside it, the tries are added and the generator jumps ahead by as
// many draws.  Otherwise it is walked, and the walk finds the exact end.
#include <cassert>
#include <cstdint>
#include <cstring>

#include "label/state.h"
#include "core/testcase.h"

// Internal to the two files that instantiate the search (label/dfs.cpp and
// label/dfsdeep.cpp): each keeps its own copy, so that the compiler lays out
// each instance as if it were the file's only one.
namespace {

// ceil(2^32 / n).  For r < 2^15 and n < 64, (r * m) >> 32 is r / n exactly:
// m * n = 2^32 + t with t < n, so the error r * t / (n * 2^32) stays below
// 1 / n because r * t < 2^21.
struct Reciprocals {
  uint64_t m[cap];
  constexpr Reciprocals() : m() {
    for (int n = 1; n < cap; ++n) m[n] = ((uint64_t{1} << 32) + static_cast<uint64_t>(n) - 1) / static_cast<uint64_t>(n);
  }
};
constexpr Reciprocals recip;

inline int modsmall(int r, int n) {
  const int quot = static_cast<int>((static_cast<uint64_t>(r) * recip.m[n]) >> 32);
  return r - quot * n;
}

// The bottom levels whose searches are counted rather than walked: deeper
// searches more often hold a labelling, and their counts are then wasted,
// while every level more is one the walk does not enter.  The walk's levels
// cost more the bigger the tree (more positions to scan, more of them
// entered above the counts), so the best depth grows with it: six measured
// fastest for censuses of 18 to 22 nodes (and seven no faster on units of
// 24 and 26), seven for samples of 28 to 32 (six and eight slower), eight
// for 36 and 39 (seven and nine no faster; past 32 edge labels, where each
// mark is held once).  What a deeper count saves in the walk it loses in
// mispredicted branches: the counts' tests of which labels are left are
// the search's least predictable.
// Each depth is its own instance of the search; the baseline form's
// countdeep instance lies in a file of its own (label/dfsdeep.cpp), so that
// the compiler lays out the small trees' instance as before.
constexpr int countshallow = 6;
constexpr int countdeep = 7;  // up to 32 edge labels
constexpr int countwide = 8;  // past 32
constexpr int deepfrom = 27;  // the least q searched with the deep counts

constexpr int maxtries(int k) { return k == 1 ? 1 : 1 + k * maxtries(k - 1); }
// The most tries a count of any of the depths above returns.
constexpr int maxjump = maxtries(countwide);
static_assert(countshallow <= countwide && countdeep <= countwide, "the jumps cover every count depth");

// k steps of the generator compose into one multiply-add: x -> a x + c,
// tabled for k below 256 and for multiples of 256 up to maxjump.
struct Jumps {
  static constexpr int high = maxjump / 256 + 1;
  static_assert(high <= 512, "the jump table's rows");
  uint32_t a[2][512];
  uint32_t c[2][512];
  constexpr Jumps() : a(), c() {
    a[0][0] = a[1][0] = 1;
    for (int k = 1; k < 256; ++k) {
      a[0][k] = a[0][k - 1] * randmul;
      c[0][k] = randstep(c[0][k - 1]);
    }
    // 256 steps are step 255 and one more.
    const uint32_t a256 = a[0][255] * randmul, c256 = randstep(c[0][255]);
    for (int k = 1; k < high; ++k) {
      a[1][k] = a[1][k - 1] * a256;
      c[1][k] = c[1][k - 1] * a256 + c256;
    }
  }
};
constexpr Jumps jumps;

inline uint32_t jump(uint32_t rn, int k) {
  assert(k >= 0 && k <= maxjump);
  rn = jumps.a[1][k >> 8] * rn + jumps.c[1][k >> 8];
  return jumps.a[0][k & 255] * rn + jumps.c[0][k & 255];
}

inline uint64_t rotr64(uint64_t x, int s) { return s == 0 ? x : (x >> s) | (x << (64 - s)); }

// Bit c (c < q) set when label c reaches edge label (p + c) mod q through
// a parent labelled p and that edge label is still free.  The bits from q
// up mean nothing: every use masks them off with the open labels or reads
// labels below q only.  Up to 32 edge labels every mark is held twice, at
// e and at e + q, so that the marks seen from p are one shift; the shift
// count register is what the look-ahead and the counts wait on.
template <bool twice>
inline uint64_t freelabels(uint64_t used, int p, int q) {
  return twice ? ~(used >> p) : ~((used >> p) | (used << (q - p)));
}

// What a count reads: the labels given so far, by node (the count writes
// its own choices there too), the tree, and where the open labels stood
// when it began, which only a sibling bound needs.
struct Below {
  int* asg;        // asg[node] = 0, the bound of a node without an equivalent sibling
  const int* par;
  const int* iso;
  const int* lab;  // the positions before the choice for node v - 1 was made
  uint64_t twin;  // the mark of edge label 0; that of e is twin << e
  int q;
  int v;    // the first node counted
  int i;    // the position the choice for node v - 1 was taken from
  int old;  // the label that choice moves to position i
};

// The open labels at positions b and up once node w is reached, b > w:
// the choices for nodes v..w-1 replayed on the positions the way the
// search swaps them.  A choice moves the label it takes to its node's
// position and the label there to where the taken one was, so only those
// that take a label from positions b and up change the set there; the
// labels at positions v..w-1 are followed, those between w and b are not
// needed.  Kept out of line: a bound above the node is the rare case.
__attribute__((noinline)) uint64_t labelsfrom(const Below& x, int w, int b) {
  assert(b > w && w - x.v < 16);
  uint64_t m = 0;
  for (int j = b; j < x.q; ++j) m |= uint64_t{1} << x.lab[j];
  // The choice for node v - 1 took the label at position i and left the
  // label old there.
  if (x.i >= b) m ^= (uint64_t{1} << x.lab[x.i]) | (uint64_t{1} << x.old);
  int t[16];  // t[p - v] = the label at position p, for v <= p < w (w - v < countwide)
  for (int p = x.v; p < w; ++p) t[p - x.v] = x.lab[p];
  if (x.i >= x.v && x.i < w) t[x.i - x.v] = x.old;
  for (int u = x.v; u < w; ++u) {
    const int c = x.asg[u];
    const int at = t[u - x.v];
    if ((m >> c) & 1) {
      m ^= (uint64_t{1} << c) | (uint64_t{1} << at);
    } else {
      for (int p = u + 1; p < w; ++p)
        if (t[p - x.v] == c) {
          t[p - x.v] = at;
          break;
        }
    }
  }
  return m;
}

// The tries of the search from node u = q - K on, entered with the
// admissible labels fl (parent labelled pu), or -1 when it may reach a
// labelling: then only the walk knows which one it finds first.  The last
// node searched, q - 1, ends every branch that finds it a label.
// All levels inline into the one call from the walk: the calls between
// them cost more than the code they would share.
template <int K, bool twice>
inline __attribute__((always_inline)) int countsub(const Below& x, uint64_t fl, uint64_t used, uint64_t open, int pu) {
  if constexpr (K == 1) {
    (void)x, (void)used, (void)open, (void)pu;
    return fl ? -1 : 1;
  } else if constexpr (K == 2) {
    // Two open labels, each node q - 2's choice leaving the other to node
    // q - 1: both are tested without a branch, since which of them holds
    // (rarely either) is what the branches would mispredict.  A bound on
    // q - 1 above its own position leaves it no position at all.
    const int q = x.q;
    const int u = q - 2;
    const int w = u + 1;
    const int pw0 = x.par[w], bw0 = x.iso[w];
    const int pfix = x.asg[pw0], bfix = x.asg[bw0];
    const int la = __builtin_ctzll(open);
    const int lb = __builtin_ctzll(open & (open - 1));
    const auto reaches = [&](int c, int o) -> uint64_t {
      int e = pu + c;
      if (e >= q) e -= q;
      const int pw = pw0 == u ? c : pfix;
      const int b = bw0 == u ? c : bfix;
      const uint64_t f = freelabels<twice>(used | x.twin << e, pw, q) >> o;
      return f & static_cast<uint64_t>(b <= w) & (fl >> c);
    };
    if ((reaches(la, lb) | reaches(lb, la)) != 0) return -1;
    return 1 + static_cast<int>(fl != 0) + static_cast<int>((fl & (fl - 1)) != 0);
  } else {
    // Locals, as the stores to asg might otherwise alias every field.
    const int q = x.q;
    const int u = q - K;
    const int w = u + 1;
    int* const asg = x.asg;
    const int pw0 = x.par[w], bw0 = x.iso[w];
    int n = 1;
    for (; fl; fl &= fl - 1) {
      const int c = __builtin_ctzll(fl);
      int e = pu + c;
      if (e >= q) e -= q;
      asg[u] = c;
      const int pw = asg[pw0];
      const uint64_t u2 = used | x.twin << e;
      const uint64_t o2 = open & ~(uint64_t{1} << c);
      uint64_t fw = o2 & freelabels<twice>(u2, pw, q);
      // The bound can only empty the labels further; when none is left it
      // changes nothing.
      const int b = asg[bw0];
      if (b > w && fw != 0) fw &= labelsfrom(x, w, b);
      if (fw == 0) {
        ++n;
        continue;
      }
      const int r = countsub<K - 1, twice>(x, fw, u2, o2, pw);
      if (r < 0) return -1;
      n += r;
    }
    return n;
  }
}

// countsub for k levels, 2 <= k <= K.
template <int K, bool twice>
int countbelow(const Below& x, int k, uint64_t fl, uint64_t used, uint64_t open, int pu) {
  if constexpr (K < 2) {
    return -1;
  } else {
    if (k == K) return countsub<K, twice>(x, fl, used, open, pu);
    return countbelow<K - 1, twice>(x, k, fl, used, open, pu);
  }
}

#ifndef NDEBUG
bool ispermutation(const int* lab, int q) {
  uint64_t seen = 0;
  for (int i = 0; i <= q; ++i) {
    if (lab[i] < 0 || lab[i] > q) return false;
    seen |= uint64_t{1} << lab[i];
  }
  return seen == (uint64_t{2} << q) - 1;
}
#endif

#ifdef TREECENSUS_CHECK
// Recomputed from scratch at every level: the labels stay a permutation,
// the open labels are those at positions d and up, and the mask holds the marks found on entry plus one distinct edge label for
// each node labelled since.
void checklevel(const int* lab, const int* par, int d0, int d, int q, uint64_t used, uint64_t used0,
                uint64_t open) {
  assert(ispermutation(lab, q));
  uint64_t free = 0;
  for (int i = d; i < q; ++i) free |= uint64_t{1} << lab[i];
  assert(free == open);
  (void)free;
  uint64_t want = used0;
  for (int v = d0; v < d; ++v) {
    const int e = (lab[v] + lab[par[v]]) % q;
    assert(!(want & (uint64_t{1} << e)));
    want |= uint64_t{1} << e;
  }
  assert(want == used);
  (void)want;
}
#endif

// Which open labels sit at admissible positions: by position, or by label
// through posof.  Past 32 edge labels the scan by position covers some 30
// positions at the levels above the counts, most of them inadmissible, and
// the admissible labels are the fewer; below, the scan is short and its
// loop predictable, and going by label gains nothing.
template <bool twice>
constexpr bool bylabel = !twice;

// The search proper, from level d0 < q with the state's labels and marks.
template <bool twice, int countk>
int search(State& s, const int d0) {
  const int q = s.nodem1;
  assert(d0 >= 1 && d0 < q && q < cap);

  int lab[cap];  // label[0..node], the zero byte at node included
  int par[cap];
  int iso[cap];
  int asg[cap];  // the labels given along the path, by node; asg[node] = 0
  for (int i = 0; i <= s.node; ++i) lab[i] = s.label[i];
  for (int i = 0; i <= s.node; ++i) asg[i] = lab[i];
  int posof[cap + 1];  // posof[label] = its position in lab, for labels 0..q
  for (int i = 0; i <= q; ++i) posof[lab[i]] = i;
  for (int v = d0; v <= q; ++v) par[v] = s.adj[v][0];
  for (int v = d0; v < q; ++v) iso[v] = s.isonode[v];
  // The mark of edge label e is twin << e.
  const uint64_t twin = twice ? 1 | uint64_t{1} << q : 1;
  uint64_t used = 0;
  for (int e = 0; e < q; ++e)
    if (s.sideused[e]) used |= (twin << e);
  const uint64_t used0 = used;
  const uint64_t low = (uint64_t{1} << q) - 1;  // the marks once
  (void)low;
  assert(ispermutation(lab, q));
  // The labels not yet given: those at positions d..q-1.
  uint64_t open = 0;
  for (int i = d0; i < q; ++i) open |= uint64_t{1} << lab[i];

  // Per level: the positions still to try (rotated by the start), the start,
  // the parent's label, and the position and edge label of the choice made.
  uint64_t rest[cap];
  int start[cap];
  int plab[cap];
  int pos[cap];
  int edge[cap];

  Below below{asg, par, iso, lab, twin, q, 0, 0, 0};
  uint32_t rn = s.rnum;
  int tc = s.tricount;
  const int budget = s.DFSThreshold;
  int result = 0;
  int d = d0;
  // The current level's values live in registers; the stack holds those of
  // the levels above.
  uint64_t cur;
  int cs, cp;
  // Set by the parent's look-ahead when it already found this level's
  // parent label and admissible labels (restricted to the open ones, which
  // are those at the positions scanned) and no sibling bound applies.
  bool known = false;
  uint64_t knownfl = 0;
  int knowncp = 0;
  for (;;) {
    // Entering level d: one try, one draw, then the admissible positions.
    ++tc;
    rn = randstep(rn);
    const int r = randdraw(rn);
    cs = d + modsmall(r, q - d);
    uint64_t fl;
    int lo;
    if (known) {
      cp = knowncp;
      fl = knownfl;
      lo = d;
      known = false;
    } else {
      cp = lab[par[d]];
      fl = freelabels<twice>(used, cp, q);
      // An equivalent earlier sibling bounds the position, not the label:
      // the free labels are offered from position label[isonode[d]] on.
      lo = lab[iso[d]];
      if (lo < d) lo = d;
    }
    assert(cp >= 0 && cp < q);
    uint64_t m = 0;
    if (bylabel<twice>) {
      for (uint64_t f = fl & open; f; f &= f - 1) m |= uint64_t{1} << posof[__builtin_ctzll(f)];
      m &= ~((uint64_t{1} << lo) - 1);
    } else {
      for (int i = lo; i < q; ++i) m |= ((fl >> lab[i]) & 1u) << i;
    }
#ifdef TREECENSUS_CHECK
    checklevel(lab, par, d0, d, q, used & low, used0 & low, open);
#endif
    cur = rotr64(m, cs);

    // Take the next candidate of level d, backing up over exhausted levels.
    for (;;) {
      if (cur == 0) {
        if (d == d0) goto done;
        --d;
        // The budget is tested only after a failed child, and a cut-off
        // leaves the path in place for the stages that read it.
        if (tc > budget) goto done;
        const int i = pos[d];
        const int c = lab[d];
        lab[d] = lab[i];
        lab[i] = c;
        posof[lab[d]] = d;
        posof[c] = i;
        used &= ~(twin << edge[d]);
        open |= uint64_t{1} << c;
        cur = rest[d];
        cs = start[d];
        cp = plab[d];
        continue;
      }
      const int i = (__builtin_ctzll(cur) + cs) & 63;
      cur &= cur - 1;
      const int c = lab[i];
      int e = cp + c;
      if (e >= q) e -= q;
      const uint64_t rem = open & ~(uint64_t{1} << c);
      if (d + 1 < q) {
        // A child that will find no candidate costs one try and one draw
        // and changes nothing else, so it is counted without being entered.
        // Only when no sibling bound narrows its positions: then emptiness
        // is a matter of labels alone.
        const int v = d + 1;
        asg[d] = c;  // read through par and iso, so no test for d itself
        const int bv = asg[iso[v]];
        if (bv <= v) {
          const int pv = asg[par[v]];
          const uint64_t nfl = rem & freelabels<twice>(used | (twin << e), pv, q);
          if (nfl == 0) {
            ++tc;
            rn = randstep(rn);
            if (tc > budget) {
              lab[i] = lab[d];
              lab[d] = c;
              used |= (twin << e);
              goto done;
            }
            continue;
          }
          // The budget is tested after each failed child inside, the last
          // time with all n tries counted: when tc + n is within it, none of
          // those tests, nor d's own after the child, can stop the search.
          const int k = q - v;
          if (k <= countk && k >= 2) {
            below.v = v;
            below.i = i;
            below.old = lab[d];
            const int n = countbelow<countk, twice>(below, k, nfl, used | (twin << e), rem, pv);
            testcase(n > 0 && tc + n == budget);
            testcase(n > 0 && tc + n == budget + 1);
            if (n > 0 && tc + n <= budget) {
              tc += n;
              rn = jump(rn, n);
              continue;
            }
          }
          known = true;
          knownfl = nfl;
          knowncp = pv;
        }
      }
      open = rem;
      lab[i] = lab[d];
      lab[d] = c;
      posof[lab[i]] = i;
      posof[c] = d;
      used |= (twin << e);
      pos[d] = i;
      edge[d] = e;
      rest[d] = cur;
      start[d] = cs;
      plab[d] = cp;
      ++d;
      if (d == q) {
        // The last node takes the label that produces the one missing
        // edge label.
        int x = __builtin_ctzll(~used) - lab[par[q]];
        if (x < 0) x += q;
        lab[q] = x;
        result = 1;
        goto done;
      }
      break;
    }
  }
done:
  assert(result == 1 || ispermutation(lab, q));
  for (int i = 0; i <= q; ++i) s.label[i] = static_cast<int8_t>(lab[i]);
  for (uint64_t ch = (used ^ used0) & low; ch; ch &= ch - 1) {
    const int e = __builtin_ctzll(ch);
    s.sideused[e] = static_cast<int>((used >> e) & 1u);
  }
  s.rnum = rn;
  s.tricount = tc;
  return result;
}

}  // namespace

// The deep instance for 27 to 32 edge labels, compiled in label/dfsdeep.cpp.
int searchdeep(State& s, int d0);

