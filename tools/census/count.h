// The enumeration counted instead of walked.  A free tree of the census is
// its representative level sequence (rooted at a centre, canonical), and the
// census visits the representatives in decreasing lexicographic order.  The
// trees that share a prefix of the level sequence are consecutive in that
// order, so the number of trees before, in and after any prefix's block
// tells where a unit begins and ends without visiting a tree.
//
// The counting works on rooted trees compared as level sequences (a proper
// prefix below its extensions).  For a rooted tree Y it keeps, by size and
// height, the number of rooted trees below Y, and the number of multisets of
// such trees (the forests a vertex can carry below a sibling Y): a tree is
// below Y exactly when its list of child subtrees is lexicographically below
// Y's list, which reduces to the same figures for Y's own children.  The
// figures of every subtree met are kept, so that the prefixes of a walk down
// the order cost only their new subtrees.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace census {

class Counter {
 public:
  explicit Counter(int node);
  int node() const { return n_; }
  // Every representative (A000055 of the node count).
  int64_t total() const { return total_; }
  int64_t caterpillartotal() const { return cattotal_; }

  // Representatives lexicographically below the sequence q[0..len): a
  // prefix of a level sequence, which need not lead to any tree.
  int64_t below(const int8_t* q, int len);
  // Representatives that begin with p[0..len).
  int64_t block(const int8_t* p, int len);
  // The same for the caterpillars among them (the trees whose vertices of
  // degree two or more lie on one path).
  int64_t caterpillarsbelow(const int8_t* q, int len);
  int64_t caterpillars(const int8_t* p, int len);
  // The enumeration's position of a representative, 1 for the first (the
  // centred path) up to total() for the star.
  int64_t position(const int8_t* tree) { return total_ - below(tree, n_); }
  // The last tree of the block of p[0..len) (its lexicographically smallest
  // representative) into `tree`; false when the block is empty.
  bool lastof(const int8_t* p, int len, int8_t* tree);
  // The tree at `pos` (1 to total()) into `tree`.
  void at(int64_t pos, int8_t* tree);

  // The place of a representative's head among the heads that have trees,
  // 1 for the centred path's; and whether the tree is its head's last.
  int64_t headindex(const int8_t* tree);
  bool lastinhead(const int8_t* tree);

  // Whether a full sequence of node() values is canonical, and whether it
  // is the representative of its free tree.
  bool canonical(const int8_t* z) const;
  bool representative(const int8_t* z) const;

  // The figures kept, dropped when they pass `keep` subtrees (a subtree's
  // figures take a few kB).
  size_t kept() const { return memo_.size(); }
  size_t keep = 6000;

 private:
  struct Figures {
    int size = 0, height = 0;
    // below[t * (height + 1) + h]: rooted trees below this one with t
    // vertices and height h.
    std::vector<int64_t> below;
    // forests[h * (n + 1) + s]: multisets of trees below this one, every
    // one at most h high, s vertices in all.
    std::vector<int64_t> forests;
    int64_t lower(int t, int h) const { return below[t * (height + 1) + h]; }
    // Chains: trees whose every vertex has at most one child that is no
    // leaf (a caterpillar's halves hanging from its root).  chain tells
    // whether this tree is one; chains[t * (height + 1) + h], the chains
    // below it other than the lone vertex; onechain[h * (n + 1) + s], the
    // forests below it of leaves and at most one such chain, at most h high.
    bool chain = false;
    std::vector<int64_t> chains, onechain;
    int64_t chainsof(int t, int h) const { return h <= height ? chains[t * (height + 1) + h] : 0; }
    // Forests of leaves alone: one of each size when a leaf lies below.
    int64_t leaves(int s) const { return s == 0 || size > 1 ? 1 : 0; }
    int64_t withchain(int h, int s, int n) const;
    // Forests at most h high (h from -1 up, the whole set past `height`).
    int64_t forest(int h, int s, int n) const;
  };
  const Figures& figures(const int8_t* y, int len);
  // The figures of the root's children of a full sequence, and of the
  // tree that remains without its first child (of `first` vertices).
  std::vector<const Figures*> rootfigures(const int8_t* z);
  const Figures& restfigures(const int8_t* z, int first);
  int64_t rankle(const int8_t* z);  // representatives <= the canonical z
  int64_t caterpillarsle(const int8_t* z);  // caterpillars <= the canonical z
  bool caterpillar(const int8_t* z) const;
  // The sequence q[0..len) followed by leaves of the root up to node()
  // values when some tree begins with it, else the shortest prefix of q
  // with its last value raised past every tree there; false when nothing
  // is left below (all trees lie below q: `all` tells).
  bool leastabove(const int8_t* q, int len, int8_t* z, bool& all) const;
  int64_t uncached(const int8_t* q, int len);  // representatives <= the canonical z
  int64_t rooted(int t, int h) const { return rooted_[t * (n_ + 1) + h]; }
  int64_t chainsin(int t, int h) const { return chains_[t * (n_ + 1) + h]; }

  int n_;
  int64_t total_ = 0, cattotal_ = 0;
  std::vector<int64_t> rooted_;  // rooted trees by size and height
  std::vector<int64_t> chains_;  // chains by size and height
  std::unordered_map<std::string, Figures> memo_;
  std::unordered_map<std::string, int64_t> below_, catbelow_;  // below() and caterpillarsbelow() asked
};

}  // namespace census
