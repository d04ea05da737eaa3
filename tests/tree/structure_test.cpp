// Adjacency lists and equivalent-sibling marks, on worked trees and on every
// representative against the definitions.
#include <gtest/gtest.h>

#include "tree/seqtools.h"

namespace {

using seq::Seq;

class Structure : public ::testing::Test {
 protected:
  void SetUp() override { S = State{}; }

  std::vector<std::vector<int>> rows() const {
    std::vector<std::vector<int>> r(S.node);
    for (int v = 0; v < S.node; ++v) r[v].assign(S.adj[v], S.adj[v] + S.cnt[v]);
    return r;
  }
  std::vector<int> isonodes() const { return std::vector<int>(S.isonode, S.isonode + S.node); }
};

using Rows = std::vector<std::vector<int>>;

TEST_F(Structure, AdjacencyRows) {
  const struct {
    const char* tree;
    Rows rows;
  } cases[] = {
      {"0 1 2 1 2", {{1, 3}, {0, 2}, {1}, {0, 4}, {3}}},
      {"0 1 1 1", {{1, 2, 3}, {0}, {0}, {0}}},
      {"0 1 2 3", {{1}, {0, 2}, {1, 3}, {2}}},
      {"0 1 2 2 1 2 1", {{1, 4, 6}, {0, 2, 3}, {1}, {1}, {0, 5}, {4}, {0}}},
  };
  for (const auto& c : cases) {
    seq::load(S, seq::parse(c.tree));
    S.buildadj();
    EXPECT_EQ(rows(), c.rows) << c.tree;
  }
}

TEST_F(Structure, AdjacencyOfOneVertexWritesNoRow) {
  seq::load(S, {0});
  for (auto& row : S.adj)
    for (int& x : row) x = -7;
  for (int& c : S.cnt) c = 9;
  S.buildadj();
  EXPECT_EQ(S.cnt[0], 0);
  for (int v = 1; v < cap; ++v) EXPECT_EQ(S.cnt[v], 9);
  for (auto& row : S.adj)
    for (int x : row) ASSERT_EQ(x, -7);
}

// A smaller tree after a larger one: the lists are rebuilt from the degree
// counters alone, and whatever the larger tree left beyond them changes nothing.
TEST_F(Structure, SmallerTreeAfterLargerOne) {
  seq::load(S, seq::parse("0 1 2 3 1 2 2 1 2 2 1 1"));
  S.buildadj();
  S.findisonodes();
  const int stale = S.adj[0][3];
  ASSERT_EQ(S.cnt[0], 5);

  seq::load(S, seq::parse("0 1 2 1 2"));
  S.buildadj();
  S.findisonodes();
  EXPECT_EQ(rows(), (Rows{{1, 3}, {0, 2}, {1}, {0, 4}, {3}}));
  EXPECT_EQ(isonodes(), (std::vector<int>{5, 5, 5, 1, 5}));
  EXPECT_EQ(S.adj[0][3], stale);
  EXPECT_EQ(S.cnt[5], 1);  // vertex 5 of the larger tree is left alone
}

TEST_F(Structure, IsoNodes) {
  const struct {
    const char* tree;
    std::vector<int> iso;
  } cases[] = {
      {"0 1 1 1", {4, 4, 1, 2}},
      {"0 1 2 3", {4, 4, 4, 4}},
      {"0 1 2 1 2", {5, 5, 5, 1, 5}},
      {"0 1 2 2 1 2 1", {7, 7, 7, 2, 7, 7, 7}},
      {"0 1 2 2 1 2 2 1 2 2", {10, 10, 10, 2, 1, 10, 5, 4, 10, 8}},
      {"0", {1}},
      // Not canonical: a leaf passes without comparison, so vertex 3 is
      // marked after leaf 2 although its subtree is larger.
      {"0 1 1 1 2 3 2 3", {8, 8, 1, 2, 8, 8, 4, 8}},
      // Not canonical: 1 2 3 matches the two positions of 1 2; vertices 3 and 6
      // fail because 6 + 3 > 8.
      {"0 1 2 1 2 3 1 2", {8, 8, 8, 1, 8, 8, 8, 8}},
  };
  for (const auto& c : cases) {
    seq::load(S, seq::parse(c.tree));
    // Poisoned marks describe no sequence: the next marking starts afresh.
    for (int& x : S.isonode) x = -3;
    S.isoforn = 0;
    S.buildadj();
    S.findisonodes();
    EXPECT_EQ(isonodes(), c.iso) << c.tree;
    for (int v = S.node; v < cap; ++v) ASSERT_EQ(S.isonode[v], -3) << c.tree;
  }
}

// On every representative: the parent comes first in its row, then the
// children in preorder; a vertex is marked with its direct preceding sibling
// exactly when the two subtrees are the same.
TEST_F(Structure, DefinitionsHoldOnEveryRepresentative) {
  for (int n = 3; n <= 12; ++n) {
    for (const Seq& t : seq::representatives(n)) {
      seq::load(S, t);
      S.buildadj();
      S.findisonodes();
      const std::vector<int> par = seq::parents(t.data(), n);
      Rows want(n);
      for (int v = 1; v < n; ++v) want[v].push_back(par[v]);
      for (int v = 1; v < n; ++v) want[par[v]].push_back(v);
      ASSERT_EQ(rows(), want) << seq::str(t);

      std::vector<int> iso(n, n);
      for (int v = 0; v < n; ++v) {
        int prev = -1;
        for (int c = v + 1; c < seq::subtreeend(t.data(), n, v); c = seq::subtreeend(t.data(), n, c)) {
          if (prev >= 0) {
            const int pe = seq::subtreeend(t.data(), n, prev), ce = seq::subtreeend(t.data(), n, c);
            if (std::equal(t.begin() + prev, t.begin() + pe, t.begin() + c, t.begin() + ce)) iso[c] = prev;
          }
          prev = c;
        }
      }
      ASSERT_EQ(isonodes(), iso) << seq::str(t);
    }
  }
}

// The lists and marks are brought up to date from whatever tree was built
// last.  On one state that has seen every earlier tree, canonical and
// re-rooted, each build must give what the definitions give: rows, degrees,
// and the marks of a state that never built.
TEST_F(Structure, RebuiltListsAndMarksMatchABuildFromNothing) {
  State fresh;
  auto same = [&](const char* what) {
    const int n = S.node;
    seq::load(fresh, seq::layoutof(S));
    fresh.buildadj();
    fresh.findisonodes();
    for (int v = 0; v < n; ++v) {
      ASSERT_EQ(S.cnt[v], fresh.cnt[v]) << what << " " << seq::str(S.layout, n) << " vertex " << v;
      for (int k = 0; k < S.cnt[v]; ++k) ASSERT_EQ(S.adj[v][k], fresh.adj[v][k]) << what << " " << seq::str(S.layout, n);
      ASSERT_EQ(S.isonode[v], fresh.isonode[v]) << what << " " << seq::str(S.layout, n) << " vertex " << v;
    }
  };
  for (int n = 3; n <= 13; ++n) {
    for (const Seq& t : seq::representatives(n)) {
      seq::load(S, t);
      S.buildadj();
      S.findisonodes();
      same("canonical");
      if (S.rerootfirst()) {
        S.buildadj();
        S.findisonodes();
        same("re-rooted");
      }
      // Marks asked for while the lists describe another sequence, then
      // both brought back to the tree.
      seq::load(S, t);
      S.findisonodes();
      S.buildadj();
      S.findisonodes();
      same("again");
    }
  }
}

}  // namespace
