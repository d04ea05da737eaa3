// The budgeted depth-first labelling.
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "label/isa.h"
#include "label/labeltools.h"

namespace {

using lab::LabelTest;
using seq::Seq;

using Dfs = LabelTest;

// The draws that `seed` gives, in order.
std::vector<int> draws(uint32_t seed, int k) {
  State t{};
  t.rnum = seed;
  std::vector<int> r;
  for (int i = 0; i < k; ++i) r.push_back(t.nextrand());
  return r;
}

TEST_F(Dfs, SmallestTrees) {
  const struct {
    const char* tree;
    const char* labels;
  } cases[] = {
      // Node 1 is offered position 1 only; node 2's label repeats the root's
      // so that its edge produces the missing 0.
      {"0 1 1", "0 1 0"},
      // The last label is computed: (0 - 1) mod 2 repeats node 1's label.
      {"0 1 2", "0 1 1"},
  };
  for (const auto& c : cases) {
    S = State{};
    seq::load(S, seq::parse(c.tree));
    S.rnum = 12345;
    S.DFSThreshold = 0;
    std::memset(S.olabel, 0x44, sizeof S.olabel);
    std::memset(S.olayout, 0x44, sizeof S.olayout);
    ASSERT_EQ(S.dfssolve(1), 1) << c.tree;
    EXPECT_EQ(seq::str(S.label, S.node), c.labels);
    EXPECT_EQ(S.tricount, 1);
    EXPECT_EQ(S.rnum, lab::after(12345, 1));
    EXPECT_EQ(S.workpoint, 1);
    EXPECT_EQ(S.dfscount, 1);
    // node + 1 bytes are saved, the zero byte after the last node included.
    EXPECT_EQ(seq::str(S.olabel, S.node + 1), std::string(c.labels) + " 0");
    EXPECT_EQ(seq::str(S.olayout, S.node + 1), std::string(c.tree) + " 0");
    for (int i = S.node + 1; i < cap; ++i) EXPECT_EQ(S.olabel[i] + S.olayout[i], 0x88);
  }
}

// 0 1 2 1 2 by hand: node 1 takes a label from positions 1..3 (draw 1 mod 3),
// node 2 from positions 2..3 (draw 2 mod 2), node 3 has position 3 only.
// Labels 2 for node 1, or the pairs (1, 2) and (3, 2) for nodes 1 and 2,
// leave node 3 only an edge label already used.
TEST_F(Dfs, HandTracedSearch) {
  const struct {
    int r1, r2, r5;  // draws mod 3, mod 2, mod 2 (-1: any)
    int threshold;
    int result, tricount;
    const char* labels;
    std::vector<int> sides;  // sideused 0..3 after a failure
  } cases[] = {
      {0, 0, -1, 0, 0, 3, "0 1 2 3 4", {0, 1, 0, 1}},
      {0, 1, -1, 0, 1, 3, "0 1 3 2 1", {}},
      {1, 0, -1, 0, 0, 3, "0 2 1 3 4", {0, 0, 1, 1}},
      {1, 1, -1, 0, 0, 3, "0 2 3 1 4", {0, 1, 1, 0}},
      {2, 0, -1, 0, 0, 3, "0 3 2 1 4", {0, 1, 0, 1}},
      {2, 1, -1, 0, 1, 3, "0 3 1 2 3", {}},
      // With room to backtrack: both choices of node 2 fail under label 2,
      // then label 3 for node 1 succeeds after one or two tries of node 2.
      {1, 0, 1, 1000, 1, 6, "0 3 1 2 3", {}},
      {1, 0, 0, 1000, 1, 7, "0 3 1 2 3", {}},
  };
  for (const auto& c : cases) {
    uint32_t seed = 1;
    for (;; ++seed) {
      const std::vector<int> r = draws(seed, 5);
      if (r[0] % 3 == c.r1 && r[1] % 2 == c.r2 && (c.r5 < 0 || r[4] % 2 == c.r5)) break;
    }
    SCOPED_TRACE("case " + std::string(c.labels) + " tricount " + std::to_string(c.tricount));
    S = State{};
    seq::load(S, seq::parse("0 1 2 1 2"));
    S.rnum = seed;
    S.DFSThreshold = c.threshold;
    S.workpoint = 100;
    EXPECT_EQ(S.dfssolve(1), c.result);
    EXPECT_EQ(S.tricount, c.tricount);
    EXPECT_EQ(S.rnum, lab::after(seed, c.tricount));  // one draw per counted try
    EXPECT_EQ(S.workpoint, 100 + c.tricount);
    EXPECT_EQ(seq::str(S.label, 5), c.labels);
    EXPECT_EQ(S.dfscount, c.result);
    if (c.result == 0) {
      EXPECT_EQ(std::vector<int>(S.sideused, S.sideused + 4), c.sides);
      EXPECT_EQ(seq::str(S.olabel, 6), "0 0 0 0 0 0");
    }
  }
}

// The bound from an equivalent sibling is on the position, not the label:
// with label 3 on node 1, node 2 of the star is offered positions 3 and up,
// whatever labels stand there, and never position 2.
TEST_F(Dfs, EquivalentSiblingBoundsThePosition) {
  const Seq start = seq::parse("0 3 4 1 2 5 6 7");
  std::vector<bool> seen(5);
  for (uint32_t seed = 1; seed < 200; ++seed) {
    S = State{};
    seq::load(S, seq::parse("0 1 1 1 1 1 1 1"));
    S.buildadj();
    S.findisonodes();
    ASSERT_EQ(S.isonode[2], 1);
    lab::setlabels(S.label, start);
    S.sideused[3] = 1;
    S.rnum = seed;
    // A cut-off after the first failed child keeps the first choice in place.
    S.DFSThreshold = -1;
    const int s = 2 + draws(seed, 1)[0] % 5;
    seen[s - 2] = true;
    S.dfsassign(2);
    EXPECT_EQ(S.label[2], start[s == 2 ? 3 : s]) << "first position " << s;
  }
  EXPECT_EQ(seen, std::vector<bool>(5, true));
}

TEST_F(Dfs, ThresholdZeroStillReturnsAFirstDescentSuccess) {
  seq::load(S, seq::parse("0 1 2 3"));
  S.DFSThreshold = 0;
  S.rnum = 99;
  EXPECT_EQ(S.dfssolve(0), 1);
  EXPECT_EQ(S.tricount, 2);
  EXPECT_TRUE(lab::harmonious(S.layout, S.label, 4));
}

TEST_F(Dfs, SaveZeroLeavesTheSavedLabellingAlone) {
  seq::load(S, seq::parse("0 1 1"));
  std::memset(S.olabel, 0x44, sizeof S.olabel);
  std::memset(S.olayout, 0x45, sizeof S.olayout);
  S.dfscount = 7;
  EXPECT_EQ(S.dfssolve(0), 1);
  EXPECT_EQ(S.dfscount, 8);
  for (int i = 0; i < cap; ++i) {
    EXPECT_EQ(S.olabel[i], 0x44);
    EXPECT_EQ(S.olayout[i], 0x45);
  }
}

// Over every tree up to 12 vertices with a small budget: a success is a
// harmonious labelling of the tree in layout; a failure leaves a permutation
// with nodem1 still in its place; workpoint collects every try.
TEST_F(Dfs, EveryRepresentative) {
  S.rnum = 2024;
  S.DFSThreshold = 150;
  int64_t tries = 0;
  int64_t wins = 0, losses = 0;
  for (int n = 3; n <= 12; ++n) {
    for (const Seq& t : seq::representatives(n)) {
      seq::load(S, t);
      std::memset(S.olabel, 0x44, sizeof S.olabel);
      const int64_t dfsbefore = S.dfscount;
      const int r = S.dfssolve(1);
      tries += S.tricount;
      ASSERT_EQ(S.workpoint, tries);
      ASSERT_EQ(S.dfscount, dfsbefore + r);
      ASSERT_EQ(S.label[0], 0);
      std::vector<int> uses(n);
      for (int v = 0; v < n - 1; ++v) {
        ASSERT_TRUE(S.label[v] >= 0 && S.label[v] < n - 1) << seq::str(t);
        ++uses[S.label[v]];
      }
      uses.pop_back();
      ASSERT_EQ(uses, std::vector<int>(n - 1, 1)) << seq::str(t);
      if (r) {
        ++wins;
        ASSERT_TRUE(lab::harmonious(t.data(), S.label, n)) << seq::str(t) << " / " << seq::str(S.label, n);
        ASSERT_EQ(seq::str(S.olabel, n + 1), seq::str(S.label, n + 1));
        ASSERT_EQ(seq::str(S.olayout, n + 1), seq::str(t) + " 0");
      } else {
        ++losses;
        ASSERT_EQ(S.label[n - 1], n - 1) << seq::str(t);
        ASSERT_GT(S.tricount, S.DFSThreshold);
        ASSERT_EQ(S.olabel[0], 0x44);
      }
    }
  }
  // The budget is small enough to cut some searches off.
  EXPECT_GT(wins, 0);
  EXPECT_GT(losses, 0);
}

// The search as the rules state it, one recursive call per level on the
// state's own arrays, with nothing counted ahead.
int plainassign(State& s, int d) {
  const int q = s.nodem1;
  if (d == q) {
    int e = 0;
    while (s.sideused[e]) ++e;
    int x = e - s.label[s.adj[d][0]];
    if (x < 0) x += q;
    s.label[d] = static_cast<int8_t>(x);
    return 1;
  }
  ++s.tricount;
  const int pl = s.label[s.adj[d][0]];
  const int r = s.nextrand();
  const int n = q - d;
  if (n <= 0) return 0;
  int i = d + r % n;
  for (int k = 0; k < n; ++k, ++i) {
    if (i >= q) i = d;
    const int8_t c = s.label[i];
    int e = pl + c;
    if (e >= q) e -= q;
    if (s.sideused[e] || i < s.label[s.isonode[d]]) continue;
    std::swap(s.label[i], s.label[d]);
    s.sideused[e] = 1;
    if (plainassign(s, d + 1)) return 1;
    if (s.tricount > s.DFSThreshold) return 0;
    std::swap(s.label[i], s.label[d]);
    s.sideused[e] = 0;
  }
  return 0;
}

// Failed searches of the last levels are counted and skipped rather than
// walked; every try, draw and label left must still be the plain search's,
// above all when the budget runs out just before, inside or after such a
// search, and with equivalent siblings bounding positions there.
TEST_F(Dfs, SameAsThePlainSearch) {
  S.rnum = 77;
  int64_t checked = 0;
  auto same = [&](const Seq& t, int budget) {
    const int n = static_cast<int>(t.size());
    seq::load(S, t);
    S.DFSThreshold = budget;
    State p = S;
    p.buildadj();
    p.findisonodes();
    p.tricount = 0;
    for (int i = 0; i < n; ++i) {
      p.label[i] = static_cast<int8_t>(i);
      p.sideused[i] = 0;
    }
    const int want = plainassign(p, 1) && p.checklabel();
    const int got = S.dfssolve(0);
    const std::string what = seq::str(t) + " budget " + std::to_string(budget);
    ASSERT_EQ(got, want) << what;
    ASSERT_EQ(S.tricount, p.tricount) << what;
    ASSERT_EQ(S.rnum, p.rnum) << what;
    ASSERT_EQ(seq::str(S.label, n + 1), seq::str(p.label, n + 1)) << what;
    ASSERT_EQ(std::vector<int>(S.sideused, S.sideused + n - 1), std::vector<int>(p.sideused, p.sideused + n - 1))
        << what;
    ++checked;
  };
  for (int n = 5; n <= 13; ++n)
    for (const Seq& t : seq::representatives(n))
      for (int budget : {0, 4, 25, 180, 1500}) {
        same(t, budget);
        if (HasFatalFailure()) return;
      }
  // Trees of 30 to 39 nodes: more than 32 edge labels, which no tree above
  // reaches.  Random level sequences, a depth at most one below the last.
  std::mt19937 gen(5);
  for (int k = 0; k < 300; ++k) {
    const int n = 30 + k % 10;
    Seq t{0};
    while (static_cast<int>(t.size()) < n)
      t.push_back(static_cast<int8_t>(1 + std::uniform_int_distribution<int>(0, t.back())(gen)));
    for (int budget : {0, 180, 1500, 20000}) {
      same(t, budget);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(checked, 10000);
}

// TREECENSUS_ISA picks the search's form; unset, the widest the processor
// runs.  A form the processor lacks, or a name of none, is refused rather
// than run (the tests compare the forms by forcing each).
TEST(Isa, Choice) {
  const struct {
    const char* name;
    Isa widest;
    const char* want;  // nullptr: refused
  } cases[] = {
      {nullptr, Isa::avx2, "avx2"},         {nullptr, Isa::bmi2, "bmi2"},
      {nullptr, Isa::baseline, "baseline"}, {"baseline", Isa::avx2, "baseline"},
      {"baseline", Isa::baseline, "baseline"}, {"bmi2", Isa::avx2, "bmi2"},
      {"bmi2", Isa::bmi2, "bmi2"},          {"bmi2", Isa::baseline, nullptr},
      {"avx2", Isa::avx2, "avx2"},          {"avx2", Isa::bmi2, nullptr},
      {"avx512", Isa::avx2, nullptr},       {"", Isa::avx2, nullptr},
  };
  for (const auto& c : cases) {
    const char* why = nullptr;
    const Isa* got = chooseisa(c.name, c.widest, &why);
    const std::string what = std::string(c.name ? c.name : "(unset)") + " up to " + isaname(c.widest);
    if (c.want == nullptr) {
      EXPECT_EQ(got, nullptr) << what;
      EXPECT_NE(why, nullptr) << what;
    } else {
      ASSERT_NE(got, nullptr) << what;
      EXPECT_STREQ(isaname(*got), c.want) << what;
    }
  }
}

// The runs that force a form (label_test_baseline, label_test_bmi2) test
// that form only if the process took it.
TEST(Isa, ForcedFormIsTheOneThatRuns) {
  const char* name = std::getenv("TREECENSUS_ISA");
  if (name == nullptr) GTEST_SKIP() << "TREECENSUS_ISA unset: no form forced";
  EXPECT_STREQ(isaname(searchisa), name);
}

// The lists and marks of the last build are kept only for the sequence they
// were built for: after a re-rooting, or a build of another sequence in
// between, the search must see the tree now in layout, exactly as a fresh
// state would.
TEST_F(Dfs, KeptStructureFollowsTheLayout) {
  const Seq t = seq::parse("0 1 2 2 1 2 2 1 1");
  auto fresh = [](const Seq& layout, uint32_t seed) {
    State f{};
    seq::load(f, layout);
    f.rnum = seed;
    f.DFSThreshold = 60;
    const int r = f.dfssolve(0);
    return std::make_tuple(r, seq::str(f.label, f.node), f.rnum, f.tricount, std::vector<int>(f.isonode, f.isonode + f.node));
  };
  seq::load(S, t);
  S.DFSThreshold = 60;
  S.rnum = 5;
  S.dfssolve(0);
  ASSERT_TRUE(S.rerootfirst());
  const Seq rerooted = seq::layoutof(S);
  for (uint32_t seed : {7u, 8u}) {
    S.rnum = seed;
    const int r = S.dfssolve(0);
    EXPECT_EQ(std::make_tuple(r, seq::str(S.label, S.node), S.rnum, S.tricount,
                              std::vector<int>(S.isonode, S.isonode + S.node)),
              fresh(rerooted, seed));
  }
  // Lists built for another sequence in between: both must be rebuilt.
  seq::load(S, t);
  S.buildadj();
  seq::load(S, rerooted);
  S.rnum = 9;
  const int r = S.dfssolve(0);
  EXPECT_EQ(std::make_tuple(r, seq::str(S.label, S.node), S.rnum, S.tricount,
                            std::vector<int>(S.isonode, S.isonode + S.node)),
            fresh(rerooted, 9));
}

}  // namespace
