// Small arithmetic the search shares: the one generator's step, residues
// of labels, and the compares and clears of short arrays.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/limits.h"

using limits::cap;

// A 32-bit linear congruential step; the draw is bits 16 to 30 so that every
// platform gives the same 15-bit value from the same state.  The step and
// the draw stand apart for the searches that keep the state in a register
// or jump it ahead by many steps at once.
constexpr uint32_t randmul = 214013u;
constexpr uint32_t randinc = 2531011u;
constexpr uint32_t randstep(uint32_t x) { return x * randmul + randinc; }
constexpr int randdraw(uint32_t x) { return static_cast<int>((x >> 16) & 0x7fffu); }

// Residues modulo q of labels 0..q, and the sum of two residues, without a
// division or a branch.
inline int residue(int a, int q) { return a - (q & -static_cast<int>(a == q)); }
inline int sumresidue(int x, int y, int q) {
  const int e = x + y - q;
  return e + (q & -static_cast<int>(e < 0));
}

// Below this number of edges the sum of two labels of 0..q stays below 64,
// so that the labels and their sums fit one 64-bit mask each.
constexpr int foldedq = 32;
// The residues modulo q < foldedq of the values in a mask of 0..2q, each
// bit v + q or v + 2q moved down to v.
inline uint64_t foldresidues(uint64_t m, int q) {
  const uint64_t all = ~uint64_t{0} >> (64 - q);
  return (m & all) | ((m >> q) & all) | ((m >> 2 * q) & 1u);
}

// The first of positions 0 to n - 1 (n <= cap) at which a and b differ, n
// when none does, eight positions at a time: the arrays hold cap entries, a
// multiple of eight, so the last block read never passes their end, and a
// difference at or beyond n in it is not counted.  The lowest differing
// byte of a block is its first position on a little-endian machine; a
// big-endian one reverses the bytes first.
static_assert(cap % 8 == 0, "blocks of eight must end within the arrays");
inline int firstdiff(const int8_t (&a)[cap], const int8_t (&b)[cap], int n) {
  for (int i = 0; i < n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      x = __builtin_bswap64(x);
      y = __builtin_bswap64(y);
#endif
      const int j = i + __builtin_ctzll(x ^ y) / 8;
      return j < n ? j : n;
    }
  }
  return n;
}

// Entries 0 to n - 1 of a cap-entry array cleared eight at a time: blocks of
// a fixed size are a few stores in line, where a loop of n stores becomes a
// library call costing more than the stores for these short arrays.  The
// entries up to the next multiple of eight are cleared too; the callers
// never read them.
template <class T>
inline void clear8(T* a, int n) {
  for (int i = 0; i < n; i += 8) std::memset(a + i, 0, 8 * sizeof(T));
}
