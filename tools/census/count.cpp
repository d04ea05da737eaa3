#include "tools/census/count.h"

#include <algorithm>
#include <cstring>

#include "label/state.h"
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
  // Chains by size and height: a root over leaves and one chain a level
  // lower (a star when 1 high).
  chains_.assign(static_cast<size_t>(w) * w, 0);
  chains_[1 * w + 0] = 1;
  for (int t = 2; t <= n_; ++t) {
    chains_[t * w + 1] = 1;
    for (int h = 2; h < t; ++h)
      for (int u = h; u < t; ++u) chains_[t * w + h] += chains_[u * w + h - 1];
  }
  int8_t first[cap];
  centredpath(first, n_);
  total_ = n_ >= 3 ? rankle(first) : 0;
  cattotal_ = n_ >= 3 ? caterpillarsle(first) : 0;
}

int64_t Counter::Figures::forest(int h, int s, int n) const {
  if (h < 0) return h == -1 && s == 0 ? 1 : 0;
  if (h > height) h = height;
  return forests[static_cast<size_t>(h) * (n + 1) + s];
}

int64_t Counter::Figures::withchain(int h, int s, int n) const {
  if (h < 0) return h == -1 && s == 0 ? 1 : 0;
  if (h > height) h = height;
  return onechain[static_cast<size_t>(h) * (n + 1) + s];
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
  // Chains below y: a root over leaves and at most one chain, below the
  // first child, or over the first j - 1 children (chains, one of them no
  // leaf at most) and then leaves and what chain is still allowed below the
  // j-th.
  f.chains.assign(static_cast<size_t>(w) * hw, 0);
  f.chain = true;
  int nonleaf = 0;
  for (const Figures* k : kids) {
    f.chain = f.chain && k->chain;
    nonleaf += k->size > 1;
  }
  f.chain = f.chain && nonleaf <= 1;
  if (!kids.empty()) {
    const Figures& first = *kids[0];
    for (int s = 1; s + 1 <= n_; ++s)
      for (int h = 0; h <= first.height; ++h)
        f.chains[(1 + s) * hw + h + 1] += first.withchain(h, s, n_) - first.withchain(h - 1, s, n_);
    int pre = 1 + first.size, inner = first.size > 1;
    for (size_t j = 1; j < kids.size() && kids[j - 1]->chain && inner <= 1; ++j) {
      const Figures& k = *kids[j];
      for (int s = 0; pre + s <= n_; ++s)
        f.chains[(pre + s) * hw + height] += inner == 0 ? k.withchain(k.height, s, n_) : k.leaves(s);
      pre += k.size;
      inner += k.size > 1;
    }
  }
  f.onechain.assign(static_cast<size_t>(hw) * w, 0);
  for (int h = 0; h <= height; ++h)
    for (int s = 0; s <= n_; ++s) {
      int64_t v = h == 0 ? f.leaves(s) : f.onechain[static_cast<size_t>(h - 1) * w + s];
      for (int t = 2; h > 0 && t <= s; ++t) v += f.chains[t * hw + h] * f.leaves(s - t);
      f.onechain[static_cast<size_t>(h) * w + s] = v;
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

std::vector<const Counter::Figures*> Counter::rootfigures(const int8_t* z) {
  std::vector<const Figures*> kids;
  int8_t sub[cap];
  for (int i = 1, e; i < n_; i = e) {
    e = subtreeend(z, n_, i);
    for (int k = i; k < e; ++k) sub[k - i] = static_cast<int8_t>(z[k] - 1);
    kids.push_back(&figures(sub, e - i));
  }
  return kids;
}

const Counter::Figures& Counter::restfigures(const int8_t* z, int first) {
  int8_t rest[cap];
  rest[0] = 0;
  std::memcpy(rest + 1, z + 1 + first, static_cast<size_t>(n_ - 1 - first));
  return figures(rest, n_ - first);
}

int64_t Counter::rankle(const int8_t* z) {
  const int n1 = n_ - 1;
  const std::vector<const Figures*> kid = rootfigures(z);
  const Figures& x = *kid[0];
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
  if (kid.size() <= 1) return count;
  // The first principal subtree z's own: the rest at most z's rest, a list
  // of trees that first falls below z's at its first member (or stops), at
  // a later one, or not at all.
  const int s = n1 - c;
  const Figures& second = *kid[1];
  int64_t tail = 1;
  for (size_t j = 2, pre = second.size; j < kid.size(); pre += kid[j]->size, ++j)
    tail += kid[j]->forest(kid[j]->height, s - static_cast<int>(pre), n_);
  auto rests = [&](int h) -> int64_t {
    if (h < 0 || h > second.height) return 0;
    return second.forest(h, s, n_) - second.forest(h - 1, s, n_) + (h == second.height ? tail : 0);
  };
  count += rests(g);
  if (2 * c < n_) count += rests(g - 1);
  if (2 * c == n_) {
    // Equal halves: a rest that is a tree of c vertices and height g, from
    // z's first principal subtree up to z's rest.
    const Figures& r = restfigures(z, c);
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

bool Counter::leastabove(const int8_t* q, int len, int8_t* z, bool& all) const {
  std::memcpy(z, q, static_cast<size_t>(len));
  for (;;) {
    if (len <= 1) {
      all = len == 1 && z[0] > 0;
      return false;
    }
    for (int i = len; i < n_; ++i) z[i] = 1;
    bool level = z[0] == 0;
    for (int i = 1; i < len && level; ++i) level = z[i] >= 1 && z[i] <= z[i - 1] + 1;
    if (level && canonical(z)) return true;
    // No tree begins so: those below are the ones below every sequence
    // that begins with the parent prefix and a larger value here.
    --len;
    ++z[len - 1];
  }
}

int64_t Counter::uncached(const int8_t* q, int len) {
  int8_t z[cap + 1];
  bool all = false;
  if (!leastabove(q, len, z, all)) return all ? total_ : 0;
  return rankle(z) - (checkcentre(z, n_) == 0 ? 1 : 0);
}

bool Counter::caterpillar(const int8_t* z) const {
  // Rooted at a centre, on the spine: the root has at most two children
  // that are no leaves, every other vertex at most one.
  int inner[cap] = {}, parent[cap] = {};
  for (int i = 1; i < n_; ++i) {
    int p = i - 1;
    while (z[p] != z[i] - 1) --p;
    parent[i] = p;
  }
  for (int i = 1; i < n_; ++i)
    if (i + 1 < n_ && z[i + 1] > z[i]) ++inner[parent[i]];
  for (int v = 0; v < n_; ++v)
    if (inner[v] > (v == 0 ? 2 : 1)) return false;
  return true;
}

int64_t Counter::caterpillarsbelow(const int8_t* q, int len) {
  if (memo_.size() > keep) memo_.clear();
  if (catbelow_.size() > 16 * keep) catbelow_.clear();
  std::string key(reinterpret_cast<const char*>(q), static_cast<size_t>(len));
  if (auto it = catbelow_.find(key); it != catbelow_.end()) return it->second;
  int8_t z[cap + 1];
  bool all = false;
  int64_t v = 0;
  if (leastabove(q, len, z, all))
    v = caterpillarsle(z) - (checkcentre(z, n_) == 0 && caterpillar(z) ? 1 : 0);
  else if (all)
    v = cattotal_;
  catbelow_.emplace(std::move(key), v);
  return v;
}

int64_t Counter::caterpillars(const int8_t* p, int len) {
  int8_t next[cap];
  std::memcpy(next, p, static_cast<size_t>(len));
  ++next[len - 1];
  return caterpillarsbelow(next, len) - caterpillarsbelow(p, len);
}

// As rankle, over the caterpillars alone: a root over leaves and at most
// two chains.
int64_t Counter::caterpillarsle(const int8_t* z) {
  const int n1 = n_ - 1;
  const std::vector<const Figures*> kid = rootfigures(z);
  const Figures& x = *kid[0];
  const int c = x.size, g = x.height;
  int64_t count = 0;
  // The first principal subtree below z's.  The star: leaves alone.
  count += x.size > 1 ? 1 : 0;
  for (int h = 1; h <= g; ++h) {
    // One centre: two chains h high, and leaves.
    for (int t1 = 2; t1 <= n1; ++t1)
      for (int t2 = t1; t1 + t2 <= n1; ++t2) {
        const int64_t a = x.chainsof(t1, h), b = x.chainsof(t2, h);
        const int64_t pairs = t1 == t2 ? a * (a + 1) / 2 : a * b;
        count += pairs * x.leaves(n1 - t1 - t2);
      }
    // Two centres, the smaller side first: a chain h high, then leaves and
    // one chain exactly h - 1 high (leaves alone when that is 0).
    for (int t = 2; 2 * t < n_; ++t) {
      const int64_t a = x.chainsof(t, h);
      if (a == 0) continue;
      if (h == 1) {
        count += n1 - t >= 1 ? a * x.leaves(n1 - t) : 0;
        continue;
      }
      for (int t2 = 2; t + t2 <= n1; ++t2) count += a * x.chainsof(t2, h - 1) * x.leaves(n1 - t - t2);
    }
    // Equal halves: both halves chains of one class, the first at most the
    // rest.
    if (n_ % 2 == 0) {
      const int64_t a = x.chainsof(n_ / 2, h);
      count += a * chainsin(n_ / 2, h) - a * (a - 1) / 2;
    }
  }
  if (kid.size() <= 1) return count;
  // The first principal subtree z's own, which must be a chain.
  if (!x.chain) return count;
  const int s = n1 - c;
  const int allowed = 2 - (c > 1 ? 1 : 0);  // chains the rest may hold
  const Figures& second = *kid[1];
  // Rests that follow z's for a while: z's second to (j-1)-th children,
  // then something below the j-th; all as high as z's second child.
  int64_t tail = 0;
  {
    int pre = 0, inner = 0;
    bool fine = true;
    for (size_t j = 1; j < kid.size(); ++j) {
      const Figures& k = *kid[j];
      if (j >= 2 && fine) {
        const int left = allowed - inner;
        tail += left >= 1 ? k.withchain(k.height, s - pre, n_) : k.leaves(s - pre);
      }
      fine = fine && k.chain && (inner += k.size > 1) <= allowed;
      pre += k.size;
      if (!fine) break;
    }
    if (fine) tail += 1;  // z's rest itself
  }
  auto rests = [&](int h) -> int64_t {
    if (h < 0 || h > second.height) return 0;
    // Diverging at the rest's first member: leaves and one chain below z's
    // second child (two when the first principal subtree is a leaf, the
    // star's case, where only leaves lie below a leaf's siblings anyway).
    const int64_t first = second.withchain(h, s, n_) - second.withchain(h - 1, s, n_);
    return first + (h == second.height ? tail : 0);
  };
  count += rests(g);
  if (2 * c < n_) count += rests(g - 1);
  if (2 * c == n_) {
    const Figures& r = restfigures(z, c);
    const int64_t upto = r.chainsof(c, g) + (r.chain && r.height == g ? 1 : 0);
    count += std::max<int64_t>(0, upto - x.chainsof(c, g));
  }
  return count;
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
