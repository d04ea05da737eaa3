#include <algorithm>
#include <cstring>
#include <thread>

#include "tools/census/count.h"
#include "tools/census/plan.h"
#include "tree/centredpath.h"

namespace census {

CutPlan::CutPlan(const PlanOptions& o) : o_(o) {
  if (o_.prefix.empty()) o_.prefix = "wu_n" + std::to_string(o_.node);
  const int threads = std::max(1, o_.threads);
  for (int t = 0; t < threads; ++t) counters_.push_back(std::make_unique<Counter>(o_.node));
  total_ = counters_[0]->total();
  pertree_ = treeworkat(o_.node);
  const int64_t target = std::max<int64_t>(1, (o_.work - unitwork) / pertree_);
  units_ = std::max<int64_t>(1, (trees() + target - 1) / target);
  share_ = std::max<int64_t>(1, trees() / units_ / 16);
}

CutPlan::~CutPlan() = default;

// Boundary k ends unit k - 1: the centred path before the first, the star
// after the last.  In between, the block of the prefix that holds the k-th
// share's end is taken apart value by value until it holds at most a
// sixteenth of a unit (and not the enumeration's last tree), and the unit
// ends on that block's last tree.
CutPlan::Boundary CutPlan::boundary(Counter& c, int64_t k) const {
  Boundary b;
  const int n = o_.node;
  if (k == 0) {
    centredpath(b.tree, n);
  } else if (k == units_) {
    b.tree[0] = 0;
    for (int i = 1; i < n; ++i) b.tree[i] = 1;
  } else {
    const int64_t want = 1 + static_cast<int64_t>(static_cast<__int128>(k) * trees() / units_);
    int8_t p[cap + 1] = {};
    int len = 1;
    for (;;) {
      ++len;
      // The largest value whose block ends at `want` or later.
      int lo = 1, hi = p[len - 2] + 1;
      while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        p[len - 1] = static_cast<int8_t>(mid);
        if (total_ - c.below(p, len) >= want)
          lo = mid;
        else
          hi = mid - 1;
      }
      p[len - 1] = static_cast<int8_t>(lo);
      const int64_t end = total_ - c.below(p, len);
      if (len == n || (c.block(p, len) <= share_ && end < total_)) break;
    }
    c.lastof(p, len, b.tree);
  }
  b.tree[n] = 0;
  b.pos = c.position(b.tree);
  b.head = c.headindex(b.tree);
  b.headend = c.lastinhead(b.tree);
  if (o_.caterpillars) b.caterpillars = c.caterpillartotal() - c.caterpillarsbelow(b.tree, n);
  return b;
}

std::vector<Unit> CutPlan::cut(int64_t from, int64_t to) {
  std::vector<Unit> out;
  if (from >= to) return out;
  // Boundaries from .. to, in slices of one thread each.
  std::vector<Boundary> bounds(static_cast<size_t>(to - from + 1));
  const int64_t threads = std::min<int64_t>(static_cast<int64_t>(counters_.size()), to - from + 1);
  auto slice = [&](int64_t t) {
    const int64_t lo = from + (to - from + 1) * t / threads, hi = from + (to - from + 1) * (t + 1) / threads;
    for (int64_t k = lo; k < hi; ++k) bounds[static_cast<size_t>(k - from)] = boundary(*counters_[t], k);
  };
  std::vector<std::thread> pool;
  for (int64_t t = 1; t < threads; ++t) pool.emplace_back(slice, t);
  slice(0);
  for (std::thread& t : pool) t.join();
  const int n = o_.node;
  for (int64_t k = from; k < to; ++k) {
    const Boundary& a = bounds[static_cast<size_t>(k - from)];
    const Boundary& b = bounds[static_cast<size_t>(k - from + 1)];
    Unit u;
    u.index = k;
    char name[64];
    std::snprintf(name, sizeof name, "_%05lld", static_cast<long long>(k));
    u.name = o_.prefix + name;
    std::memcpy(u.start, a.tree, cap);
    std::memcpy(u.last, b.tree, cap);
    u.start[n] = u.last[n] = 0;
    u.trees = b.pos - a.pos;
    u.caterpillars = b.caterpillars - a.caterpillars;
    // The rest of the starting tree's head, unless it ended there, and
    // every head up to the end's.
    u.heads = b.head - a.head + (a.headend ? 0 : 1);
    u.work = u.trees * pertree_ + unitwork;
    u.seed = o_.derived ? unitseed(o_.seed, k) : o_.seed;
    u.hasend = 1;
    std::memcpy(u.end, b.tree, cap);
    u.end[n] = 0;
    out.push_back(u);
  }
  return out;
}

}  // namespace census
