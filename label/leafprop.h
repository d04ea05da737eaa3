// Completes a labelling of the inner nodes over the leaves without branching:
// a compatibility table of waiting leaves against free labels, kept exact by
// counters, from which forced pairs are committed first and otherwise the
// most constrained pair.  Any contradiction ends the call with 0.
//
// The table is kept per group of sibling leaves (label/propagate.h), as
// bitsets: row[g] holds the free labels (by value) group g's leaves may
// still take, col[l] the groups that may still take label l, and side[e]
// the groups whose pair for edge label e is still possible (a group reaches
// e through at most one label, so the group identifies the pair).  The
// counters count leaves, not groups: lvalid[l] is the number of waiting
// leaves that may take l, as if every leaf had its own row.  The counters
// and the rows are also kept as bytes, for the scans that compare every
// group or label at once (the most constrained pair is most of the work of
// a call: it was sought about ten times per call at 39 nodes before the sum
// test in State::propagate ended most failing calls after a few
// commitments).  Labels are kept by value throughout: the free labels in
// ascending order are the order of the table's columns, and lvalid and the
// stack hold label values.
//
// Like the depth-first search (label/search.h), this code is compiled once
// for each instruction set label/isa.h names: the baseline form in
// label/propsearch.cpp, the BMI2 form in label/propwide.cpp and the AVX2
// form in label/propavx2.cpp.  The members below are templates on the
// form, so that each form's functions are distinct symbols, and the helpers
// they call lie in an unnamed namespace, each file's own: no function
// compiled for a wider set can stand in at link time for a narrower one.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#if defined(TREECENSUS_AVX2SCANS)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "label/isa.h"
#include "label/state.h"

namespace {
inline uint64_t bit(int i) { return uint64_t{1} << i; }
inline int lowest(uint64_t m) { return __builtin_ctzll(m); }
// Without a population-count instruction in the baseline instruction set
// the builtin becomes a library call; this is the same count inline.  The
// wider forms have the instruction.
inline int ones(uint64_t x) {
#if defined(__POPCNT__)
  return __builtin_popcountll(x);
#else
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
#endif
}
// The sum of the indices of the bits set in m: bit b of each index counted
// by one population count.
inline int indexsum(uint64_t m) {
  return ones(m & 0xaaaaaaaaaaaaaaaau) + 2 * ones(m & 0xccccccccccccccccu) + 4 * ones(m & 0xf0f0f0f0f0f0f0f0u) +
         8 * ones(m & 0xff00ff00ff00ff00u) + 16 * ones(m & 0xffff0000ffff0000u) + 32 * ones(m & 0xffffffff00000000u);
}
// (a + b) mod q for residues a, b below q.
inline int addmod(int a, int b, int q) {
  const int e = a + b;
  return e >= q ? e - q : e;
}
}  // namespace

// The scans over every group or label at once.  The byte arrays hold 48
// counts (38 labels at most); bits past the groups or labels in use are
// garbage that the callers mask off.  With SSE2 (every x86-64 processor)
// 16 at a time, in the AVX2 form (a file that defines TREECENSUS_AVX2SCANS) the
// first 32 at once, elsewhere one by one: all give the same masks.
namespace {
#if defined(__SSE2__)
inline __m128i load16(const void* a, int c) {
  return _mm_load_si128(static_cast<const __m128i*>(a) + c);
}
inline uint64_t mask16(__m128i x, int c) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(x))) << (16 * c);
}
// lv[l] + sv[l] for 16 labels from 16 * c on, 0xff where the group has no
// label.  A cell's sum is at most 2 * 37, so none wraps.
inline __m128i sums(const int8_t* lv, const int8_t* sv, const uint8_t* gap, int c) {
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sv) + c);
  return _mm_or_si128(_mm_add_epi8(load16(lv, c), b), load16(gap, c));
}
#if defined(TREECENSUS_AVX2SCANS)
inline __m256i load32(const void* a) { return _mm256_loadu_si256(static_cast<const __m256i*>(a)); }
inline uint64_t mask32(__m256i x) { return static_cast<uint32_t>(_mm256_movemask_epi8(x)); }
// notabove: bit i set where a[i] <= b[i]; equal: where a[i] == v.
inline uint64_t notabove(const int8_t* a, const int8_t* b) {
  return ~(mask32(_mm256_cmpgt_epi8(load32(a), load32(b))) | mask16(_mm_cmpgt_epi8(load16(a, 2), load16(b, 2)), 2));
}
inline uint64_t equal(const int8_t* a, int v) {
  const __m256i b = _mm256_set1_epi8(static_cast<char>(v));
  return mask32(_mm256_cmpeq_epi8(load32(a), b)) | mask16(_mm_cmpeq_epi8(load16(a, 2), _mm256_castsi256_si128(b)), 2);
}
// The sums of the first 32 labels.
inline __m256i sums32(const int8_t* lv, const int8_t* sv, const uint8_t* gap) {
  return _mm256_or_si256(_mm256_add_epi8(load32(lv), load32(sv)), load32(gap));
}
// The two halves' least bytes, lane by lane.
inline __m128i halves(__m256i v) { return _mm_min_epu8(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)); }
// The least of each pair of bytes, widened to a word (the high byte shifted
// in is 0), then the least word in one instruction.
inline int leastbyte(__m128i m) {
  m = _mm_min_epu8(m, _mm_srli_epi16(m, 8));
  return _mm_cvtsi128_si32(_mm_minpos_epu16(m)) & 0xff;
}
#else
// notabove: bit i set where a[i] <= b[i]; equal: where a[i] == v.
inline uint64_t notabove(const int8_t* a, const int8_t* b) {
  return ~(mask16(_mm_cmpgt_epi8(load16(a, 0), load16(b, 0)), 0) | mask16(_mm_cmpgt_epi8(load16(a, 1), load16(b, 1)), 1) |
           mask16(_mm_cmpgt_epi8(load16(a, 2), load16(b, 2)), 2));
}
inline uint64_t equal(const int8_t* a, int v) {
  const __m128i b = _mm_set1_epi8(static_cast<char>(v));
  return mask16(_mm_cmpeq_epi8(load16(a, 0), b), 0) | mask16(_mm_cmpeq_epi8(load16(a, 1), b), 1) |
         mask16(_mm_cmpeq_epi8(load16(a, 2), b), 2);
}
inline int leastbyte(__m128i m) {
  m = _mm_min_epu8(m, _mm_srli_si128(m, 8));
  m = _mm_min_epu8(m, _mm_srli_si128(m, 4));
  m = _mm_min_epu8(m, _mm_srli_si128(m, 2));
  m = _mm_min_epu8(m, _mm_srli_si128(m, 1));
  return _mm_cvtsi128_si32(m) & 0xff;
}
#endif
#else
inline uint64_t notabove(const int8_t* a, const int8_t* b) {
  uint64_t m = 0;
  for (int i = 0; i < 48; ++i) m |= static_cast<uint64_t>(a[i] <= b[i]) << i;
  return m;
}
inline uint64_t equal(const int8_t* a, int v) {
  uint64_t m = 0;
  for (int i = 0; i < 48; ++i) m |= static_cast<uint64_t>(a[i] == v) << i;
  return m;
}
#endif
}  // namespace

template <Isa isa>
inline int Propagation::cheapestplain(int g, int lp, int& ll) const {
  int best = 1 << 14;
  for (uint64_t m = row[g]; m; m &= m - 1) {
    const int l = lowest(m);
    const int key = (lvalid[l] + svalid[lp + l]) << 6 | l;
    best = key < best ? key : best;
  }
  ll = best & 63;
  return best >> 6;
}

template <Isa isa>
inline int Propagation::leastsumplain(int g, int lp) const {
  int best = 1 << 14;
  for (uint64_t m = row[g]; m; m &= m - 1) {
    const int l = lowest(m);
    const int sum = lvalid[l] + svalid[lp + l];
    best = sum < best ? sum : best;
  }
  return best;
}

#if defined(__SSE2__)
// Every label of the row at once, in two blocks of 16 up to 32 edges (one
// of 32 in the AVX2 form).
template <Isa isa>
inline int Propagation::cheapest(int g, int lp, int q, int& ll) const {
  const int8_t* sv = svalid + lp;
#if defined(TREECENSUS_AVX2SCANS)
  const __m256i v = sums32(lvalid, sv, rowgap[g]);
  int low;
  uint64_t hits;
  if (q <= 32) {
    low = leastbyte(halves(v));
    hits = mask32(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(low))));
  } else {
    const __m128i v2 = sums(lvalid, sv, rowgap[g], 2);
    low = leastbyte(_mm_min_epu8(halves(v), v2));
    const __m256i m = _mm256_set1_epi8(static_cast<char>(low));
    hits = mask32(_mm256_cmpeq_epi8(v, m)) | mask16(_mm_cmpeq_epi8(v2, _mm256_castsi256_si128(m)), 2);
  }
#else
  const __m128i v0 = sums(lvalid, sv, rowgap[g], 0);
  const __m128i v1 = sums(lvalid, sv, rowgap[g], 1);
  int low;
  uint64_t hits;
  if (q <= 32) {
    low = leastbyte(_mm_min_epu8(v0, v1));
    const __m128i m = _mm_set1_epi8(static_cast<char>(low));
    hits = mask16(_mm_cmpeq_epi8(v0, m), 0) | mask16(_mm_cmpeq_epi8(v1, m), 1);
  } else {
    const __m128i v2 = sums(lvalid, sv, rowgap[g], 2);
    low = leastbyte(_mm_min_epu8(_mm_min_epu8(v0, v1), v2));
    const __m128i m = _mm_set1_epi8(static_cast<char>(low));
    hits = mask16(_mm_cmpeq_epi8(v0, m), 0) | mask16(_mm_cmpeq_epi8(v1, m), 1) | mask16(_mm_cmpeq_epi8(v2, m), 2);
  }
#endif
  ll = lowest(hits);
#ifdef TREECENSUS_CHECK
  int plainll = 0;
  assert(cheapestplain<isa>(g, lp, plainll) == low && plainll == ll);
#endif
  return low;
}
// The least sum alone, over 16 * blocks labels.
template <Isa isa, int blocks>
inline int Propagation::leastsum(int g, int lp) const {
  const int8_t* sv = svalid + lp;
#if defined(TREECENSUS_AVX2SCANS)
  __m128i v = halves(sums32(lvalid, sv, rowgap[g]));
#else
  __m128i v = _mm_min_epu8(sums(lvalid, sv, rowgap[g], 0), sums(lvalid, sv, rowgap[g], 1));
#endif
  if (blocks == 3) v = _mm_min_epu8(v, sums(lvalid, sv, rowgap[g], 2));
  const int low = leastbyte(v);
  assert(low == leastsumplain<isa>(g, lp));
  return low;
}
#else
template <Isa isa>
inline int Propagation::cheapest(int g, int lp, int, int& ll) const {
  return cheapestplain<isa>(g, lp, ll);
}
template <Isa isa, int blocks>
inline int Propagation::leastsum(int g, int lp) const {
  return leastsumplain<isa>(g, lp);
}
#endif

// The most constrained pair's group: the smallest score, the first group
// among equals, kept in one key without a branch.  The label is sought
// only in the group that wins.
template <Isa isa, int blocks>
inline int Propagation::mostconstrained(uint64_t opengroups, int none) const {
  int best = none;
  for (uint64_t o = opengroups; o; o &= o - 1) {
    const int g = lowest(o);
    const int key = (nvalid[g] + leastsum<isa, blocks>(g, pl[g])) << 6 | g;
    best = key < best ? key : best;
  }
  return best;
}

template <Isa isa>
int Propagation::pick(int& top, uint64_t opengroups, uint64_t openlabels, uint64_t openedges, int q, int n, int& k,
                      int& l) {
  if (top > 0) {
    --top;
    k = queue[2 * top];
    l = queue[2 * top + 1];
    return 1;
  }
  // A group's waiting leaves are its last ones: the most constrained pair
  // goes to the first waiting leaf, and a forced group labels them all
  // before anything else is picked.
  auto firstwaiting = [&](int g) { return first[g + 1] - wait[g]; };
  // Forced group: a parent with exactly as many open labels as waiting
  // leaves must give every one of those labels to its leaves, in order.
  // The first open group with no more labels than leaves decides: forced,
  // or short of labels.
  const uint64_t decides = notabove(nvalid, wait) & opengroups;
#ifdef TREECENSUS_CHECK
  // The scans at once against the counts one by one.
  for (uint64_t o = opengroups; o; o &= o - 1) {
    const int g = lowest(o);
    assert(((decides >> g) & 1u) == (nvalid[g] <= wait[g]));
  }
  for (uint64_t m = openlabels; m; m &= m - 1) assert(((equal(lvalid, 1) >> lowest(m)) & 1u) == (lvalid[lowest(m)] == 1));
  for (uint64_t m = openedges; m; m &= m - 1) assert(((equal(svalid, 1) >> lowest(m)) & 1u) == (svalid[lowest(m)] == 1));
#endif
  if (decides) {
    const int g = lowest(decides);
    if (nvalid[g] < wait[g]) return 0;
    int c = firstwaiting(g);
    for (uint64_t m = row[g]; m; m &= m - 1) {
      queue[2 * top] = c++;
      queue[2 * top + 1] = lowest(m);
      ++top;
    }
    --top;
    k = queue[2 * top];
    l = queue[2 * top + 1];
    return 1;
  }
  if (const uint64_t single = equal(lvalid, 1) & openlabels) {
    l = lowest(single);
    k = firstwaiting(lowest(col[l]));
    return 1;
  }
  if (const uint64_t single = equal(svalid, 1) & openedges) {
    const int e = lowest(single);
    const int g = lowest(side[e]);
    k = firstwaiting(g);
    l = modq[e + q - pl[g]];
    return 1;
  }
  // The most constrained pair: the first of the scan (groups, then labels,
  // ascending) with the smallest score.
  const int none = 4 * n << 6;
  const int best = q <= 32 ? mostconstrained<isa, 2>(opengroups, none) : mostconstrained<isa, 3>(opengroups, none);
  if (best == none) return 0;
  const int g = best & 63;
  cheapest<isa>(g, pl[g], q, l);
  k = firstwaiting(g);
  return 1;
}

template <Isa isa>
int Propagation::commit(int k, int l, int q) {
  const int g = group[k];
  const int lp = pl[g];
  const uint64_t gb = bit(g);
  assert((row[g] >> l) & 1u);
  assign[k] = l;
  const int w = --wait[g];
  lvalid[l] = -1;
  // Column sweep: label l is gone for every other group.  Each loses its
  // pair producing l + its parent's label, once for each waiting leaf.
  const uint64_t colm = col[l] & ~gb;
  col[l] = 0;
  for (uint64_t m = colm; m; m &= m - 1) {
    const int h = lowest(m);
    row[h] &= ~bit(l);
    rowgap[h][l] = 0xff;
    if (--nvalid[h] == 0) return 0;
    const int e = modq[l + pl[h]];
    assert(svalid[e] >= wait[h] && (side[e] & bit(h)) && (freeedges & bit(e)));
    side[e] &= ~bit(h);
    const int s = svalid[e] - wait[h];
    svalid[e] = svalid[e + q] = static_cast<int8_t>(s);
    unreachable += s == 0;
  }
  // Row sweep: leaf k takes no other label; its siblings lose l.  A pair
  // of the group produces a free edge label not yet produced, so the edge
  // label's count is above 0 before it is decremented.
  row[g] &= ~bit(l);
  rowgap[g][l] = 0xff;
  const int e0 = modq[l + lp];
  if (w > 0 && --nvalid[g] == 0) return 0;
  for (uint64_t m = row[g]; m; m &= m - 1) {
    const int ll = lowest(m);
    if (--lvalid[ll] == 0) return 0;
    const int e = modq[lp + ll];
    const int s = svalid[e] - 1;
    svalid[e] = svalid[e + q] = static_cast<int8_t>(s);
    unreachable += s == 0;
    if (w == 0) {
      col[ll] &= ~gb;
      side[e] &= ~gb;
    }
  }
  if (w == 0) {
    row[g] = 0;
    nvalid[g] = 0;
  }
  // Edge sweep: the edge label is produced now; its competitors go.  No
  // other group reaches it through l, their parents' labels being others.
  const uint64_t set = side[e0] & ~gb;
  side[e0] = 0;
  svalid[e0] = svalid[e0 + q] = -1;
  for (uint64_t m = set; m; m &= m - 1) {
    const int h = lowest(m);
    const int l2 = modq[e0 + q - pl[h]];
    assert((row[h] >> l2) & 1u);
    row[h] &= ~bit(l2);
    rowgap[h][l2] = 0xff;
    col[l2] &= ~bit(h);
    if (--nvalid[h] == 0) return 0;
    if ((lvalid[l2] -= wait[h]) == 0) return 0;
  }
  // Free-edge test.  For the states propsearch hands over (N entries, N + 1
  // free edge labels, every commitment producing a new one) two edge
  // labels without a pair already doom the call, which would then fail
  // later; the test only ends it sooner.  With more free edge labels than
  // that it decides.
  return !(freeedges && unreachable > 1);
}

// The table as first built from the parents' labels.  A call may fail on
// it: a group with no label, a label with no group, or two free edge labels
// no pair can produce.  All three show on the rows alone, before any column
// is made (of the calls from propsearch at 36 and 39 nodes, under 0.1 %).
template <Isa isa>
int State::buildtable(uint64_t freelabels, uint64_t fe) {
  Propagation& P = prop;
  const int q = nodem1;
  const int G = P.groups;
  // Group g may take label l when its edge label (pl + l) mod q is free:
  // the free edge labels rotated down by the parent's label.
  const uint64_t all = bit(q) - 1;
  uint64_t cover = 0, reached = 0;
  for (int g = 0; g < G; ++g) {
    const int pl = label[P.parent[g]];
    const uint64_t row = ((fe >> pl) | (fe << (q - pl))) & freelabels & all;
    if (row == 0) return 0;
    P.pl[g] = pl;
    P.row[g] = row;
    cover |= row;
    reached |= ((row << pl) | (row >> (q - pl))) & all;
  }
  if (cover != freelabels) return 0;
  // The free edge labels no group reaches are those left without a pair.
  const int unr = ones(fe & ~reached);
  if (unr > 1) return 0;

  P.freeedges = fe;
  clear8(P.lvalid, q);
  clear8(P.col, q);
  clear8(P.svalid, q);
  clear8(P.side, q);
  // The counts grow with the cells: cheaper than counting the bits after.
  for (int g = 0; g < G; ++g) {
    const int pl = P.pl[g];
    const uint64_t gb = bit(g);
    const int size = P.first[g + 1] - P.first[g];
    uint8_t* gap = P.rowgap[g];
    std::memset(gap, 0xff, sizeof P.rowgap[g]);
    int nv = 0;
    for (uint64_t m = P.row[g]; m; m &= m - 1) {
      const int l = lowest(m);
      P.col[l] |= gb;
      gap[l] = 0;
      P.lvalid[l] = static_cast<int8_t>(P.lvalid[l] + size);
      const int e = P.modq[pl + l];
      P.side[e] |= gb;
      P.svalid[e] = static_cast<int8_t>(P.svalid[e] + size);
      ++nv;
    }
    P.wait[g] = static_cast<int8_t>(size);
    P.nvalid[g] = static_cast<int8_t>(nv);
  }
  std::memcpy(P.svalid + q, P.svalid, static_cast<size_t>(q));
  P.unreachable = unr;
  // One free edge label may stay without a pair (the last node produces
  // it); more were turned away above.
  assert(P.unreachable <= 1);
  return 1;
}

template <Isa isa>
int State::propagate(uint64_t freelabels, uint64_t fe) {
  Propagation& P = prop;
  const int q = nodem1;
  const int n = node;
  assert(n <= maxnode && q < 64);
#ifdef TREECENSUS_CHECK
  for (int l = 0; l < q; ++l) {
    assert(((freelabels >> l) & 1u) == (labelused[l] == 0));
    assert(((fe >> l) & 1u) == (sideused[l] == 0));
  }
  assert((freelabels | fe) >> q == 0);
  // The leaves were listed for this tree: exactly they wait, by group.
  for (int i = 0; i < q; ++i) {
    if (i > 0 && cnt[i] == 1) assert(label[i] == -1);
    if (label[i] != -1) continue;
    int k = 0;
    while (k < P.entries && P.leaf[k] != i) ++k;
    assert(k < P.entries && adj[i][0] == P.parent[P.group[k]]);
  }
  for (int g = 0, k = 0; g < P.groups; ++g)
    for (; k < P.first[g + 1]; ++k) assert(P.group[k] == g);
  for (int x = 0; x < 2 * q; ++x) assert(P.modq[x] == x % q);
#endif
  const int nfree = ones(freelabels);
  workpoint += limits::propworkperlabel * nfree;
  const int N = P.entries;

  // The sum test.  In the states propsearch hands over (N entries, N free
  // labels, N + 1 free edge labels) the leaves take every free label, one
  // each, and produce all free edge labels but one, so mod q the sum of the
  // edge labels they produce is that of the free labels plus each group's
  // parent's label once per leaf, and the one they leave over (the last
  // node's) is the sum of the free edge labels less that.  A labelling that
  // leaves another over, or produces that one, cannot be completed: no free
  // edge label but that one may be left without a pair, and the commitment
  // that produces it dooms the call.  About half the calls fail the test
  // before the table is built, most of the rest after a few commitments,
  // where the commitments alone would go on to fail later; it never ends a
  // call that would have completed.  The checked build runs the
  // commitments on all the same, and asserts that they fail.
  const bool sumtest = nfree == N && ones(fe) == N + 1;
  int over = 0;  // the free edge label the leaves leave over
  if (sumtest) {
    int t = indexsum(fe) - indexsum(freelabels);
    for (int g = 0; g < P.groups; ++g) t -= (P.first[g + 1] - P.first[g]) * label[P.parent[g]];
    over = t % q;
    if (over < 0) over += q;
  }
#ifdef TREECENSUS_CHECK
  constexpr bool runon = true;
#else
  constexpr bool runon = false;
#endif
  bool doomed = sumtest && !((fe >> over) & 1u);
  if (doomed && !runon) return 0;
  if (!buildtable<isa>(freelabels, fe)) return 0;
  // A free edge label other than the one left over with no pair left.
  auto stranded = [&] { return P.unreachable > 0 && P.svalid[over] != 0; };
  doomed = doomed || (sumtest && stranded());
  if (doomed && !runon) return 0;

  int top = 0;  // pending pairs on the stack
  // The groups with leaves still waiting, the labels not yet given and the
  // free edge labels not yet produced, for the scans.
  uint64_t opengroups = bit(P.groups) - 1;
  uint64_t openlabels = freelabels, openedges = fe;
  for (int committed = 0; committed < N; ++committed) {
#ifdef TREECENSUS_CHECK
    P.check(freelabels, q);
    for (int g = 0; g < P.groups; ++g) assert(((opengroups >> g) & 1u) == (P.wait[g] > 0));
#endif
    int k = 0, l = 0;
    if (!P.pick<isa>(top, opengroups, openlabels, openedges, q, n, k, l)) return 0;
    const int g = P.group[k];
    if (!P.commit<isa>(k, l, q)) return 0;
    const int e = P.modq[l + P.pl[g]];
    openlabels &= ~bit(l);
    openedges &= ~bit(e);
    if (P.wait[g] == 0) opengroups &= ~bit(g);
    doomed = doomed || (sumtest && (e == over || stranded()));
    if (doomed && !runon) return 0;
  }
  // Only a labelling the sum test let pass completes.
  assert(!doomed);

  for (int k = 0; k < N; ++k) label[P.leaf[k]] = static_cast<int8_t>(P.assign[k]);
  for (int e = 0; e < q; ++e) sideused[e] = 0;
  // Every label is below q now, so one subtraction replaces the division.
  for (int i = 1; i < q; ++i) sideused[addmod(label[i], label[adj[i][0]], q)] = 1;
  labellast();
  return 1;
}

// The search as a loop over an explicit stack, on a local copy of the try
// count: every store to the byte array label[] could alias any member,
// which would keep them all out of registers.  A level is the choice of a
// label for an inner node a; its frame keeps the rotated candidates left
// (the current one lowest) and what turns a bit into a label.
template <Isa isa>
int State::propstep(int a, uint64_t lused, uint64_t sused) {
  const int n = node;
  const int q = nodem1;
  const int budget = DFSThreshold;
  const uint64_t all = (uint64_t{1} << q) - 1;
  // ceil(2^32 / n): for r < 2^15 and n < 64, (r * rec) >> 32 is r / n
  // exactly, since rec * n = 2^32 + t with t < n, and r * t < 2^21.  Taken
  // as floor((2^32 - 1) / n) + 1, equal for every n, with a 32-bit division
  // in place of a 64-bit one on every attempt.
  const uint64_t rec = uint64_t{0xffffffffu / static_cast<uint32_t>(n)} + 1;
  int tc = tricount;
  const int* const skipto = prop.skipto;
  const int* const skiptries = prop.skiptries;
  struct Level {
    uint64_t m;  // candidates left, rotated down by f
    int a, f, pl;
  } st[cap];
  int depth = 0;
  Level cur;  // the top level, also in registers
  for (;;) {
    // Enter the level of node a.
    if (a < n) {
      tc += skiptries[a];
      a = skipto[a];
    }
    const bool leafphase = a == n;
    uint64_t m = 0;
    if (leafphase) {
      // Leaving tricount above the budget makes a failed leaf phase end the
      // whole attempt instead of backtracking into the inner nodes.
      workpoint += tc;
      tc += budget;
      tricount = tc;
      if (propagate<isa>(~lused & all, ~sused & all)) return 1;
    } else {
      const int r = nextrand();
      if (q > 0) {
        // The scan starts after r mod node and wraps at nodem1: the labels
        // e with neither the label nor the edge label (pl + e) mod q in use,
        // taken from the first candidate on, cyclically.
        int f = r - static_cast<int>((static_cast<uint64_t>(r) * rec) >> 32) * n + 1;
        if (f >= q) f = 0;
        const int pl = label[adj[a][0]];
        const uint64_t reach = ~((sused >> pl) | (sused << (q - pl))) & all;
        m = reach & ~lused & all;
        m = f == 0 ? m : (m >> f) | (m << (64 - f));
        cur = {m, a, f, pl};
        if (m) st[depth++] = cur;
      }
    }
    // Without a candidate the level returns 0 to the one below it, which
    // stops at the budget or takes its next candidate.
    if (!m) {
      for (;;) {
        if (depth == 0 || tc > budget) {
          tricount = tc;
          return 0;
        }
        Level& v = st[depth - 1];
        const int e = (__builtin_ctzll(v.m) + v.f) & 63;
        int s = v.pl + e;
        if (s >= q) s -= q;
        label[v.a] = -1;
        labelused[e] = 0;
        sideused[s] = 0;
        lused &= ~(uint64_t{1} << e);
        sused &= ~(uint64_t{1} << s);
        v.m &= v.m - 1;
        if (v.m) {
          cur = v;
          break;
        }
        --depth;
      }
    }
    // The top level takes its current candidate.
    const int e = (__builtin_ctzll(cur.m) + cur.f) & 63;
    int s = cur.pl + e;
    if (s >= q) s -= q;
    label[cur.a] = static_cast<int8_t>(e);
    labelused[e] = 1;
    sideused[s] = 1;
    lused |= uint64_t{1} << e;
    sused |= uint64_t{1} << s;
    a = cur.a + 1;
  }
}
