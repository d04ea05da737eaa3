// Leaf-label propagation and the search over inner nodes that hands it the
// leaves.
#include <tuple>

#include "label/labeltools.h"

namespace {

using lab::LabelTest;
using seq::Seq;

class Propagate : public LabelTest {
 protected:
  // The state propsearch hands over: inner labels given, leaves at -1,
  // labelused and sideused as the inner labels imply.
  void inner(const std::string& t, const Seq& labels) {
    tree(t);
    for (int v = 0; v < S.node; ++v) {
      S.label[v] = labels[v];
      S.labelused[v] = 0;
      S.sideused[v] = 0;
    }
    for (int v = 0; v < S.node; ++v)
      if (labels[v] >= 0) S.labelused[labels[v]] = 1;
    for (int v = 1; v < S.node; ++v)
      if (labels[v] >= 0) S.sideused[(labels[v] + labels[S.adj[v][0]]) % S.nodem1] = 1;
  }
};

// One parent for all entries: the forced group fires at once for entry 0 and
// pushes (0, 1), (1, 2), (2, 3), entry and label; the stack then gives the
// rest.
TEST_F(Propagate, Star) {
  inner("0 1 1 1 1", {0, -1, -1, -1, -1});
  S.workpoint = 5;
  S.tricount = 77;
  const Seq used(S.labelused, S.labelused + 5);
  ASSERT_EQ(S.propagate(), 1);
  EXPECT_EQ(seq::str(S.label, 5), "0 1 2 3 0");
  EXPECT_EQ(std::vector<int>(S.prop.queue, S.prop.queue + 6), (std::vector<int>{0, 1, 1, 2, 2, 3}));
  EXPECT_EQ(std::vector<int>(S.prop.assign, S.prop.assign + 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(std::vector<int>(S.sideused, S.sideused + 4), (std::vector<int>{0, 1, 1, 1}));
  EXPECT_EQ(S.workpoint, 5 + 40 * 3);
  EXPECT_EQ(S.tricount, 77);
  EXPECT_EQ(Seq(S.labelused, S.labelused + 5), used);
}

TEST_F(Propagate, NoWaitingLeaf) {
  // Only the last node is waiting: its label is computed.
  inner("0 1 2", {0, 1, -1});
  ASSERT_EQ(S.propagate(), 1);
  EXPECT_EQ(seq::str(S.label, 3), "0 1 1");
  EXPECT_EQ(S.workpoint, 0);
  // Two free edge labels and no pair to produce either: one is too many.
  inner("0 1 2", {0, 1, -1});
  S.sideused[1] = 0;
  EXPECT_EQ(S.propagate(), 0);
  EXPECT_EQ(S.label[2], -1);
}

// Leaf 2 of parent 1 is the only entry and both free labels fit only it: the
// first commitment empties the other label's column.
TEST_F(Propagate, TwoLabelsForOneLeaf) {
  inner("0 1 2 1", {0, 1, -1, -1});
  S.labelused[1] = 0;  // labels 1 and 2 free
  ASSERT_EQ(S.propagate(), 0);
  EXPECT_EQ(S.workpoint, 40 * 2);  // charged by free labels, not by waiting leaves
  EXPECT_EQ(S.prop.assign[0], 1);
  EXPECT_EQ(S.prop.lvalid[1], -1);
  EXPECT_EQ(S.prop.lvalid[2], 0);
  EXPECT_EQ(seq::str(S.label, 4), "0 1 -1 -1");
}

// 0 1 2 2 1 1 1 with 3 on node 1: all sixteen pairs of entries (leaves 2, 3,
// 4, 5) and free labels (1 2 4 5) score 12, and no other rule applies.  The
// first pair wins: leaf 2 takes label 1; after it the forced group of the
// root's leaves commits (3, 5) and (2, 2), then leaf 3 takes 4.  A tie to a
// later label would give leaf 2 another label, a tie to the later entry
// would give label 1 to its sibling, leaf 3.
TEST_F(Propagate, MostConstrainedTieGoesToTheFirstPair) {
  inner("0 1 2 2 1 1 1", {0, 3, -1, -1, -1, -1, -1});
  ASSERT_EQ(S.propagate(), 1);
  EXPECT_EQ(seq::str(S.label, 7), "0 3 1 4 2 5 0");
  EXPECT_TRUE(lab::harmonious(S.layout, S.label, 7));
}

TEST_F(Propagate, ContradictionsWriteNoLeafLabel) {
  // 2 on node 1: the leaves cannot be completed.
  inner("0 1 2 2 1 1 1", {0, 2, -1, -1, -1, -1, -1});
  EXPECT_EQ(S.propagate(), 0);
  EXPECT_EQ(seq::str(S.label, 7), "0 2 -1 -1 -1 -1 -1");
}

// The free-edge test after each commitment.  From propsearch there are N
// entries and N + 1 free edge labels, and two edge labels without a pair
// already doom the call; with the mark of node 2's edge (label 2) cleared
// there is one free edge label more, and the call that the commitments
// would complete must still end at the test: leaves 1, 3 and 4 take labels
// 1, 3 and 4, and the first commitment leaves two edge labels without a pair.
TEST_F(Propagate, FreeEdgeTestAfterACommitment) {
  inner("0 1 1 2 1 1", {0, -1, 2, -1, -1, -1});
  S.sideused[2] = 0;
  EXPECT_EQ(S.propagate(), 0);
  EXPECT_GT(S.prop.unreachable, 1);
  EXPECT_EQ(seq::str(S.label, 6), "0 -1 2 -1 -1 -1");
}

// Canonical sequences, their re-rootings (as the walks make them), and the
// sequence with the root's last leaf moved to the front, where the root's
// leaves are no longer consecutive nodes: they still form one group.  On
// every sequence a success is a harmonious labelling.
TEST_F(Propagate, ReRootedAndCanonicalSequences) {
  int successes = 0, calls = 0, split = 0;
  for (int n = 4; n <= 11; ++n) {
    for (const Seq& t : seq::representatives(n)) {
      std::vector<Seq> inputs{t};
      seq::load(S, t);
      while (S.rerootfirst()) inputs.push_back(seq::layoutof(S));
      if (t[n - 1] == 1) {
        Seq moved{0, 1};
        moved.insert(moved.end(), t.begin() + 1, t.end() - 1);
        inputs.push_back(moved);
      }
      for (size_t i = 0; i < inputs.size(); ++i) {
        S = State{};
        seq::load(S, inputs[i]);
        S.buildadj();
        S.rnum = static_cast<uint32_t>(n * 1000 + i);
        S.DFSThreshold = 40;
        for (int attempt = 0; attempt < 4; ++attempt) {
          ++calls;
          if (!S.propsolve(1)) continue;
          ++successes;
          ASSERT_TRUE(lab::harmonious(S.layout, S.label, n)) << seq::str(inputs[i]) << " " << seq::str(S.label, n);
        }
        for (int k = 1; k < S.prop.entries; ++k) split += S.prop.leaf[k] < S.prop.leaf[k - 1];
      }
    }
  }
  EXPECT_GT(split, 0);
  EXPECT_GT(successes, 0);
  EXPECT_GT(calls, successes);
}

// The leaf propagation as its rules read, on plain arrays with every count
// recomputed from the candidate sets at each step: the leaves below node q
// grouped by parent in the order of their first leaf; a group may give a
// leaf label l while l is free and not given and its edge label is free and
// not produced.  Each step takes a pending forced pair, else the first
// group with no more labels than waiting leaves (all of them, pushed in
// label order, the last taken first; fewer is a contradiction), else the
// first label one waiting leaf may take, else the first edge label one
// waiting leaf may produce, else the group with the least labels plus
// cheapest label (label takers plus edge takers), and its cheapest label.
// A contradiction: an open group without labels, a label nobody may take,
// or two free edge labels nobody may produce.  On success the leaves get
// their labels and the last node the one edge label left; on failure
// nothing is written.  Returns 1 or 0 like propagate().
int plainpropagate(State& s) {
  const int n = s.node, q = n - 1;
  std::vector<int> par(n, -1), groupof(n, -1);
  for (int v = 1; v < n; ++v) par[v] = s.adj[v][0];
  std::vector<int> parent, first, leaf;
  std::vector<std::vector<int>> members;
  for (int i = 1; i < q; ++i) {
    if (s.cnt[i] != 1) continue;
    if (groupof[par[i]] < 0) {
      groupof[par[i]] = static_cast<int>(parent.size());
      parent.push_back(par[i]);
      members.emplace_back();
    }
    members[groupof[par[i]]].push_back(i);
  }
  const int G = static_cast<int>(parent.size());
  std::vector<int> wait(G), pl(G), group;
  for (int g = 0; g < G; ++g) {
    first.push_back(static_cast<int>(leaf.size()));
    for (int i : members[g]) {
      leaf.push_back(i);
      group.push_back(g);
    }
    wait[g] = static_cast<int>(members[g].size());
    pl[g] = s.label[parent[g]];
  }
  first.push_back(static_cast<int>(leaf.size()));
  const int N = static_cast<int>(leaf.size());
  std::vector<char> openlabel(q), openedge(q);
  for (int l = 0; l < q; ++l) {
    openlabel[l] = s.labelused[l] == 0;
    openedge[l] = s.sideused[l] == 0;
  }
  auto edge = [&](int g, int l) { return (pl[g] + l) % q; };
  auto may = [&](int g, int l) { return wait[g] > 0 && openlabel[l] && openedge[edge(g, l)]; };
  auto nvalid = [&](int g) {
    int c = 0;
    for (int l = 0; l < q; ++l) c += may(g, l);
    return c;
  };
  auto lvalid = [&](int l) {
    int c = 0;
    for (int g = 0; g < G; ++g) c += may(g, l) ? wait[g] : 0;
    return c;
  };
  auto svalid = [&](int e) {
    int c = 0;
    for (int g = 0; g < G; ++g) c += may(g, ((e - pl[g]) % q + q) % q) ? wait[g] : 0;
    return c;
  };
  auto contradiction = [&] {
    int unreached = 0;
    for (int g = 0; g < G; ++g)
      if (wait[g] > 0 && nvalid(g) == 0) return true;
    for (int l = 0; l < q; ++l)
      if (openlabel[l] && lvalid(l) == 0) return true;
    for (int e = 0; e < q; ++e) unreached += openedge[e] && svalid(e) == 0;
    return unreached > 1;
  };
  if (contradiction()) return 0;
  std::vector<int> assign(N);
  std::vector<std::pair<int, int>> stack;
  auto firstwaiting = [&](int g) { return first[g + 1] - wait[g]; };
  for (int committed = 0; committed < N; ++committed) {
    int k = -1, l = -1;
    if (stack.empty())
      for (int g = 0; g < G && k < 0; ++g) {
        if (wait[g] == 0 || nvalid(g) > wait[g]) continue;
        if (nvalid(g) < wait[g]) return 0;
        int c = firstwaiting(g);
        for (int x = 0; x < q; ++x)
          if (may(g, x)) stack.push_back({c++, x});
      }
    if (!stack.empty()) {
      std::tie(k, l) = stack.back();
      stack.pop_back();
    }
    for (int x = 0; x < q && k < 0; ++x)
      if (openlabel[x] && lvalid(x) == 1)
        for (int g = 0; g < G && k < 0; ++g)
          if (may(g, x)) k = firstwaiting(g), l = x;
    for (int e = 0; e < q && k < 0; ++e)
      if (openedge[e] && svalid(e) == 1)
        for (int g = 0; g < G && k < 0; ++g)
          if (may(g, ((e - pl[g]) % q + q) % q)) k = firstwaiting(g), l = ((e - pl[g]) % q + q) % q;
    if (k < 0) {
      int best = -1, bestkey = 0;
      for (int g = 0; g < G; ++g) {
        if (wait[g] == 0) continue;
        int least = 1 << 20, leastl = -1;
        for (int x = 0; x < q; ++x)
          if (may(g, x) && lvalid(x) + svalid(edge(g, x)) < least) least = lvalid(x) + svalid(edge(g, x)), leastl = x;
        const int key = nvalid(g) + least;
        if (best < 0 || key < bestkey) best = g, bestkey = key, l = leastl;
      }
      k = firstwaiting(best);
    }
    const int g = group[k];
    EXPECT_TRUE(may(g, l));
    assign[k] = l;
    openlabel[l] = 0;
    openedge[edge(g, l)] = 0;
    --wait[g];
    if (contradiction()) return 0;
  }
  for (int k = 0; k < N; ++k) s.label[leaf[k]] = static_cast<int8_t>(assign[k]);
  for (int e = 0; e < q; ++e) s.sideused[e] = 0;
  for (int i = 1; i < q; ++i) s.sideused[(s.label[i] + s.label[par[i]]) % q] = 1;
  int e = 0;
  while (s.sideused[e]) ++e;
  s.label[q] = static_cast<int8_t>(((e - s.label[par[q]]) % q + q) % q);
  return 1;
}

// The propagation against the plain rules above on random trees (level
// sequences of any shape, 8 to 39 nodes) from the inner labels of the
// labellings the search over inner nodes completed, as found and with an
// inner label exchanged for a free one: the same verdict, and on success
// the same labelling and edge marks.
TEST_F(Propagate, SameAsThePlainRules) {
  uint32_t rnd = 777;
  auto draw = [&](int m) {
    rnd = randstep(rnd);
    return randdraw(rnd) % m;
  };
  int cases = 0, successes = 0;
  for (int n = 8; n <= maxnode; ++n)
    for (int round = 0; round < 12; ++round) {
      Seq t{0};
      for (int v = 1; v < n; ++v) t.push_back(static_cast<int8_t>(1 + draw(t.back() + 1)));
      S = State{};
      tree(seq::str(t));
      S.rnum = rnd;
      S.DFSThreshold = 2000;
      if (!S.propsolve(20)) continue;
      const int q = n - 1;
      Seq found(S.label, S.label + n);
      for (int v = 1; v < n; ++v)
        if (S.cnt[v] == 1) found[v] = -1;
      for (int variant = 0; variant < 6; ++variant) {
        Seq labels = found;
        if (variant > 0) {
          std::vector<int> given, freel;
          std::vector<char> used(q);
          for (int v = 0; v < n; ++v)
            if (labels[v] >= 0) given.push_back(v), used[labels[v]] = 1;
          for (int l = 0; l < q; ++l)
            if (!used[l]) freel.push_back(l);
          if (freel.empty()) continue;
          labels[given[draw(static_cast<int>(given.size()))]] =
              static_cast<int8_t>(freel[draw(static_cast<int>(freel.size()))]);
        }
        inner(seq::str(t), labels);
        const State before = S;
        const int got = S.propagate();
        State plain = before;
        const int want = plainpropagate(plain);
        ++cases;
        successes += want;
        ASSERT_EQ(got, want) << seq::str(t) << " / " << seq::str(labels);
        ASSERT_EQ(seq::str(S.label, n), seq::str(plain.label, n)) << seq::str(t) << " / " << seq::str(labels);
        ASSERT_EQ(std::vector<int>(S.sideused, S.sideused + q), std::vector<int>(plain.sideused, plain.sideused + q))
            << seq::str(t);
      }
    }
  EXPECT_GT(cases, 500);
  EXPECT_GT(successes, cases / 4);
  EXPECT_GT(cases - successes, cases / 10);
}

using Propsolve = LabelTest;

// The star: propsearch skips every leaf, reaches node with tricount nodem1,
// and leaves everything to propagate; no draw.
TEST_F(Propsolve, StarDrawsNothing) {
  tree("0 1 1 1 1");
  S.rnum = 4711;
  S.DFSThreshold = 500;
  ASSERT_EQ(S.propsolve(3), 1);
  EXPECT_EQ(S.rnum, 4711u);
  EXPECT_EQ(S.tricount, 500 + 4);
  EXPECT_EQ(S.workpoint, 4 + 40 * 3);
  EXPECT_EQ(seq::str(S.label, 5), "0 1 2 3 0");
}

TEST_F(Propsolve, NoTriesNoChange) {
  tree("0 1 2 2 1 1 1");
  std::memset(S.label, 0x21, sizeof S.label);
  S.rnum = 5;
  const State before = S;
  EXPECT_EQ(S.propsolve(0), 0);
  EXPECT_TRUE(lab::diff(before, S).empty());
}

// 0 1 2 2 1 1 1: node 1 is the only inner node besides the root; with label 2
// or 4 the leaves fail, with 1, 3 or 5 they succeed.  Node 1's first
// candidate is (draw mod 7) + 1, wrapping to 0 at 6.  A failed leaf phase
// ends the attempt at once, although other labels for node 1 are left.
TEST_F(Propsolve, FailedLeafPhaseEndsTheAttempt) {
  const struct {
    int first;  // node 1's first candidate
    int result;
    const char* labels;
  } cases[] = {
      {2, 0, "0 2 -1 -1 -1 -1 -1"},
      {4, 0, "0 4 -1 -1 -1 -1 -1"},
      {0, 1, nullptr},  // label 0 is taken by the root: 1 follows
      {3, 1, nullptr},
  };
  for (const auto& c : cases) {
    uint32_t seed = 1;
    for (;; ++seed) {
      State t{};
      t.rnum = seed;
      int e = t.nextrand() % 7 + 1;
      if (e >= 6) e = 0;
      if (e == c.first) break;
    }
    S = State{};
    tree("0 1 2 2 1 1 1");
    S.rnum = seed;
    S.DFSThreshold = 1000;
    ASSERT_EQ(S.propsolve(1), c.result) << "first candidate " << c.first;
    EXPECT_EQ(S.rnum, lab::after(seed, 1));
    // propsearch counts node 1, node 2 and the leaves 3 to 6; propagate adds
    // 40 for each of the four free labels.
    EXPECT_EQ(S.tricount, 1000 + 6);
    EXPECT_EQ(S.workpoint, 6 + 160);
    if (c.result == 0) {
      EXPECT_EQ(seq::str(S.label, 7), c.labels);
      EXPECT_EQ(S.labelused[c.first], 1);
      EXPECT_EQ(S.sideused[c.first], 1);
    } else {
      EXPECT_EQ(S.label[1], c.first == 0 ? 1 : c.first);
      EXPECT_TRUE(lab::harmonious(S.layout, S.label, 7)) << seq::str(S.label, 7);
    }
  }
}

// 0 1 2 3 2 3 1 2 3 from seed 4: nodes 1, 2, 4 and 6 get labels, then node 7
// has none left, which fails with tricount 7.  With budget 7 that is not past
// the budget, node 6 tries its next label and the attempt succeeds; with
// budget 6 the attempt ends there, node 6 keeping its label.
TEST_F(Propsolve, BudgetIsPassedOnlyAboveIt) {
  tree("0 1 2 3 2 3 1 2 3");
  S.rnum = 4;
  S.DFSThreshold = 6;
  EXPECT_EQ(S.propsolve(1), 0);
  EXPECT_EQ(seq::str(S.label, 9), "0 7 1 -1 2 -1 3 -1 -1");
  EXPECT_EQ(S.tricount, 7);
  EXPECT_EQ(S.rnum, lab::after(4, 5));
  EXPECT_EQ(S.workpoint, 0);  // no leaf phase reached

  S.rnum = 4;
  S.DFSThreshold = 7;
  EXPECT_EQ(S.propsolve(1), 1);
  EXPECT_EQ(S.tricount, 7 + 9);
  EXPECT_EQ(S.rnum, lab::after(4, 6));
  EXPECT_TRUE(lab::harmonious(S.layout, S.label, 9)) << seq::str(S.label, 9);
}

// A vertex of degree 2 is an inner node: it gets its label from the search.
TEST_F(Propsolve, PathNodeIsInner) {
  tree("0 1 2");
  S.rnum = 31;
  S.DFSThreshold = 10;
  ASSERT_EQ(S.propsolve(1), 1);
  EXPECT_EQ(S.rnum, lab::after(31, 1));
  EXPECT_EQ(seq::str(S.label, 3), "0 1 1");
  EXPECT_EQ(S.workpoint, 2);
}

}  // namespace
