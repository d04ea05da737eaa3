// The per-tree cascade: which stage settles a tree, what each stage leaves
// behind, and the order of the strategy calls.
#include <unistd.h>

#include <filesystem>

#include "label/labeltools.h"

namespace {

using lab::LabelTest;
using seq::Seq;

class Cascade : public LabelTest {
 protected:
  // A hard tree would be appended to tree.txt: keep it out of the build tree.
  void SetUp() override {
    LabelTest::SetUp();
    char tmpl[] = "/tmp/cascadeXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_NE(getcwd(home_, sizeof home_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    LabelTest::TearDown();
    ASSERT_EQ(chdir(home_), 0);
    std::filesystem::remove_all(dir_);
  }

  // The state the driver hands over after a start from a work unit.
  void start(const std::string& t, uint32_t seed) {
    S = State{};
    seq::load(S, seq::parse(t));
    S.rnum = seed;
    for (int i = 0; i < S.node; ++i) S.olayout[i] = -1;
    S.findhl();
  }

 private:
  std::string dir_;
  char home_[4096];
};

TEST_F(Cascade, CaterpillarIsConstructed) {
  start("0 1 2 2 1 2 1", 99);
  std::memset(S.olabel, 0x44, sizeof S.olabel);
  S.DFSThreshold = 777;
  S.matchcount = 3;
  S.dfscount = 4;
  S.workpoint = 5;
  const State before = S;
  lab::Recorder rec;
  S.solvetree();
  EXPECT_EQ(seq::str(S.label, 7), "4 2 6 5 0 3 1");
  EXPECT_TRUE(rec.calls.empty());
  for (const std::string& m : lab::diff(before, S))
    EXPECT_TRUE(m == "label" || m == "adj" || m == "cnt" || m == "adjfor" || m == "adjforn" || m == "firstleaf" || m == "stage")
        << m;
}

// The saved tree agrees up to position 8; the last node moved to the root
// gets label 8, and no search runs.
TEST_F(Cascade, ReuseOfTheSavedLabelling) {
  start("0 1 2 3 1 2 2 1 2 1", 99);
  lab::setlabels(S.olayout, seq::parse("0 1 2 3 1 2 2 1 2 2 0"));
  lab::setlabels(S.olabel, seq::parse("0 1 3 2 7 4 5 9 6 8 0"));
  S.DFSThreshold = 777;
  // Stale values where the step must not look: the old last label in label,
  // marks from nodem1 on in sideused.
  std::memset(S.label, 8, sizeof S.label);
  for (int e = 9; e < cap; ++e) S.sideused[e] = 5;
  const State before = S;
  lab::Recorder rec;
  S.solvetree();
  EXPECT_EQ(seq::str(S.label, 10), "0 1 3 2 7 4 5 9 6 8");
  EXPECT_EQ(S.matchcount, 1);
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_EQ(S.rnum, 99u);
  EXPECT_EQ(S.stage, Stage::reuse);
  for (int e = 9; e < cap; ++e) EXPECT_EQ(S.sideused[e], 5);
  for (const std::string& m : lab::diff(before, S))
    EXPECT_TRUE(m == "label" || m == "adj" || m == "cnt" || m == "adjfor" || m == "adjforn" || m == "firstleaf" ||
                m == "stage" || m == "matchcount" || m == "sideused")
        << m;
}

// No reuse: a difference at any position 1 .. node-2 (or the -1 left by a
// start) skips the step without touching label; a rejected reuse leaves its
// labelling in label and the saved one alone.  Either way the first pass
// starts with dfssolve(1) at budget 500.
TEST_F(Cascade, ReuseSkippedOrRejected) {
  const Seq saved = seq::parse("0 1 2 3 1 2 2 1 2 2");
  const struct {
    const char* why;
    const char* olayout;  // nullptr: as after a start
    const char* olabel;
    const char* label_at_first_search;
  } cases[] = {
      {"start", nullptr, "0 1 3 2 7 4 5 9 6 8", "33 33 33 33 33 33 33 33 33 33"},
      {"differs at 1", "0 2 2 3 1 2 2 1 2 2", "0 1 3 2 7 4 5 9 6 8", "33 33 33 33 33 33 33 33 33 33"},
      {"differs at 8", "0 1 2 3 1 2 2 1 1 2", "0 1 3 2 7 4 5 9 6 8", "33 33 33 33 33 33 33 33 33 33"},
      {"rejected", "0 1 2 3 1 2 2 1 2 2", "0 0 0 0 0 0 0 0 0 0", "0 0 0 0 0 0 0 0 0 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    start("0 1 2 3 1 2 2 1 2 1", 99);
    if (c.olayout) lab::setlabels(S.olayout, seq::parse(c.olayout));
    lab::setlabels(S.olabel, seq::parse(c.olabel));
    std::memset(S.label, 33, sizeof S.label);
    const std::string olayout = seq::str(S.olayout, 11), olabel = seq::str(S.olabel, 11);
    std::string olayoutthen, olabelthen;
    lab::Recorder rec;
    rec.action = [&](int k) {
      if (k > 1) return;
      olayoutthen = seq::str(S.olayout, 11);
      olabelthen = seq::str(S.olabel, 11);
    };
    S.solvetree();
    ASSERT_FALSE(rec.calls.empty());
    EXPECT_EQ(rec.calls[0].save, 1);
    EXPECT_EQ(rec.calls[0].threshold, limits::firstbudget);
    EXPECT_EQ(seq::str(rec.calls[0].label), c.label_at_first_search);
    EXPECT_EQ(olayoutthen, olayout);
    EXPECT_EQ(olabelthen, olabel);
    EXPECT_EQ(S.matchcount, S.stage == Stage::prop || S.stage == Stage::prop300 ? 1 : 0);
    EXPECT_EQ(seq::str(S.layout, 10), "0 1 2 3 1 2 2 1 2 1");
  }
}

TEST_F(Cascade, FirstSearchSucceeds) {
  start("0 1 2 1 2 1 2", 5);
  lab::Recorder rec;
  S.solvetree();
  ASSERT_EQ(S.stage, Stage::dfs);
  EXPECT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(S.DFSThreshold, limits::firstbudget);
  EXPECT_EQ(S.dfscount, 1);
  EXPECT_EQ(S.matchcount, 0);
  EXPECT_TRUE(lab::harmonious(S.layout, S.label, 7));
  EXPECT_EQ(seq::str(S.olabel, 8), seq::str(S.label, 8));
  EXPECT_EQ(seq::str(S.olayout, 8), "0 1 2 1 2 1 2 0");
}

// The calls one pass makes when everything fails: two dfssolve(1), then the
// walks' dfssolve(0), here 4 for each walk.
std::vector<int> passes(int n) {
  std::vector<int> saves;
  for (int p = 0; p < n; ++p) {
    saves.insert(saves.end(), {1, 1});
    saves.insert(saves.end(), 8, 0);
  }
  return saves;
}

// The first trees of one 20-vertex head, as a work unit with this seed starts
// them: the first defeats every search and falls to the pair-swap stage, the
// next to the final propagation stage, the third reuses that labelling, and
// the fourth is settled by propagation within the passes.
TEST_F(Cascade, TwentyVertexHead) {
  start("01234123412222222221", 1679444877u);
  const struct {
    const char* tree;
    Stage stage;
    uint32_t rnum;
    int64_t workpoint;
  } trees[] = {
      {"01234123412222222221", Stage::swap, 1836733174u, 764814},
      {"01234123412222222212", Stage::prop300, 4272103856u, 1282321},
      {"01234123412222222211", Stage::reuse, 4272103856u, 1282321},
      {"01234123412222222122", Stage::prop, 674042863u, 1402059},
  };
  int64_t matches = 0;
  for (size_t i = 0; i < std::size(trees); ++i) {
    const auto& t = trees[i];
    SCOPED_TRACE(t.tree);
    if (i > 0) {
      ASSERT_EQ(S.advancetail(), 1);
    }
    ASSERT_EQ(seq::str(S.layout, 20), seq::str(seq::parse(t.tree)));
    const Seq olabel(S.olabel, S.olabel + 21), olayout(S.olayout, S.olayout + 21);
    lab::Recorder rec;
    S.solvetree();
    EXPECT_EQ(S.stage, t.stage);
    EXPECT_EQ(S.rnum, t.rnum);
    EXPECT_EQ(S.workpoint, t.workpoint);
    EXPECT_EQ(seq::str(S.layout, 20), seq::str(seq::parse(t.tree)));
    EXPECT_EQ(S.hardcount, 0);
    EXPECT_EQ(S.dfscount, 0);
    EXPECT_TRUE(lab::harmonious(S.layout, S.label, 20)) << seq::str(S.label, 20);

    std::vector<int> saves, budgets;
    for (const lab::Call& c : rec.calls) {
      saves.push_back(c.save);
      budgets.push_back(c.threshold);
    }
    if (t.stage == Stage::swap || t.stage == Stage::prop300) {
      EXPECT_EQ(saves, passes(limits::passes));
      for (size_t k = 0; k < budgets.size(); ++k) EXPECT_EQ(budgets[k], limits::firstbudget << (k / 10)) << k;
      EXPECT_EQ(budgets.back(), limits::lastbudget);
      EXPECT_EQ(S.DFSThreshold, limits::finalbudget);
    }
    if (t.stage == Stage::prop) {
      // Settled after the two searches of some pass.
      ASSERT_GE(saves.size(), 2u);
      EXPECT_EQ(saves.size() % 10, 2u);
      std::vector<int> want = passes(static_cast<int>(saves.size() / 10));
      want.insert(want.end(), {1, 1});
      EXPECT_EQ(saves, want);
      EXPECT_EQ(S.DFSThreshold, rec.calls.back().threshold);
    }
    if (t.stage == Stage::reuse) {
      EXPECT_TRUE(rec.calls.empty());
    }

    if (t.stage == Stage::prop || t.stage == Stage::prop300 || t.stage == Stage::reuse) ++matches;
    EXPECT_EQ(S.matchcount, matches);
    if (t.stage == Stage::prop || t.stage == Stage::prop300) {
      EXPECT_EQ(seq::str(S.olabel, 21), seq::str(S.label, 21));
      EXPECT_EQ(seq::str(S.olayout, 21), seq::str(S.layout, 21));
    } else {
      EXPECT_EQ(Seq(S.olabel, S.olabel + 21), olabel);
      EXPECT_EQ(Seq(S.olayout, S.olayout + 21), olayout);
    }
  }
}

// Long brooms rooted at the far end of the handle defeat every search before
// the pair-swap stage, which settles them after two restarts at least (the
// work of more than two failed calls).
TEST_F(Cascade, LongBroomsFallToThePairSwapStage) {
  const struct {
    const char* tree;
    uint32_t seed;
  } brooms[] = {
      {"0123456789:;<=>?@ABCDEFGHIJJJJJJJJJJJJJ", 7},  // handle 25, 13 bristles: 39 nodes
      {"0123456789:;<=>?@ABCDEFGGGGGGGGGGGGGGGG", 1},  // handle 23, 16 bristles
  };
  for (const auto& b : brooms) {
    SCOPED_TRACE(b.tree);
    start(b.tree, b.seed);
    S.solvetree();
    EXPECT_EQ(S.stage, Stage::swap);
    EXPECT_GT(S.workpoint, 2 * int64_t{limits::swapiterations} * limits::swapworkperiter);
    EXPECT_TRUE(lab::harmonious(S.layout, S.label, S.node)) << seq::str(S.label, S.node);
  }
}

}  // namespace
