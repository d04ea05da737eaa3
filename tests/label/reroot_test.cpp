// The re-rooting walks: the sequences handed to dfssolve(0), their order, and
// the incoming layout restored after every outcome.
#include "label/labeltools.h"

namespace {

using lab::LabelTest;
using seq::Seq;

using Reroot = LabelTest;

TEST_F(Reroot, RerootFirst) {
  const struct {
    const char* before;
    int result;
    const char* after;
  } cases[] = {
      {"0 1 2 3 1 2 2 1 2 1", 1, "0 1 2 1 2 3 3 2 3 2"},
      {"0 1 1 1", 1, "0 1 2 2"},   // node 1 is a leaf: the old root comes first
      {"0 1 2 2 3", 0, "0 1 1 2 3"},  // the root has one child: shifted and lowered
  };
  for (const auto& c : cases) {
    seq::load(S, seq::parse(c.before), 0x5a);
    EXPECT_EQ(S.rerootfirst(), c.result) << c.before;
    EXPECT_EQ(seq::str(S.layout, S.node), c.after);
    EXPECT_EQ(S.layout[S.node], 0);
    EXPECT_EQ(S.layout[S.node + 1], 0x5a);
  }
}

// Walk B from every representative: re-rooting at node 1 again and again
// keeps the same free tree and stops after as many steps as the index of the
// first leaf.  Walk A, from the sequence with the first two subtrees
// exchanged, stops after (first leaf at or after hl) - hl + 1 steps.
TEST_F(Reroot, WalkLengthsAndTreesOnEveryRepresentative) {
  for (int n = 3; n <= 12; ++n) {
    for (const Seq& t : seq::representatives(n)) {
      const std::string form = seq::freeform(t.data(), n);
      int hl = 2;
      while (t[hl] != 1) ++hl;
      int firstleaf = 1;
      while (firstleaf + 1 < n && t[firstleaf + 1] > t[firstleaf]) ++firstleaf;
      int leafa = hl;
      while (leafa + 1 < n && t[leafa + 1] > t[leafa]) ++leafa;
      int third = hl + 1;
      while (third < n && t[third] != 1) ++third;
      // Reserved first: GCC 12 at -O3 takes the insert into a vector of one
      // element for a write past it (-Warray-bounds).
      Seq swapped;
      swapped.reserve(t.size());
      swapped.push_back(0);
      swapped.insert(swapped.end(), t.begin() + hl, t.begin() + third);
      swapped.insert(swapped.end(), t.begin() + 1, t.begin() + hl);
      swapped.insert(swapped.end(), t.begin() + third, t.end());

      const struct {
        const Seq& start;
        int steps;
      } walks[] = {{t, firstleaf}, {swapped, leafa - hl + 1}};
      for (const auto& w : walks) {
        seq::load(S, w.start);
        int steps = 0;
        while (S.rerootfirst()) {
          ++steps;
          ASSERT_TRUE(seq::valid(S.layout, n)) << seq::str(t) << " -> " << seq::str(S.layout, n);
          ASSERT_EQ(seq::freeform(S.layout, n), form) << seq::str(t) << " -> " << seq::str(S.layout, n);
          ASSERT_LE(steps, n);
        }
        ASSERT_EQ(steps, w.steps) << seq::str(w.start);
      }
    }
  }
}

// Runs the walks on `incoming` from `seed`; `threshold(k)` is the budget of
// the k-th dfssolve call.
struct Walks {
  int result;
  std::vector<lab::Call> calls;
};

Walks walks(const std::string& incoming, uint32_t seed, const std::function<int(int)>& threshold) {
  S = State{};
  seq::load(S, seq::parse(incoming));
  S.findhl();
  std::memcpy(S.oolayout, S.layout, S.node);
  std::memset(S.olabel, 0x44, sizeof S.olabel);
  std::memset(S.olayout, 0x45, sizeof S.olayout);
  S.rnum = seed;
  S.DFSThreshold = threshold(1);
  lab::Recorder rec;
  rec.action = [&](int k) { S.DFSThreshold = threshold(k); };
  const int r = S.rerootwalks();
  return {r, rec.calls};
}

// The first seed whose walks end with `result` after `ncalls` calls.
Walks findwalks(const std::string& incoming, int result, size_t ncalls,
                const std::function<int(int)>& threshold) {
  for (uint32_t seed = 1; seed < 5000; ++seed) {
    Walks w = walks(incoming, seed, threshold);
    if (w.result == result && w.calls.size() == ncalls) return w;
  }
  ADD_FAILURE() << "no seed gives result " << result << " after " << ncalls << " calls on " << incoming;
  return {};
}

void expectrestored(const std::string& incoming) {
  EXPECT_EQ(seq::str(S.layout, S.node), incoming);
  EXPECT_EQ(S.layout[S.node], 0);
  EXPECT_EQ(seq::str(S.oolayout, S.node), incoming);
  for (int i = 0; i < cap; ++i) {
    ASSERT_EQ(S.olabel[i], 0x44);
    ASSERT_EQ(S.olayout[i], 0x45);
  }
}

const auto kCutAtFirstFailure = [](int) { return 0; };

TEST_F(Reroot, SequencesWhenEveryCallFails) {
  const struct {
    const char* incoming;
    std::vector<const char*> handed;
  } cases[] = {
      // hl = 4 and 10 >= 2 * 3: walk A (second child's path), then walk B.
      {"0 1 2 3 1 2 2 1 2 1",
       {"0 1 1 1 2 3 4 2 3 2", "0 1 2 2 3 4 5 3 4 3", "0 1 2 1 2 3 3 2 3 2", "0 1 1 2 3 4 4 3 4 3",
        "0 1 2 3 4 5 5 4 5 4"}},
      // hl = 7 and 8 < 12: walk B first; the second child is a leaf, so walk A
      // is one sequence.
      {"0 1 2 3 3 2 3 1",
       {"0 1 2 2 1 2 1 2", "0 1 1 1 2 3 2 3", "0 1 2 2 3 4 3 4", "0 1 2 3 4 4 3 4"}},
      // A leaf second child with a third subtree: 0, the old root, then the
      // first and the third subtrees one level deeper.
      {"0 1 2 1 1", {"0 1 2 3 2", "0 1 1 2 2", "0 1 2 3 3"}},
      // node = 2 (hl - 1): walk A first.
      {"0 1 2 3 1 2", {"0 1 1 2 3 4", "0 1 2 3 4 5", "0 1 2 1 2 3", "0 1 1 2 3 4", "0 1 2 3 4 5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.incoming);
    const Walks w = findwalks(c.incoming, 0, c.handed.size(), kCutAtFirstFailure);
    std::vector<std::string> got;
    for (const lab::Call& call : w.calls) {
      EXPECT_EQ(call.save, 0);
      got.push_back(seq::str(call.layout));
    }
    EXPECT_EQ(got, std::vector<std::string>(c.handed.begin(), c.handed.end()));
    expectrestored(c.incoming);
    EXPECT_EQ(S.dfscount, 0);
  }
}

TEST_F(Reroot, OrderTurnsWhenTheFirstSubtreeHoldsMoreThanHalf) {
  // node = 7 < 2 (hl - 1) = 8: walk B first, rooted at node 1.
  const Walks w = findwalks("0 1 2 3 3 1 2", 0, 5, kCutAtFirstFailure);
  ASSERT_FALSE(w.calls.empty());
  EXPECT_EQ(seq::str(w.calls[0].layout), "0 1 2 2 1 2 3");
}

// A success at the first, a middle or the last sequence of either walk ends
// the walks there, with the incoming layout back in place and the labelling
// of the re-rooted sequence in label.
TEST_F(Reroot, RestoredAfterEverySuccess) {
  const std::string incoming = "0 1 2 3 1 2 2 1 2 1";
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE("success at call " + std::to_string(k));
    const Walks w = findwalks(incoming, 1, k, [k](int call) { return call == k ? 1 << 30 : 0; });
    ASSERT_EQ(w.calls.size(), static_cast<size_t>(k));
    EXPECT_TRUE(lab::harmonious(w.calls.back().layout.data(), S.label, S.node))
        << seq::str(S.label, S.node) << " for " << seq::str(w.calls.back().layout);
    expectrestored(incoming);
    EXPECT_EQ(S.dfscount, 1);
  }
}

}  // namespace
