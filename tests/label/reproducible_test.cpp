// Fixed figures recorded once from a plain build: the same tree, seed and
// budget must give the same labelling, try count and generator state in every
// build, the sanitizer build included.
#include "label/labeltools.h"

namespace {

using lab::LabelTest;

using Reproducible = LabelTest;

const char* const kTree = "0 1 2 3 4 1 2 3 3 3 2 3 1 1 1 1";

TEST_F(Reproducible, Dfs) {
  const struct {
    int threshold;
    int result;
    const char* labels;
    int tricount;
    uint32_t rnum;
  } cases[] = {
      {50, 0, "0 14 13 6 7 2 5 11 1 4 3 12 8 10 9 15", 52, 2503188749u},
      {4000, 1, "0 14 13 6 7 2 3 4 12 5 8 10 9 1 11 6", 951, 4212661878u},
  };
  for (const auto& c : cases) {
    S = State{};
    seq::load(S, seq::parse(kTree));
    S.rnum = 777;
    S.DFSThreshold = c.threshold;
    EXPECT_EQ(S.dfssolve(1), c.result);
    EXPECT_EQ(seq::str(S.label, 16), c.labels);
    EXPECT_EQ(S.tricount, c.tricount);
    EXPECT_EQ(S.rnum, c.rnum);
    EXPECT_EQ(S.workpoint, c.tricount);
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
