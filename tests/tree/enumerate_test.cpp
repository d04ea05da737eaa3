// The enumeration of free trees: one canonical representative per tree, in
// decreasing order, and the head-by-head stepping that the driver relies on.
#include <gtest/gtest.h>

#include <unordered_set>

#include "tree/seqtools.h"

namespace {

using seq::Seq;

// Bytes past the tree must survive every operation.
constexpr int8_t kFill = 0x5a;

class Enumerate : public ::testing::Test {
 protected:
  void SetUp() override { S = State{}; }

  void put(const Seq& t) { seq::load(S, t, kFill); }
  std::string now() const { return seq::str(S.layout, S.node); }
  bool tailintact() const {
    if (S.layout[S.node] != 0) return false;
    for (int i = S.node + 1; i < cap; ++i)
      if (S.layout[i] != kFill) return false;
    return true;
  }
};

struct Count {
  int n;
  long trees;
};

// Free trees with n vertices.
const Count kFreeTrees[] = {{3, 1},     {4, 2},      {5, 3},      {6, 6},     {7, 11},    {8, 23},
                            {9, 47},    {10, 106},   {11, 235},   {12, 551},  {13, 1301}, {14, 3159},
                            {15, 7741}, {16, 19320}, {17, 48629}, {18, 123867}};

TEST_F(Enumerate, VisitsEveryFreeTreeOnceInDecreasingOrder) {
  for (const Count& c : kFreeTrees) {
    SCOPED_TRACE("n = " + std::to_string(c.n));
    S = State{};
    S.node = c.n;
    std::memset(S.layout, kFill, sizeof S.layout);
    centredpath(S.layout, c.n);
    std::unordered_set<std::string> seen;
    Seq prev;
    long visited = 0;
    for (;;) {
      ++visited;
      const Seq cur = seq::layoutof(S);
      ASSERT_TRUE(seq::valid(cur.data(), c.n)) << seq::str(cur);
      ASSERT_TRUE(seq::canonical(cur.data(), c.n)) << seq::str(cur);
      ASSERT_EQ(S.checkcentre(), 0) << seq::str(cur);
      if (!prev.empty()) {
        ASSERT_TRUE(std::lexicographical_compare(cur.begin(), cur.end(), prev.begin(), prev.end()))
            << seq::str(cur) << " after " << seq::str(prev);
      }
      ASSERT_TRUE(seen.insert(seq::freeform(cur.data(), c.n)).second)
          << seq::str(cur) << " repeats a free tree";
      ASSERT_TRUE(tailintact()) << seq::str(cur);
      prev = cur;
      if (!S.advancetree()) break;
    }
    EXPECT_EQ(visited, c.trees);
    Seq star(c.n, 1);
    star[0] = 0;
    EXPECT_EQ(prev, star);
    // The star is the end, and stays in place.
    EXPECT_EQ(S.advancetree(), 0);
    EXPECT_EQ(seq::layoutof(S), star);
    EXPECT_TRUE(tailintact());
  }
}

TEST_F(Enumerate, CentredPathStartsTheOrder) {
  const struct {
    int n;
    const char* path;
  } cases[] = {{3, "0 1 1"}, {4, "0 1 2 1"}, {7, "0 1 2 3 1 2 3"}, {10, "0 1 2 3 4 5 1 2 3 4"}};
  for (const auto& c : cases) {
    int8_t a[cap];
    std::memset(a, kFill, sizeof a);
    centredpath(a, c.n);
    EXPECT_EQ(seq::str(a, c.n), c.path);
    EXPECT_EQ(a[c.n], 0);
  }
}

TEST_F(Enumerate, CheckCentre) {
  const struct {
    const char* tree;
    int m;
  } cases[] = {
      {"0 1 2 3 1", 4},              // root not a centre
      {"0 1 2 3", 4},                // root with one child: m is node
      {"0 1 2 3 1 2", 0},            // equal halves, equal sequences
      {"0 1 2 3 2 1 2 2", 0},        // equal halves, tail larger at the first difference
      {"0 1 2 3 3 1 2 1", 5},        // equal halves, tail smaller at the first difference
      {"0 1 2 3 3 1 2 2", 0},        // equal halves, equal after the shift
      {"0 1 1 1", 0},                // star
      {"0 1 2 3 1 1 1", 4},          // one level short on the root's other side
      {"0 1 2 3 4 4 3 4 2 3 3 2 2 1 2 3", 13},  // run to the last vertex: two centres, 12 of 16
  };
  for (const auto& c : cases) {
    put(seq::parse(c.tree));
    EXPECT_EQ(S.checkcentre(), c.m) << c.tree;
    EXPECT_EQ(now(), c.tree);
    EXPECT_TRUE(tailintact());
  }
}

TEST_F(Enumerate, SmallSuccessions) {
  const struct {
    int n;
    std::vector<const char*> order;
  } cases[] = {
      {4, {"0 1 2 1", "0 1 1 1"}},
      {5, {"0 1 2 1 2", "0 1 2 1 1", "0 1 1 1 1"}},
      // The second step goes through the rejected 0 1 2 3 1 1 and the jump with M = 2.
      {6, {"0 1 2 3 1 2", "0 1 2 2 1 2", "0 1 2 2 1 1", "0 1 2 1 2 1", "0 1 2 1 1 1",
           "0 1 1 1 1 1"}},
      // 0 1 2 3 1 2 1 -> 0 1 2 2 2 1 2 jumps with f = 3 and hangs a path of 2;
      // 0 1 2 2 2 1 2 -> 0 1 2 2 1 2 2 jumps with f = 2.
      {7, {"0 1 2 3 1 2 3", "0 1 2 3 1 2 2", "0 1 2 3 1 2 1", "0 1 2 2 2 1 2", "0 1 2 2 1 2 2",
           "0 1 2 2 1 2 1", "0 1 2 2 1 1 1", "0 1 2 1 2 1 2", "0 1 2 1 2 1 1", "0 1 2 1 1 1 1",
           "0 1 1 1 1 1 1"}},
  };
  for (const auto& c : cases) {
    put(seq::parse(c.order[0]));
    for (size_t i = 1; i < c.order.size(); ++i) {
      ASSERT_EQ(S.advancetree(), 1) << "after " << c.order[i - 1];
      EXPECT_EQ(now(), c.order[i]);
      EXPECT_TRUE(tailintact());
    }
    const std::string last = now();
    EXPECT_EQ(S.advancetree(), 0);
    EXPECT_EQ(now(), last);
  }
}

TEST_F(Enumerate, OneAndTwoVerticesHaveNoSuccessor) {
  for (const char* t : {"0", "0 1"}) {
    put(seq::parse(t));
    S.hl = 2;
    EXPECT_EQ(S.advancetree(), 0) << t;
    EXPECT_EQ(now(), t);
    EXPECT_EQ(S.advancetail(), 0) << t;
    EXPECT_EQ(now(), t);
    EXPECT_TRUE(tailintact());
  }
}

TEST_F(Enumerate, FindHl) {
  const struct {
    const char* tree;
    int hl;
  } cases[] = {{"0 1 2 3 1 2 3", 4}, {"0 1 1 1", 2}, {"0 1 2 2 2 1 2", 5}, {"0 1 2 1 2 1 2", 3}};
  for (const auto& c : cases) {
    put(seq::parse(c.tree));
    S.findhl();
    EXPECT_EQ(S.hl, c.hl) << c.tree;
  }
}

TEST_F(Enumerate, AdvanceTailWorkedCases) {
  const struct {
    const char* tree;
    int result;
    const char* after;  // layout after advancetail
  } cases[] = {
      // The successor step lands in the tail but is rejected: the tail stays modified.
      {"0 1 2 3 1 2 1", 0, "0 1 2 3 1 1 1"},
      // The change point 3 lies in the head: nothing is touched.
      {"0 1 2 2 1 1 1", 0, "0 1 2 2 1 1 1"},
      {"0 1 2 3 1 2 3", 1, "0 1 2 3 1 2 2"},
      {"0 1 2 2 1 2 2", 1, "0 1 2 2 1 2 1"},
  };
  for (const auto& c : cases) {
    const Seq start = seq::parse(c.tree);
    put(start);
    S.findhl();
    const int hl = S.hl;
    EXPECT_EQ(S.advancetail(), c.result) << c.tree;
    EXPECT_EQ(now(), c.after) << c.tree;
    EXPECT_EQ(S.hl, hl);
    EXPECT_TRUE(tailintact());
    if (c.result == 0) {
      S.settail();
      EXPECT_EQ(seq::layoutof(S), start) << "settail after " << c.tree;
      EXPECT_TRUE(tailintact());
    }
  }
}

// For every representative: advancetail succeeds exactly when the next
// representative has the same head, and yields it; after a failure settail
// gives the representative back.
TEST_F(Enumerate, AdvanceTailMatchesTheOrderOfHeads) {
  for (int n = 3; n <= 16; ++n) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const std::vector<Seq> reps = seq::representatives(n);
    for (size_t i = 0; i < reps.size(); ++i) {
      const Seq& cur = reps[i];
      put(cur);
      S.findhl();
      int hl = 2;
      while (cur[hl] != 1) ++hl;
      ASSERT_EQ(S.hl, hl) << seq::str(cur);
      const bool samehead =
          i + 1 < reps.size() && std::equal(cur.begin(), cur.begin() + hl, reps[i + 1].begin());
      const int r = S.advancetail();
      ASSERT_EQ(r, samehead ? 1 : 0) << seq::str(cur);
      ASSERT_TRUE(std::equal(cur.begin(), cur.begin() + hl, S.layout)) << "head changed: " << now();
      if (r) {
        ASSERT_EQ(seq::layoutof(S), reps[i + 1]) << seq::str(cur);
      } else {
        S.settail();
        ASSERT_EQ(seq::layoutof(S), cur) << "settail after " << seq::str(cur);
      }
      ASSERT_EQ(S.hl, hl);
      ASSERT_TRUE(tailintact()) << seq::str(cur);
    }
  }
}

// The driver's pattern: findhl, advancetail until it fails, settail, advancetree.
TEST_F(Enumerate, SevenVertexHeads) {
  const std::vector<std::vector<const char*>> heads = {
      {"0 1 2 3 1 2 3", "0 1 2 3 1 2 2", "0 1 2 3 1 2 1"},
      {"0 1 2 2 2 1 2"},
      {"0 1 2 2 1 2 2", "0 1 2 2 1 2 1", "0 1 2 2 1 1 1"},
      {"0 1 2 1 2 1 2", "0 1 2 1 2 1 1", "0 1 2 1 1 1 1"},
      {"0 1 1 1 1 1 1"},
  };
  S.node = 7;
  std::memset(S.layout, kFill, sizeof S.layout);
  centredpath(S.layout, 7);
  std::vector<std::vector<std::string>> got;
  for (;;) {
    S.findhl();
    got.push_back({now()});
    while (S.advancetail()) got.back().push_back(now());
    S.settail();
    EXPECT_EQ(now(), got.back().back());
    if (!S.advancetree()) break;
  }
  ASSERT_EQ(got.size(), heads.size());
  for (size_t h = 0; h < heads.size(); ++h)
    EXPECT_EQ(got[h], std::vector<std::string>(heads[h].begin(), heads[h].end())) << "head " << h;
  EXPECT_TRUE(tailintact());
}

TEST_F(Enumerate, SetTailCases) {
  const struct {
    const char* before;  // head followed by any tail
    const char* after;
  } cases[] = {
      // More than half the vertices in the first subtree: a path as tall as it.
      {"0 1 2 3 2 2 1 1 1", "0 1 2 3 2 2 1 2 3"},
      {"0 1 2 2 2 2 2 1 1 1", "0 1 2 2 2 2 2 1 2 1"},
      // Exactly half: a copy of the first subtree one level up.
      {"0 1 2 3 3 2 1 1 1 1", "0 1 2 3 3 2 1 2 2 1"},
      {"0 1 2 3 1 1", "0 1 2 3 1 2"},
      // Less than half: a path one level lower, then leaves.
      {"0 1 2 3 1 2 3", "0 1 2 3 1 2 1"},
      {"0 1 2 3 1 2 3 1 2 3", "0 1 2 3 1 2 1 1 1 1"},
      {"0 1 2 2 1 2 2 1 2", "0 1 2 2 1 1 1 1 1"},
      {"0 1 2 1 2 1 2", "0 1 2 1 1 1 1"},
      {"0 1 1 2 3", "0 1 1 1 1"},
  };
  for (const auto& c : cases) {
    put(seq::parse(c.before));
    S.findhl();
    S.settail();
    EXPECT_EQ(now(), c.after) << c.before;
    EXPECT_TRUE(tailintact());
  }
}

}  // namespace
