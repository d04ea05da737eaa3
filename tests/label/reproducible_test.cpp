// Fixed figures recorded once from a plain build: the same tree, seed and
// budget must give the same labelling, try count and generator state in every
// build, the sanitizer build included.
#include "label/labeltools.h"

namespace {

using lab::LabelTest;

using Reproducible = LabelTest;

const char* const kTree = "0 1 2 3 4 1 2 3 3 3 2 3 1 1 1 1";

// One depth-first search from a fixed generator state: its outcome, the
// labels it leaves, its tries and the generator state after it.
struct DfsCase {
  const char* tree;
  int threshold;
  int result;
  const char* labels;
  int tricount;
  uint32_t rnum;
};

void rundfs(const DfsCase& c) {
  S = State{};
  seq::load(S, seq::parse(c.tree));
  S.rnum = 777;
  S.DFSThreshold = c.threshold;
  EXPECT_EQ(S.dfssolve(1), c.result) << c.tree;
  EXPECT_EQ(seq::str(S.label, S.node), c.labels);
  EXPECT_EQ(S.tricount, c.tricount);
  EXPECT_EQ(S.rnum, c.rnum);
}

TEST_F(Reproducible, Dfs) {
  const DfsCase cases[] = {
      {kTree, 50, 0, "0 14 13 6 7 2 5 11 1 4 3 12 8 10 9 15", 52, 2503188749u},
      {kTree, 4000, 1, "0 14 13 6 7 2 3 4 12 5 8 10 9 1 11 6", 951, 4212661878u},
  };
  for (const auto& c : cases) {
    rundfs(c);
    EXPECT_EQ(S.workpoint, c.tricount);
  }
}

// At 33 nodes the marks of the 32 edge labels fill a 64-bit word twice over;
// from 34 nodes on they no longer fit twice and the search keeps them once.
TEST_F(Reproducible, DfsAroundThirtyTwoEdges) {
  const char* const t33 = "0 1 2 3 4 5 6 7 6 5 5 5 6 7 4 5 4 3 3 2 3 4 3 4 4 2 1 2 1 2 2 2 1";
  const char* const t35 = "0 1 2 3 2 3 4 5 6 5 4 5 3 1 2 3 4 5 5 2 2 1 2 3 4 5 6 5 6 5 6 6 1 2 2";
  const DfsCase cases[] = {
      {t33, 4000, 0, "0 3 1 8 7 30 31 15 25 6 27 10 29 11 16 9 18 19 5 28 26 4 20 12 13 24 21 23 17 2 14 22 32", 4002,
       2700543979u},
      {t33, 20000, 1, "0 3 1 8 7 30 31 15 25 6 27 10 29 11 16 9 18 19 17 24 14 5 20 22 23 13 21 12 28 4 2 26 31", 8069,
       747700844u},
      {t35, 4000, 0, "0 2 33 10 1 23 21 25 6 27 15 7 5 17 3 8 24 26 31 22 32 30 4 14 12 11 16 29 13 9 28 18 20 19 34",
       4004, 274877885u},
      {t35, 20000, 1, "0 2 33 10 1 23 21 25 6 27 15 7 5 17 3 8 24 26 31 22 32 19 11 16 12 30 4 14 9 13 20 28 18 29 11",
       13073, 1455565112u},
  };
  for (const auto& c : cases) {
    rundfs(c);
    if (c.result) {
      EXPECT_TRUE(lab::harmonious(seq::parse(c.tree).data(), S.label, S.node));
    }
  }
}

TEST_F(Reproducible, Propsolve) {
  tree(kTree);
  S.rnum = 4242;
  S.DFSThreshold = 500;
  EXPECT_EQ(S.propsolve(50), 1);
  EXPECT_EQ(seq::str(S.label, 16), "0 3 9 5 12 10 14 1 7 8 6 2 4 11 13 5");
  EXPECT_EQ(S.tricount, 515);
  EXPECT_EQ(S.rnum, 2907938944u);
  EXPECT_EQ(S.workpoint, 5695);
}

TEST_F(Reproducible, Swapsearch) {
  tree(kTree);
  lab::setlabels(S.labelm, seq::parse("3 6 13 12 9 4 3 14 2 10 1 0 11 7 5 8"));
  S.rnum = 1864908979u;
  EXPECT_EQ(S.swapsearch(30), 0);
  EXPECT_EQ(seq::str(S.labelm, 16), "3 6 1 11 8 7 9 14 2 5 13 4 0 12 10 3");
  EXPECT_EQ(S.rnum, 3409652191u);
  EXPECT_EQ(S.workpoint, 18000);
}

}  // namespace
