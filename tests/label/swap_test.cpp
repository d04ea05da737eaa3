// The pair-swap local search.
#include "label/labeltools.h"

namespace {

using lab::LabelTest;
using seq::Seq;

using Swap = LabelTest;

std::vector<std::pair<int, int>> pairs() {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < S.sidenum; ++i) out.push_back({S.side[i] / 256, S.side[i] % 256});
  return out;
}

TEST_F(Swap, PairLists) {
  using P = std::vector<std::pair<int, int>>;
  const struct {
    const char* tree;
    P pairs;
  } cases[] = {
      {"0 1 1 1 1", {}},
      {"0 1 2 3", {{1, 2}, {1, 3}, {2, 3}}},
      {"0 1 2 2", {{1, 2}, {1, 3}}},  // leaves 2 and 3 share parent 1
      {"0 1 2 1 2", {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}},
  };
  for (const auto& c : cases) {
    S = State{};
    tree(c.tree);
    S.buildsides();
    EXPECT_EQ(pairs(), c.pairs) << c.tree;
  }
  S = State{};
  Seq path(39);
  for (int i = 0; i < 39; ++i) path[i] = static_cast<int8_t>(i);
  seq::load(S, path);
  S.buildadj();
  S.buildsides();
  EXPECT_EQ(S.sidenum, 703);
}

TEST_F(Swap, HarmoniousStartReturnsAtOnce) {
  tree("0 1 2 1 2");
  lab::setlabels(S.labelm, {0, 1, 3, 2, 1});
  S.rnum = 77;
  S.workpoint = 9;
  EXPECT_EQ(S.swapsearch(30), 0);
  EXPECT_EQ(seq::str(S.labelm, 5), "0 1 3 2 1");
  EXPECT_EQ(S.rnum, 77u);
  EXPECT_EQ(S.workpoint, 9);
  EXPECT_EQ(S.sidenum, 6);
}

// Labels that no exchange can make harmonious: the whole budget goes, 2000
// iterations of step 30, each counted as work.
TEST_F(Swap, FullBudget) {
  // All labels equal: every candidate is a sideways move, taken after the
  // full sample of 2n draws and without a coin.
  tree("0 1 2 3 1 2 1");
  std::memset(S.labelm, 0, sizeof S.labelm);
  S.rnum = 1234;
  EXPECT_EQ(S.swapsearch(limits::swapstep), 5);
  EXPECT_EQ(S.workpoint, limits::swapiterations * limits::swapworkperiter);
  EXPECT_EQ(S.rnum, lab::after(1234, limits::swapiterations * 14));

  // A multiset that covers every residue but fits no labelling of this tree.
  S = State{};
  tree("0 1 2 1 2");
  lab::setlabels(S.labelm, {2, 0, 2, 1, 3});
  S.rnum = 2851288053u;
  S.workpoint = 1;
  EXPECT_GT(S.swapsearch(limits::swapstep), 0);
  EXPECT_EQ(S.workpoint, 1 + limits::swapiterations * limits::swapworkperiter);
}

// The generator state that gives `value` as the k-th draw.
uint32_t seedfor(int value, int k) {
  uint32_t inv = 214013u;  // inverse of the multiplier modulo 2^32, by Newton steps
  for (int i = 0; i < 5; ++i) inv *= 2u - 214013u * inv;
  uint32_t x = static_cast<uint32_t>(value) << 16 | 0x1234u;
  for (int i = 0; i < k; ++i) x = (x - 2531011u) * inv;
  return x;
}

// 1 3 0 5 4 2 1 on 0 1 2 2 1 2 2 misses one edge label and every exchange
// misses more, so the one iteration of step 60000 samples 14 worse pairs and
// then tosses the coin, the 15th draw: up to 16383 the best worse pair is
// taken, above it nothing moves.
TEST_F(Swap, CoinForAWorseMove) {
  const Seq start = seq::parse("1 3 0 5 4 2 1");
  for (int coin : {0, limits::swapcoin, limits::swapcoin + 1, 32767}) {
    S = State{};
    tree("0 1 2 2 1 2 2");
    lab::setlabels(S.labelm, start);
    const uint32_t seed = seedfor(coin, 15);
    ASSERT_EQ(lab::after(seed, 15) >> 16 & 0x7fff, static_cast<uint32_t>(coin));
    S.rnum = seed;
    const int cost = S.swapsearch(limits::swapbudget);
    EXPECT_EQ(S.rnum, lab::after(seed, 15)) << coin;
    EXPECT_EQ(S.workpoint, limits::swapworkperiter);
    const Seq now(S.labelm, S.labelm + 7);
    int moved = 0;
    for (int v = 0; v < 7; ++v) moved += now[v] != start[v];
    if (coin <= limits::swapcoin) {
      EXPECT_EQ(moved, 2) << coin;
      EXPECT_GT(cost, 1) << coin;
    } else {
      EXPECT_EQ(moved, 0) << coin;
      EXPECT_EQ(cost, 1) << coin;
    }
  }
}

// Runs recorded once and checked by hand against the rules: with a different
// tabu length, or without taking a tabu pair that removes the last missing
// edge label, each ends elsewhere.
TEST_F(Swap, TabuRing) {
  const struct {
    const char* tree;
    const char* start;
    uint32_t seed;
    int step;
    int cost;
    const char* labels;
    uint32_t rnum;
    int64_t workpoint;
  } cases[] = {
      // n = 5, T = 1: only the last move is tabu (2 entries or none change the run).
      {"0 1 2 1 2", "2 0 2 1 3", 2851288053u, 6000, 1, "2 2 1 0 3", 2438239273u, 3000},
      // n = 6, T = 2: the last move is the pair made two moves before, still
      // tabu, which removes the last missing edge label.
      {"0 1 2 3 1 2", "0 4 2 0 1 3", 3296305121u, 2000, 0, "0 0 2 4 3 1", 517996873u, 7200},
  };
  for (const auto& c : cases) {
    S = State{};
    tree(c.tree);
    lab::setlabels(S.labelm, seq::parse(c.start));
    S.rnum = c.seed;
    EXPECT_EQ(S.swapsearch(c.step), c.cost) << c.tree;
    EXPECT_EQ(seq::str(S.labelm, S.node), c.labels) << c.tree;
    EXPECT_EQ(S.rnum, c.rnum) << c.tree;
    EXPECT_EQ(S.workpoint, c.workpoint) << c.tree;
  }
}

// From random starts on every tree up to 9 vertices: the returned cost is the
// number of missing edge labels of the final labelling (the counters stay
// exact through exchanges of adjacent vertices too), the labels are the same
// multiset, the root keeps its label, and a failed call has run its budget.
TEST_F(Swap, CountersStayExact) {
  uint32_t seed = 7;
  for (int n = 4; n <= 9; ++n) {
    for (const Seq& t : seq::representatives(n)) {
      for (int step : {30000, 6000, 1000}) {
        S = State{};
        seq::load(S, t);
        S.buildadj();
        S.buildsides();
        if (S.sidenum == 0) continue;
        S.rnum = seed++;
        S.labelm[0] = static_cast<int8_t>(S.nextrand() % S.nodem1);
        for (int j = 1; j < n; ++j) S.labelm[j] = static_cast<int8_t>(j - 1);
        for (int k = 0; k < n; ++k) {
          const int p = S.side[S.nextrand() % S.sidenum];
          std::swap(S.labelm[p % 256], S.labelm[p / 256]);
        }
        const Seq start(S.labelm, S.labelm + n);
        const int cost = S.swapsearch(step);
        const int q = n - 1;
        const std::vector<int> par = seq::parents(t.data(), n);
        std::vector<int> seen(q);
        for (int v = 1; v < n; ++v) ++seen[(S.labelm[v] + S.labelm[par[v]]) % q];
        ASSERT_EQ(cost, std::count(seen.begin(), seen.end(), 0)) << seq::str(t);
        Seq a = start, b(S.labelm, S.labelm + n);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        ASSERT_EQ(a, b);
        ASSERT_EQ(S.labelm[0], start[0]);
        if (cost == 0) {
          ASSERT_TRUE(lab::harmonious(t.data(), S.labelm, n)) << seq::str(t);
        } else {
          ASSERT_EQ(S.workpoint, (limits::swapbudget + step - 1) / step * limits::swapworkperiter);
        }
      }
    }
  }
}

// The stage: searches with a random restart between two, up to swapcalls of
// them.  A failed call runs its whole budget, so the work tells the calls.
constexpr int64_t fullcall = int64_t{limits::swapiterations} * limits::swapworkperiter;

// On the path of 5 nodes rooted at its centre no harmonious labelling gives
// the root a residue that another node carries too, and the search keeps
// the repeated residue on the root: every call fails, and the stage stops
// after the last one.
TEST_F(Swap, StageStopsAfterTheLastCall) {
  tree("0 1 2 1 2");
  lab::setlabels(S.labelm, {0, 0, 1, 2, 3});
  S.rnum = 99;
  EXPECT_GT(S.swapsolve(), 0);
  EXPECT_EQ(S.workpoint, limits::swapcalls * fullcall);
}

// Long brooms of 35 to 39 nodes rooted at the far end of the handle, from a
// restart: the stage settles them after several calls.
TEST_F(Swap, LongBroomsNeedRestarts) {
  const struct {
    int handle, bristles;
    uint32_t seed;
    int64_t calls;
  } brooms[] = {{25, 13, 7, 9}, {22, 16, 3, 6}, {21, 17, 1, 7}, {18, 17, 1, 5}, {24, 10, 2, 5}};
  for (const auto& b : brooms) {
    S = State{};
    Seq t;
    for (int d = 0; d <= b.handle; ++d) t.push_back(static_cast<int8_t>(d));
    t.insert(t.end(), static_cast<size_t>(b.bristles), static_cast<int8_t>(b.handle + 1));
    const int n = static_cast<int>(t.size());
    SCOPED_TRACE(seq::str(t));
    seq::load(S, t);
    S.buildadj();
    S.rnum = b.seed;
    S.buildsides();
    S.swaprestart();
    ASSERT_EQ(S.swapsolve(), 0);
    EXPECT_EQ(S.workpoint / fullcall + 1, b.calls);
    EXPECT_TRUE(lab::harmonious(S.layout, S.labelm, n)) << seq::str(S.labelm, n);
  }
}

}  // namespace
