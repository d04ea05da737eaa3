// The checker, and the direct labelling of caterpillars through the root.
#include <algorithm>

#include "label/labeltools.h"

namespace {

using lab::LabelTest;
using seq::Seq;

using Check = LabelTest;

TEST_F(Check, Cases) {
  const struct {
    const char* tree;
    const char* labels;
    int want;
  } cases[] = {
      {"0 1 2", "1 0 2", 1},
      {"0 1 2", "0 1 1", 1},  // equal labels are the one repeated residue
      {"0 1 2", "0 0 1", 1},
      {"0 1 2", "0 2 0", 0},  // both edges labelled 0
      {"0 1 1 1", "0 1 2 0", 1},
      {"0 1 1 1", "0 1 2 3", 1},  // 3 counts as residue 0
      {"0 1 1 1", "0 1 1 2", 0},  // two edges labelled 1
      {"0 1 1 1", "0 0 0 0", 0},
      {"0 1 2 1 2", "0 1 3 2 1", 1},
      {"0 1 2 1 2", "0 1 2 3 4", 0},  // edges of vertices 2 and 3 both 3
      {"0 1 2 1 2", "0 2 2 3 2", 0},  // edges distinct, residue 1 missing
      {"0 1 2 3", "1 1 2 2", 0},      // edges distinct, residue 0 missing
      {"0 1", "0 0", 1},
      {"0 1", "0 1", 1},
      {"0 1", "1 0", 1},
      {"0 1", "1 1", 1},
  };
  for (const auto& c : cases) {
    tree(c.tree);
    lab::setlabels(S.label, seq::parse(c.labels));
    const State before = S;
    EXPECT_EQ(S.checklabel(), c.want) << c.tree << " / " << c.labels;
    EXPECT_TRUE(lab::diff(before, S).empty()) << c.tree << " / " << c.labels;
  }
}

// Every labelling of every small tree with labels 0 to q + 2 (2q at q = 2)
// gets the verdict of the definition with residues taken by division.
TEST_F(Check, EveryLabellingOfSmallTrees) {
  for (int n = 3; n <= 6; ++n)
    for (const Seq& t : seq::representatives(n)) {
      tree(seq::str(t));
      const int values = n + 2;
      std::vector<int> label(n, 0);
      int yes = 0;
      for (;;) {
        for (int v = 0; v < n; ++v) S.label[v] = static_cast<int8_t>(label[v]);
        const bool want = lab::bydivision(t, label);
        yes += want;
        ASSERT_EQ(S.checklabel(), want ? 1 : 0) << seq::str(t) << " / " << seq::str(S.label, n);
        int v = 0;
        while (v < n && ++label[v] == values) label[v++] = 0;
        if (v == n) break;
      }
      EXPECT_GT(yes, 0) << seq::str(t);
    }
}

// Up to 31 edges the checker reduces plain sums in one mask, from 32 on it
// sums residues: on both sides of that bound, and at the largest trees, a
// harmonious labelling and every exchange of two of its labels (most of
// which put two edges on one label) get the definition's verdict, and so do
// its images under x -> u x + c modulo q, and single labels moved to another
// value of the same residue or out of 0..q.
TEST_F(Check, LargeTreesOnBothSidesOfTheMaskBound) {
  for (const std::string& t : lab::largecaterpillars()) {
    tree(t);
    const Seq layout = seq::layoutof(S);
    const int n = S.node, q = n - 1;
    ASSERT_EQ(S.iscaterpillar(), 1) << t;
    S.labelcaterpillar();
    ASSERT_EQ(S.checklabel(), 1) << t;
    const std::vector<int> good(S.label, S.label + n);
    auto verdict = [&](std::vector<int> label) {
      for (int v = 0; v < n; ++v) S.label[v] = static_cast<int8_t>(label[v]);
      ASSERT_EQ(S.checklabel(), lab::bydivision(layout, label) ? 1 : 0) << t << " / " << seq::str(S.label, n);
    };
    int rejected = 0;
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) {
        std::vector<int> label = good;
        std::swap(label[i], label[j]);
        rejected += !lab::bydivision(layout, label);
        verdict(label);
      }
    EXPECT_GT(rejected, 0) << t;
    const std::vector<int> par = seq::parents(layout.data(), n);
    int large = 0;  // sums beyond a 64-bit mask
    for (const Seq& l : lab::affineimages(Seq(good.begin(), good.end()))) {
      const std::vector<int> label(l.begin(), l.end());
      ASSERT_TRUE(lab::bydivision(layout, label));
      for (int v = 1; v < n; ++v) large += label[v] + label[par[v]] >= 64;
      verdict(label);
    }
    EXPECT_EQ(large > 0, q > 32) << t;
    for (int v = 0; v < n; ++v) {
      std::vector<int> label = good;
      if (label[v] == 0) label[v] = q;  // the same residue: still harmonious
      verdict(label);
      label[v] = q + 1 + v % 2 * (q - 1);  // q + 1 or 2q, beyond the range
      verdict(label);
    }
  }
}

// Labellings in 0..q that break one condition alone, on random trees on
// both sides of the 31 edges where the checker changes method: edge labels
// all different by construction (a permutation of them given to the edges,
// the labels following from the root's) and some residue missing, or every
// residue present (a permutation of them plus one repeated) and two edges
// on one label.  Each is rejected although the other condition holds; the
// labellings of the first kind that cover every residue are accepted.  A
// label 0 is written q, the same residue, at random.
TEST_F(Check, EachConditionAlone) {
  uint32_t rnd = 12345;
  auto draw = [&](int m) {
    rnd = randstep(rnd);
    return randdraw(rnd) % m;
  };
  int edgesonly = 0, residuesonly = 0, accepted = 0;
  for (int n : {12, 31, 32, 33, 34, 38, 39})
    for (int round = 0; round < 20; ++round) {
      // A random tree: each node's depth at most one more than the one before.
      Seq t{0};
      for (int v = 1; v < n; ++v) t.push_back(static_cast<int8_t>(1 + draw(t.back() + 1)));
      tree(seq::str(t));
      const int q = n - 1;
      const std::vector<int> par = seq::parents(t.data(), n);
      for (int kind = 0; kind < 2; ++kind)
        for (int trial = 0; trial < 20; ++trial) {
          std::vector<int> label(n);
          std::vector<int> perm(q);
          for (int i = 0; i < q; ++i) perm[i] = i;
          for (int i = q - 1; i > 0; --i) std::swap(perm[i], perm[draw(i + 1)]);
          if (kind == 0) {
            label[0] = draw(q);
            for (int v = 1; v < n; ++v) label[v] = ((perm[v - 1] - label[par[v]]) % q + q) % q;
          } else {
            for (int v = 0; v < q; ++v) label[v] = perm[v];
            label[q] = draw(q);
            std::swap(label[q], label[draw(n)]);
          }
          for (int& l : label)
            if (l == 0 && draw(2)) l = q;
          std::vector<int> edges(q), residues(q);
          for (int v = 0; v < n; ++v) ++residues[label[v] % q];
          for (int v = 1; v < n; ++v) ++edges[(label[v] + label[par[v]]) % q];
          const bool alledges = std::count(edges.begin(), edges.end(), 0) == 0;
          const bool allresidues = std::count(residues.begin(), residues.end(), 0) == 0;
          ASSERT_TRUE(kind == 0 ? alledges : allresidues);
          edgesonly += alledges && !allresidues;
          residuesonly += allresidues && !alledges;
          accepted += alledges && allresidues;
          lab::setlabels(S.label, Seq(label.begin(), label.end()));
          ASSERT_EQ(S.checklabel(), alledges && allresidues ? 1 : 0) << seq::str(t) << " / " << seq::str(S.label, n);
        }
    }
  EXPECT_GT(edgesonly, 1000);
  EXPECT_GT(residuesonly, 1000);
  EXPECT_GT(accepted, 0);
}

using Caterpillar = LabelTest;

TEST_F(Caterpillar, Constructions) {
  const struct {
    const char* tree;
    const char* labels;
  } cases[] = {
      {"0 1 1", "0 2 1"},
      {"0 1 1 1", "0 3 1 2"},
      {"0 1 1 1 1", "0 4 1 3 2"},
      {"0 1", "1 0"},
      {"0 1 2 2 1 2 1", "4 2 6 5 0 3 1"},
      {"0 1 2 1 2", "3 1 4 0 2"},
      {"0 1 2 2 2 1 2", "3 1 6 5 4 0 2"},
      {"0 1 2 3 3 2 1 2 2 1 1", "8 3 10 5 4 9 0 6 7 2 1"},
  };
  for (const auto& c : cases) {
    tree(c.tree);
    std::memset(S.label, 0x33, sizeof S.label);
    const State before = S;
    ASSERT_EQ(S.iscaterpillar(), 1) << c.tree;
    S.labelcaterpillar();
    EXPECT_EQ(seq::str(S.label, S.node), c.labels) << c.tree;
    for (int i = S.node; i < cap; ++i) EXPECT_EQ(S.label[i], 0x33) << c.tree;
    EXPECT_EQ(S.checklabel(), 1) << c.tree;
    // Nothing but the labels (and the first leaf the shape test keeps) changes.
    for (const std::string& m : lab::diff(before, S)) EXPECT_TRUE(m == "label" || m == "firstleaf") << m;
  }
}

TEST_F(Caterpillar, WorkedExampleEdgeLabels) {
  tree("0 1 2 2 1 2 1");
  ASSERT_EQ(S.iscaterpillar(), 1);
  EXPECT_EQ(S.firstleaf, 2);
  S.labelcaterpillar();
  std::vector<int> edges;
  for (int v = 1; v < S.node; ++v) edges.push_back((S.label[v] + S.label[S.adj[v][0]]) % S.nodem1);
  EXPECT_EQ(edges, (std::vector<int>{0, 2, 1, 4, 3, 5}));
}

TEST_F(Caterpillar, ShapesThatFail) {
  for (const char* t : {
           "0 1 2 3 2 3 1 2 1",  // a rise after the first leaf in the first subtree
           "0 1 2 1 2 1 2",      // a third subtree that is more than a leaf
           "0 1 2 3 2 1 1 2",    // the same, after a leaf
           "0 1 2 1 2 3 2 3 1",  // a rise after the first leaf in the second subtree
       }) {
    tree(t);
    const State before = S;
    EXPECT_EQ(S.iscaterpillar(), 0) << t;
    for (const std::string& m : lab::diff(before, S)) EXPECT_EQ(m, "firstleaf") << t;
  }
}

// Removing the leaves of a caterpillar leaves a path (or a single vertex).
bool caterpillar(const Seq& t) {
  const int n = static_cast<int>(t.size());
  const std::vector<int> par = seq::parents(t.data(), n);
  std::vector<int> deg(n);
  for (int v = 1; v < n; ++v) ++deg[v], ++deg[par[v]];
  std::vector<int> inner(n);
  for (int v = 1; v < n; ++v)
    if (deg[v] > 1 && deg[par[v]] > 1) ++inner[v], ++inner[par[v]];
  for (int v = 0; v < n; ++v)
    if (deg[v] > 1 && inner[v] > 2) return false;
  return true;
}

// On the representatives (rooted at a centre, which lies on the spine) the
// shape test accepts exactly the caterpillars, and every construction is a
// harmonious labelling using each of 0 .. node-1 once.
TEST_F(Caterpillar, EveryRepresentative) {
  for (int n = 3; n <= 16; ++n) {
    int accepted = 0;
    for (const Seq& t : seq::representatives(n)) {
      seq::load(S, t);
      S.buildadj();
      const int is = S.iscaterpillar();
      ASSERT_EQ(is == 1, caterpillar(t)) << seq::str(t);
      if (!is) continue;
      ++accepted;
      S.labelcaterpillar();
      ASSERT_TRUE(lab::harmonious(S.layout, S.label, n)) << seq::str(t) << " / " << seq::str(S.label, n);
      std::vector<int> uses(n);
      for (int v = 0; v < n; ++v) {
        ASSERT_TRUE(S.label[v] >= 0 && S.label[v] < n) << seq::str(t);
        ++uses[S.label[v]];
      }
      ASSERT_EQ(uses, std::vector<int>(n, 1)) << seq::str(t) << " / " << seq::str(S.label, n);
      ASSERT_EQ(S.checklabel(), 1);
    }
    // Caterpillars with n >= 4 vertices: 2^(n-4) + 2^((n-4)/2), rounded down.
    if (n >= 4) {
      EXPECT_EQ(accepted, (1 << (n - 4)) + (1 << ((n - 4) / 2))) << "n = " << n;
    }
  }
}

}  // namespace
