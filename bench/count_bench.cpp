// The counted enumeration against a whole walk at node counts too large for
// the tests: every block of a prefix up to `depth` values (its trees and
// caterpillars), and the position of every 2^20-th tree both ways.  Prints
// the blocks checked, the faults and the time per counted block.
//
//   count_bench [--depth D] N...      (default depth 7)
//
// With --units: the data files of K sample units of T trees each, spread
// evenly over the census of N nodes (the i-th starts at position
// (2i + 1) / 2K of it), one per line: heads, starting tree, end tree.
//
//   count_bench --units N K T
//
// With --merge: the merge's caterpillar count over K units that cut the
// census of N nodes evenly (inside heads), the units made first and the
// counting timed alone; prints the time per unit and checks the sum against
// the closed count.
//
//   count_bench --merge N K
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "label/state.h"
#include "tools/census/count.h"
#include "tools/census/gridcensus.h"
#include "tree/centredpath.h"

namespace {
std::string text(const int8_t* t, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + t[i]);
  return s;
}

int units(int n, int64_t k, int64_t size) {
  census::Counter c(n);
  for (int64_t i = 0; i < k; ++i) {
    const int64_t p = static_cast<int64_t>(static_cast<double>(c.total()) * (2 * i + 1) / (2 * k));
    int8_t a[cap], b[cap];
    c.at(p, a);
    c.at(p + size < c.total() ? p + size : c.total(), b);
    const int64_t heads = c.headindex(b) - c.headindex(a) + (c.lastinhead(a) ? 0 : 1);
    std::printf("%lld %s %s\n", static_cast<long long>(heads), text(a, n).c_str(), text(b, n).c_str());
  }
  return 0;
}
int merge(int n, int64_t k) {
  if (n < 3 || n > 39 || k < 1) {
    std::fprintf(stderr, "count_bench: node counts are 3 to 39, units at least 1\n");
    return 2;
  }
  census::Counter c(n);
  k = std::min<int64_t>(k, c.total() - 1);
  std::vector<census::Unit> units(static_cast<size_t>(k));
  int64_t at = 1;
  for (int64_t i = 0; i < k; ++i) {
    census::Unit& u = units[static_cast<size_t>(i)];
    const int64_t all = c.total() - 1;  // (all * (i + 1)) / k without passing 64 bits
    const int64_t end = 1 + all / k * (i + 1) + all % k * (i + 1) / k;
    if (i == 0)
      centredpath(u.start, n);
    else
      std::memcpy(u.start, units[static_cast<size_t>(i - 1)].last, cap);
    c.at(end, u.last);
    u.trees = end - at;
    at = end;
  }
  census::CaterpillarCount count(n);
  int64_t sum = 0;
  bool followed = true;
  const auto t0 = std::chrono::steady_clock::now();
  int64_t refused = -1;
  for (const census::Unit& u : units) {
    int64_t cats = 0;
    if (!count.count(u, cats) && followed) {
      followed = false;
      refused = &u - units.data();
    }
    sum += cats;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const bool right = followed && sum == census::censuscaterpillars(n);
  std::printf("n=%d: %lld units, caterpillars counted in %.2f s (%.1f us a unit), sum %s the closed count\n", n,
              static_cast<long long>(k), s, 1e6 * s / static_cast<double>(k), right ? "equals" : "DIFFERS FROM");
  if (!followed) std::printf("  unit %lld refused as not following the one before\n", static_cast<long long>(refused));
  return right ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--units") == 0)
    return units(std::atoi(argv[2]), std::atoll(argv[3]), std::atoll(argv[4]));
  if (argc == 4 && std::strcmp(argv[1], "--merge") == 0) return merge(std::atoi(argv[2]), std::atoll(argv[3]));
  int depth = 7, faults = 0;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--depth") == 0 && i + 1 < argc)
      depth = std::atoi(argv[++i]);
    else
      sizes.push_back(std::atoi(argv[i]));
  }
  for (const int n : sizes) {
    if (n < 3 || n > 39) {
      std::fprintf(stderr, "count_bench: node counts are 3 to 39\n");
      return 2;
    }
    const int d = depth < n ? depth : n;
    census::Counter c(n);
    State s;
    s.node = n;
    s.nodem1 = n - 1;
    centredpath(s.layout, n);
    int8_t prev[cap] = {};
    std::vector<int64_t> trees(d + 1, 0), cats(d + 1, 0);
    int64_t pos = 0, blocks = 0;
    double counting = 0;
    auto check = [&](int len) {  // the block of prev[0..len) is complete
      const auto t0 = std::chrono::steady_clock::now();
      const int64_t a = c.block(prev, len), b = c.caterpillars(prev, len);
      counting += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      ++blocks;
      if (a != trees[len] || b != cats[len]) {
        ++faults;
        std::printf("n=%d: a block of %d values: counted %lld trees, %lld caterpillars; walked %lld, %lld\n", n, len,
                    static_cast<long long>(a), static_cast<long long>(b), static_cast<long long>(trees[len]),
                    static_cast<long long>(cats[len]));
      }
      trees[len] = cats[len] = 0;
    };
    const auto start = std::chrono::steady_clock::now();
    bool more = true;
    while (more) {
      ++pos;
      int same = 0;
      if (pos > 1)
        while (same < d && prev[same] == s.layout[same]) ++same;
      if (pos > 1)
        for (int len = d; len > same; --len) check(len);
      std::memcpy(prev, s.layout, cap);
      const bool cat = s.iscaterpillar() != 0;
      for (int len = 1; len <= d; ++len) {
        ++trees[len];
        cats[len] += cat;
      }
      if ((pos & ((1 << 20) - 1)) == 0) {
        int8_t t[cap];
        c.at(pos, t);
        if (c.position(s.layout) != pos || std::memcmp(t, s.layout, static_cast<size_t>(n)) != 0) {
          ++faults;
          std::printf("n=%d: tree %lld placed at %lld\n", n, static_cast<long long>(pos),
                      static_cast<long long>(c.position(s.layout)));
        }
      }
      more = s.advancetree() != 0;
    }
    for (int len = d; len >= 1; --len) check(len);
    if (pos != c.total()) ++faults;
    const double all = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("n=%d: %lld trees walked, %lld blocks of up to %d values counted and checked (%.1f us each), "
                "%.1f s in all\n",
                n, static_cast<long long>(pos), static_cast<long long>(blocks), d, 1e6 * counting / blocks, all);
    std::fflush(stdout);
  }
  std::printf("%d faults\n", faults);
  return faults == 0 ? 0 : 1;
}
