#include "tools/census/count.h"

#include <algorithm>
#include <cstring>

#include "app/state/state.h"
#include "tree/centredpath.h"

namespace census {

namespace {

// Multisets of a set that has a[t] members of t vertices (t = 1 .. size),
// by their total number of vertices: the Euler transform, by
// s F(s) = sum_k b(k) F(s - k) with b(k) = sum over d | k of d a(d).  The
// sums pass 64 bits on the way to counts that do not.
void multisets(const int64_t* a, int size, int64_t* out) {
  __int128 b[cap + 1] = {};
  for (int d = 1; d <= size; ++d)
    if (a[d] != 0)
      for (int k = d; k <= size; k += d) b[k] += static_cast<__int128>(d) * a[d];
  out[0] = 1;
  for (int s = 1; s <= size; ++s) {
    __int128 sum = 0;
    for (int k = 1; k <= s; ++k) sum += b[k] * out[s - k];
    out[s] = static_cast<int64_t>(sum / s);
  }
}

// Whether a[0..la) lies lexicographically at or below b[0..lb), a proper
// prefix counting as below.
bool atmost(const int8_t* a, int la, const int8_t* b, int lb) {
  const int l = std::min(la, lb);
  for (int i = 0; i < l; ++i)
    if (a[i] != b[i]) return a[i] < b[i];
  return la <= lb;
}

// The end of the subtree that starts at position i of a level sequence.
int subtreeend(const int8_t* z, int len, int i) {
  int e = i + 1;
  while (e < len && z[e] > z[i]) ++e;
  return e;
}

}  // namespace

Counter::Counter(int node) : n_(node) {
  // Rooted trees by size and height: a tree h high is a root over a forest
  // whose highest tree is h - 1 high.
  const int w = n_ + 1;
  rooted_.assign(static_cast<size_t>(w) * w, 0);
  std::vector<int64_t> lower(w, 0), upto(w, 0), cur(w, 0);  // forests at most h - 2, h - 1 high
  lower[0] = 1;
  upto[0] = 1;  // only the empty forest is at most -1 high
  for (int h = 0; h <= n_; ++h) {
    std::vector<int64_t> sized(w, 0);
    for (int t = 1; t <= n_; ++t) {
      const int64_t v = upto[t - 1] - (h == 0 ? 0 : lower[t - 1]);
      rooted_[t * w + h] = v;
      sized[t] = 0;
    }
    // Forests at most h high, from the rooted trees at most h high.
    for (int t = 1; t <= n_; ++t)
      for (int k = 0; k <= h; ++k) sized[t] += rooted_[t * w + k];
    multisets(sized.data(), n_, cur.data());
    lower = upto;
    upto = cur;
  }
  int8_t first[cap];
  centredpath(first, n_);
  total_ = n_ >= 3 ? rankle(first) : 0;
}

int64_t Counter::Figures::forest(int h, int s, int n) const {
  if (h < 0) return h == -1 && s == 0 ? 1 : 0;
  if (h > height) h = height;
  return forests[static_cast<size_t>(h) * (n + 1) + s];
}

const Counter::Figures& Counter::figures(const int8_t* y, int len) {
  const std::string key(reinterpret_cast<const char*>(y), static_cast<size_t>(len));
  if (auto it = memo_.find(key); it != memo_.end()) return it->second;
  // The children's figures first: each is a subtree one level down.
  std::vector<const Figures*> kids;
  int height = 0;
  for (int i = 1; i < len;) {
    const int e = subtreeend(y, len, i);
    int8_t sub[cap];
    for (int k = i; k < e; ++k) sub[k - i] = static_cast<int8_t>(y[k] - 1);
    kids.push_back(&figures(sub, e - i));
    height = std::max(height, 1 + kids.back()->height);
    i = e;
  }
  Figures f;
  f.size = len;
  f.height = height;
  const int w = n_ + 1, hw = height + 1;
  f.below.assign(static_cast<size_t>(w) * hw, 0);
  if (!kids.empty()) {
    // Below y: the lone vertex, a root over a forest below the first child,
    // or a root over the first j - 1 children and then a forest below the
    // j-th (or nothing more).
    f.below[1 * hw + 0] = 1;
    const Figures& first = *kids[0];
    for (int s = 1; s + 1 <= n_; ++s)
      for (int h = 0; h <= first.height; ++h)
        f.below[(1 + s) * hw + h + 1] += first.forest(h, s, n_) - first.forest(h - 1, s, n_);
    int pre = 1 + first.size;
    for (size_t j = 1; j < kids.size(); ++j) {
      const Figures& k = *kids[j];
      for (int s = 0; pre + s <= n_; ++s) f.below[(pre + s) * hw + height] += k.forest(k.height, s, n_);
      pre += k.size;
    }
  }
  f.forests.assign(static_cast<size_t>(hw) * w, 0);
  std::vector<int64_t> sized(w, 0);
  for (int h = 0; h <= height; ++h) {
    for (int t = 1; t <= n_; ++t) sized[t] += f.below[t * hw + h];
    multisets(sized.data(), n_, &f.forests[static_cast<size_t>(h) * w]);
  }
  return memo_.emplace(key, std::move(f)).first->second;
}

bool Counter::canonical(const int8_t* z) const {
  if (z[0] != 0) return false;
  for (int i = 1; i < n_; ++i)
    if (z[i] < 1 || z[i] > z[i - 1] + 1) return false;
  // Every vertex's child subtrees in non-increasing order: each child's
  // sequence at most its previous sibling's.
  for (int v = 0; v < n_; ++v) {
    const int end = subtreeend(z, n_, v);
    int prev = -1, prevend = -1;
    for (int c = v + 1; c < end;) {
      const int e = subtreeend(z, n_, c);
      if (prev >= 0 && !atmost(z + c, e - c, z + prev, prevend - prev)) return false;
      prev = c;
      prevend = e;
      c = e;
    }
  }
  return true;
}

bool Counter::representative(const int8_t* z) const {
  return n_ >= 3 && canonical(z) && checkcentre(z, n_) == 0;
}

int64_t Counter::rankle(const int8_t* z) {
  const int n1 = n_ - 1;
  std::vector<int> kid;  // where the root's children start
  for (int i = 1; i < n_; i = subtreeend(z, n_, i)) kid.push_back(i);
  kid.push_back(n_);
  int8_t sub[cap];
  auto child = [&](size_t j) -> const Figures& {
    for (int k = kid[j]; k < kid[j + 1]; ++k) sub[k - kid[j]] = static_cast<int8_t>(z[k] - 1);
    return figures(sub, kid[j + 1] - kid[j]);
  };
  const Figures& x = child(0);
  const int c = x.size, g = x.height;
  int64_t count = 0;
  // The first principal subtree below z's: every multiset of trees below it
  // whose largest member, the first principal subtree, leaves the root a
  // centre.
  for (int h = 0; h <= g; ++h) {
    // One centre: the greatest height twice or more.
    int64_t once = 0;
    for (int t = 1; t <= n1; ++t) once += x.lower(t, h) * x.forest(h - 1, n1 - t, n_);
    count += x.forest(h, n1, n_) - x.forest(h - 1, n1, n_) - once;
    if (h == 0) continue;
    // Two centres, the first principal subtree the smaller side: it alone
    // h high, the rest exactly h - 1.
    for (int t = 1; 2 * t < n_; ++t)
      count += x.lower(t, h) * (x.forest(h - 1, n1 - t, n_) - x.forest(h - 2, n1 - t, n_));
    // Equal halves: the first principal subtree at most the rest, a tree of
    // its own size and height; those below z's first form the lowest part
    // of their class.
    if (n_ % 2 == 0) {
      const int64_t a = x.lower(n_ / 2, h);
      count += a * rooted(n_ / 2, h) - a * (a - 1) / 2;
    }
  }
  if (kid.size() <= 2) return count;
  // The first principal subtree z's own: the rest at most z's rest, a list
  // of trees that first falls below z's at its first member (or stops), at
  // a later one, or not at all.
  const int s = n1 - c;
  const Figures& second = child(1);
  int64_t tail = 1;
  for (size_t j = 2, pre = kid[2] - kid[1]; j + 1 < kid.size(); pre += kid[j + 1] - kid[j], ++j) {
    const Figures& k = child(j);
    tail += k.forest(k.height, s - static_cast<int>(pre), n_);
  }
  auto rests = [&](int h) -> int64_t {
    if (h < 0 || h > second.height) return 0;
    return second.forest(h, s, n_) - second.forest(h - 1, s, n_) + (h == second.height ? tail : 0);
  };
  count += rests(g);
  if (2 * c < n_) count += rests(g - 1);
  if (2 * c == n_) {
    // Equal halves: a rest that is a tree of c vertices and height g, from
    // z's first principal subtree up to z's rest.
    int8_t rest[cap];
    rest[0] = 0;
    std::memcpy(rest + 1, z + kid[1], static_cast<size_t>(n_ - kid[1]));
    const Figures& r = figures(rest, n_ - c);
    const int64_t upto = (g <= r.height ? r.lower(c, g) : 0) + (r.height == g ? 1 : 0);
    count += std::max<int64_t>(0, upto - x.lower(c, g));
  }
  return count;
}

int64_t Counter::below(const int8_t* q, int len) {
  if (memo_.size() > keep) memo_.clear();
  if (below_.size() > 16 * keep) below_.clear();
  std::string key(reinterpret_cast<const char*>(q), static_cast<size_t>(len));
  if (auto it = below_.find(key); it != below_.end()) return it->second;
  const int64_t v = uncached(q, len);
  below_.emplace(std::move(key), v);
  return v;
}

int64_t Counter::uncached(const int8_t* q, int len) {
  int8_t z[cap + 1];
  std::memcpy(z, q, static_cast<size_t>(len));
  for (;;) {
    if (len <= 1) return len == 1 && z[0] > 0 ? total_ : 0;
    for (int i = len; i < n_; ++i) z[i] = 1;
    bool level = z[0] == 0;
    for (int i = 1; i < len && level; ++i) level = z[i] >= 1 && z[i] <= z[i - 1] + 1;
    if (level && canonical(z)) return rankle(z) - (checkcentre(z, n_) == 0 ? 1 : 0);
    // No tree begins so: those below are the ones below every sequence
    // that begins with the parent prefix and a larger value here.
    --len;
    ++z[len - 1];
  }
}

int64_t Counter::block(const int8_t* p, int len) {
  int8_t next[cap];
  std::memcpy(next, p, static_cast<size_t>(len));
  ++next[len - 1];
  return below(next, len) - below(p, len);
}

bool Counter::lastof(const int8_t* p, int len, int8_t* tree) {
  if (block(p, len) == 0) return false;
  int8_t z[cap + 1] = {};
  std::memcpy(z, p, static_cast<size_t>(len));
  for (int i = len; i < n_; ++i) z[i] = 1;
  if (!representative(z))
    for (int i = len; i < n_; ++i)
      for (z[i] = 1; block(z, i + 1) == 0; ++z[i]) {
      }
  std::memcpy(tree, z, static_cast<size_t>(n_));
  tree[n_] = 0;
  return true;
}

void Counter::at(int64_t pos, int8_t* tree) {
  int8_t z[cap + 1] = {};
  for (int i = 1; i < n_; ++i) {
    // The largest value whose block ends at pos or later.
    int lo = 1, hi = z[i - 1] + 1;
    while (lo < hi) {
      const int mid = (lo + hi + 1) / 2;
      z[i] = static_cast<int8_t>(mid);
      if (total_ - below(z, i + 1) >= pos)
        lo = mid;
      else
        hi = mid - 1;
    }
    z[i] = static_cast<int8_t>(lo);
  }
  std::memcpy(tree, z, static_cast<size_t>(n_));
  tree[n_] = 0;
}

int64_t Counter::headindex(const int8_t* tree) {
  int hl = 2;
  while (hl < n_ && tree[hl] != 1) ++hl;
  int8_t sub[cap];
  for (int k = 1; k < hl; ++k) sub[k - 1] = static_cast<int8_t>(tree[k] - 1);
  const Figures& x = figures(sub, hl - 1);
  // The heads before it: every first principal subtree above it that
  // leaves a rest, class by class of size t and height h.  A rest of s
  // vertices as high as the subtree takes s > h (a path and leaves); one
  // level lower, s >= h, when the subtree is the smaller side; equal halves
  // always have one (the subtree's own shape).
  int64_t before = 0;
  for (int t = 1; t + 1 < n_; ++t) {
    const int s = n_ - 1 - t;
    for (int h = 0; h < t; ++h) {
      const bool some = s >= h + 1 || (h >= 1 && 2 * t < n_ && s >= h) || (h >= 1 && 2 * t == n_);
      if (!some) continue;
      before += rooted(t, h) - (h <= x.height ? x.lower(t, h) : 0) - (t == x.size && h == x.height ? 1 : 0);
    }
  }
  return before + 1;
}

bool Counter::lastinhead(const int8_t* tree) {
  int hl = 2;
  while (hl < n_ && tree[hl] != 1) ++hl;
  return position(tree) == total_ - below(tree, hl + 1);
}

}  // namespace census
