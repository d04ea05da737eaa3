// The census tools' library: the cut into units, seeds, the continuation
// step, the comparison of results and the merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "label/state.h"
#include "tools/census/merge.h"
#include "tools/census/plan.h"
#include "tools/census/results.h"
#include "tree/centredpath.h"

using namespace census;

namespace {

std::string path(int n) {
  int8_t seq[cap];
  centredpath(seq, n);
  return chars(seq, n);
}

std::string star(int n) { return "0" + std::string(static_cast<size_t>(n - 1), '1'); }

std::string readgolden(const std::string& name) {
  std::ifstream in(std::string(GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string firstlines(const std::string& text, int count) {
  size_t at = 0;
  for (int i = 0; i < count; ++i) at = text.find('\n', at) + 1;
  return text.substr(0, at);
}

Unit planned(int n, int64_t heads, int64_t index) {
  PlanOptions o;
  o.node = n;
  o.heads = heads;
  return planunits(o).at(static_cast<size_t>(index));
}

}  // namespace

// The table is what the census total is checked against; it must be the
// count of free trees, here from Otter's formula over the rooted trees.
TEST(FreeTrees, TableAgreesWithOttersFormula) {
  __int128 r[41] = {0, 1};
  for (int n = 1; n < 40; ++n) {
    __int128 s = 0;
    for (int k = 1; k <= n; ++k) {
      __int128 d = 0;
      for (int j = 1; j <= k; ++j)
        if (k % j == 0) d += j * r[j];
      s += d * r[n - k + 1];
    }
    r[n + 1] = s / n;
  }
  for (int n = 3; n <= 39; ++n) {
    __int128 pairs = 0;
    for (int i = 1; i < n; ++i) pairs += r[i] * r[n - i];
    const __int128 f = (2 * r[n] - pairs + (n % 2 == 0 ? r[n / 2] : 0)) / 2;
    EXPECT_EQ(freetrees(n), static_cast<int64_t>(f)) << n;
  }
  EXPECT_EQ(freetrees(2), 0);
  EXPECT_EQ(freetrees(40), 0);
}

// The units chain from the centred path to the star, each starting on the
// last tree of a head, and together cover every tree but the centred path.
TEST(Planner, UnitsChainAndCoverTheEnumeration) {
  struct Size {
    int64_t heads, trees, work, share;
  };
  const Size sizes[] = {{1, 0, 0, 0},  {3, 0, 0, 0},      {100, 0, 0, 0}, {0, 1, 0, 0},
                        {0, 50, 0, 0}, {0, 5000, 0, 0},   {0, 0, 1, 0},   {0, 0, 2000000, 0},
                        {0, 0, 0, 8},  {0, 0, 1000000, 16}};
  for (int n = 3; n <= 17; ++n) {
    for (const Size& z : sizes) {
      SCOPED_TRACE("n=" + std::to_string(n) + " heads=" + std::to_string(z.heads) +
                   " trees=" + std::to_string(z.trees) + " work=" + std::to_string(z.work) +
                   " share=" + std::to_string(z.share));
      PlanOptions o;
      o.node = n;
      o.heads = z.heads;
      o.trees = z.trees;
      o.work = z.work;
      o.share = z.share;
      const auto units = planunits(o);
      int64_t total = 0;
      std::string prev = path(n);
      for (size_t k = 0; k < units.size(); ++k) {
        const Unit& u = units[k];
        EXPECT_EQ(u.index, static_cast<int64_t>(k));
        EXPECT_EQ(chars(u.start, n), prev);
        EXPECT_GE(u.heads, 1);
        EXPECT_GE(u.trees, u.heads);
        // Only the last unit may fall short of the size.
        if (k + 1 < units.size() && z.heads) {
          EXPECT_EQ(u.heads, z.heads);
        }
        if (k + 1 < units.size() && z.trees) {
          EXPECT_GE(u.trees, z.trees);
        }
        EXPECT_EQ(checkstarttree(u.last, n), nullptr);
        EXPECT_TRUE(lastofhead(u.last, n));
        prev = chars(u.last, n);
        total += u.trees;
      }
      EXPECT_EQ(total, freetrees(n) - 1);
      if (!units.empty()) {
        EXPECT_EQ(prev, star(n));
      }
      EXPECT_EQ(units.empty(), n == 3);  // the path of 3 nodes is the star
    }
  }
}

// The walk runs in chunks on several threads; the plan is the serial one,
// also where a pilot measures trees with the cascade.
TEST(Planner, ThreadsDoNotChangeThePlan) {
  for (int n : {9, 18, 19}) {
    PlanOptions o;
    o.node = n;
    o.share = 32;
    o.work = 1;
    o.pilot = n == 19 ? 8 : 0;
    o.caterpillars = true;
    const auto serial = planunits(o);
    o.threads = 5;
    const auto parallel = planunits(o);
    ASSERT_EQ(serial.size(), parallel.size());
    for (size_t k = 0; k < serial.size(); ++k) {
      EXPECT_EQ(manifestline(serial[k], n), manifestline(parallel[k], n));
      EXPECT_EQ(serial[k].work, parallel[k].work);
      EXPECT_EQ(serial[k].caterpillars, parallel[k].caterpillars);
    }
  }
}

// Units sized by expected work: a unit of several heads ends at the head
// boundary nearer to its target, so it never holds twice the target and
// the typical unit is close to it; with shares the units shrink along the
// plan down to the floor.
TEST(Planner, UnitsFollowTheExpectedWork) {
  PlanOptions o;
  o.node = 18;
  o.work = 20000000;
  const auto even = planunits(o);
  ASSERT_GT(even.size(), 5u);
  int64_t total = 0;
  std::vector<int64_t> sizes;
  for (const Unit& u : even) {
    total += u.work - unitwork;
    sizes.push_back(u.work - unitwork);
    if (u.heads > 1) {
      EXPECT_LE(u.work - unitwork, 2 * o.work) << u.index;
    }
  }
  std::sort(sizes.begin(), sizes.end());
  EXPECT_GT(sizes[sizes.size() / 2], o.work * 7 / 10);
  EXPECT_LT(sizes[sizes.size() / 2], o.work * 13 / 10);
  o.work = 1000000;
  o.share = 16;
  const auto guided = planunits(o);
  ASSERT_GT(guided.size(), 20u);
  EXPECT_GT(guided.front().work, total / 32);
  EXPECT_LT(guided[guided.size() - 2].work, total / 64);
  // Measured by a pilot, the total is of the same order as the model's.
  o.share = 0;
  o.work = total;
  o.pilot = 4;
  const auto piloted = planunits(o);
  int64_t measured = 0;
  for (const Unit& u : piloted) measured += u.work - unitwork;
  EXPECT_GT(measured, total / 4);
  EXPECT_LT(measured, total * 4);
}

TEST(Planner, UnitOfOneHeadPerHeadMatchesTheHeadCounts) {
  // For even n the centred path is alone in its head and the first unit
  // takes the whole next head; for odd n it finishes the path's head.
  EXPECT_EQ(planned(7, 1, 0).trees, 2);   // 0123122, 0123121
  EXPECT_EQ(planned(7, 1, 1).trees, 1);   // 0122212
  EXPECT_EQ(planned(6, 1, 0).trees, 2);   // 012212, 012211
  EXPECT_EQ(chars(planned(6, 1, 0).last, 6), "012211");
}

TEST(Planner, CaterpillarsCountedOnRequest) {
  PlanOptions o;
  o.node = 7;
  o.heads = 100;
  o.caterpillars = true;
  // The cascade settles exactly these trees by the caterpillar stage, which
  // is how the census tells them from the pair-swap ones.
  const Unit u = planunits(o).at(0);
  State s;
  s.node = 7;
  centredpath(s.layout, 7);
  int64_t expect = 0;
  while (s.advancetree()) {
    s.buildadj();
    expect += s.iscaterpillar();
  }
  EXPECT_EQ(u.caterpillars, expect);
  EXPECT_GT(expect, 0);
  EXPECT_LT(expect, u.trees);
}

TEST(Planner, RejectsBadPlans) {
  PlanOptions o;
  o.heads = 0;
  EXPECT_NE(checkplan(o), nullptr);
  o.heads = 5;
  o.trees = 5;
  EXPECT_NE(checkplan(o), nullptr);
  o.trees = 0;
  o.work = 5;
  EXPECT_NE(checkplan(o), nullptr);
  o.work = 0;
  o.node = 2;
  EXPECT_NE(checkplan(o), nullptr);
  o.node = 40;
  EXPECT_NE(checkplan(o), nullptr);
  o.node = 39;
  EXPECT_EQ(checkplan(o), nullptr);
}

// A census directory is resumed only with the same manifest, so the
// derivation must not change; the values are those of the documentation.
TEST(Seeds, DerivedPerUnitAndStable) {
  EXPECT_EQ(unitseed(1, 0), 1364076727u);
  EXPECT_EQ(unitseed(1, 1), 2527132011u);
  std::set<uint32_t> seen;
  for (int64_t k = 0; k < 100000; ++k) seen.insert(unitseed(7, k));
  EXPECT_EQ(seen.size(), 100000u);
  PlanOptions o;
  o.node = 12;
  o.heads = 10;
  o.derived = false;
  o.seed = 99;
  for (const Unit& u : planunits(o)) EXPECT_EQ(u.seed, 99u);
}

TEST(PlainForm, ReadBackByTheApplication) {
  const Unit u = planned(14, 9, 3);
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  ASSERT_EQ(writeplain(f, 14, u.heads, u.seed, u.start), 0);
  std::fclose(f);
  f = fmemopen(buf, size, "r");
  Record r;
  Form form;
  EXPECT_EQ(readworkunit(f, r, form), nullptr);
  std::fclose(f);
  std::free(buf);
  EXPECT_EQ(form, Form::plain);
  EXPECT_EQ(r.node, 14);
  EXPECT_EQ(r.headcount, 9);
  EXPECT_EQ(r.rnum, u.seed);
  EXPECT_EQ(chars(r.layout, 14), chars(u.start, 14));
}

// A continuation in the middle of a head is fed back unchanged: the eleven
// lines of the record, without the hard trees behind them.
TEST(NextUnit, MidHeadContinuationRoundTrips) {
  const std::string text = readgolden("continuation_n14/data.txt") + "01234567123456\n";
  ResultFile r;
  ASSERT_EQ(readresulttext(text, r), "");
  ASSERT_EQ(r.res.form, Form::continuation);
  EXPECT_EQ(r.hardtrees.size(), 1u);
  ASSERT_FALSE(lastofhead(r.res.rec.layout, 14));
  Record next;
  bool finished = true;
  ASSERT_EQ(nextunit(r.res, next, finished), "");
  EXPECT_FALSE(finished);
  EXPECT_EQ(continuationtext(next), firstlines(text, 11));
}

// A continuation on the last tree of a head still counts that head; it is
// fed back as it is (the application counts the head done), and when that
// was the last head there is no next unit.
TEST(NextUnit, ContinuationAtTheEndOfAHeadCountsItDone) {
  const Unit u = planned(12, 1, 5);
  Record rec;
  rec.node = 12;
  rec.count = 40;
  rec.rnum = 5;
  std::memcpy(rec.layout, u.last, cap);
  for (int i = 0; i < 12; ++i) rec.olayout[i] = -1;
  rec.workpoint = 500000000001;
  for (int64_t heads : {3, 1}) {
    rec.headcount = heads;
    ResultFile r;
    ASSERT_EQ(readresulttext(continuationtext(rec), r), "");
    Record next;
    bool finished = false;
    ASSERT_EQ(nextunit(r.res, next, finished), "");
    EXPECT_EQ(next.headcount, heads);
    EXPECT_EQ(finished, heads == 1);
  }
  ResultFile final;
  ASSERT_EQ(readresulttext(readgolden("census_n10_s1/result.txt"), final), "");
  Record next;
  bool finished = false;
  EXPECT_NE(nextunit(final.res, next, finished), "");
}

TEST(ReadResult, FaultsAreNamed) {
  const std::string good = readgolden("census_n10_s1/result.txt");
  const struct {
    std::string text, fault;
  } cases[] = {
      {"", "line 1: missing field"},
      {good.substr(0, good.find("0111111111")), "line 6: missing field"},
      {"x" + good, "line 1: not a number"},
      {good + "01111\n", "line 10: hard tree of the wrong length"},
      {good + "0111111111\n01111111~1\n", "line 11: character out of range in a hard tree"},
      {"105\n26\n999976\n-1\n0\n0111111111\n4293511994\n1027\n\n", "line 4: negative counter"},
      {"\n\n105 26\n999976 8 0\n\n0111111111 4293511994\n", "line 7: missing field"},
  };
  for (const auto& c : cases) {
    ResultFile r;
    EXPECT_EQ(readresulttext(c.text, r), c.fault) << c.text;
  }
  ResultFile r;
  EXPECT_EQ(readresultfile("/nonexistent/result.txt", r).rfind("can't be opened", 0), 0u);
}

TEST(Differences, WhatMustAgreeBetweenMachines) {
  const std::string base = readgolden("continuation_n14/result.txt");
  auto edit = [&](int line, const std::string& value) {
    std::istringstream in(base);
    std::string out, l;
    for (int i = 1; std::getline(in, l); ++i) out += (i == line ? value : l) + "\n";
    return out;
  };
  const struct {
    std::string other;
    bool agree, exactly;
  } cases[] = {
      {base, true, true},
      {edit(7, "1"), true, false},                 // generator state
      {edit(8, "7"), true, false},                 // work
      {edit(2, "64"), true, false},                // dfs successes
      {edit(11, "01234567123455"), true, false},   // a hard-tree line
      {base + "\n", true, false},                  // white space only
      {edit(1, "162"), false, false},              // trees
      {edit(3, "1"), false, false},                // heads left
      {edit(6, "01234312331212"), false, false},   // last tree
      {readgolden("continuation_n14/data.txt"), false, false},  // another form
  };
  ResultFile a;
  ASSERT_EQ(readresulttext(base, a), "");
  for (const auto& c : cases) {
    ResultFile b;
    ASSERT_EQ(readresulttext(c.other, b), "") << c.other;
    EXPECT_EQ(differences(a, b, false).empty(), c.agree) << c.other;
    EXPECT_EQ(differences(a, b, true).empty(), c.exactly) << c.other;
  }
}

TEST(Merge, TotalsHardTreesAndFaults) {
  PlanOptions o;
  o.node = 9;
  o.heads = 4;
  std::vector<UnitOutcome> units;
  for (const Unit& u : planunits(o)) {
    UnitOutcome x;
    x.plan = u;
    x.finished = true;
    x.parts = 1;
    x.end.node = 9;
    x.end.count = u.trees;
    x.end.dfscount = 1;
    std::memcpy(x.end.layout, u.last, cap);
    x.work = 10;
    units.push_back(x);
  }
  ASSERT_GE(units.size(), 3u);
  units[0].hardtrees = {"012312121", "012341234"};
  units[1].hardtrees = {"012341234"};
  Merged m = merge(9, units);
  EXPECT_TRUE(m.complete);
  EXPECT_EQ(m.trees, 46);
  EXPECT_EQ(m.dfs, static_cast<int64_t>(units.size()));
  EXPECT_EQ(m.work, 10 * static_cast<int64_t>(units.size()));
  EXPECT_EQ(m.hardtrees, (std::vector<std::string>{"012341234", "012312121"}));

  // A unit not merged leaves the census incomplete, its trees out.
  units[2].fault = "result.txt: not a number";
  m = merge(9, units);
  EXPECT_FALSE(m.complete);
  EXPECT_EQ(m.trees, 46 - units[2].plan.trees);
  ASSERT_EQ(m.faults.size(), 1u);
  EXPECT_NE(m.faults[0].find(units[2].plan.name), std::string::npos);

  // Every unit finished but a count off: the total check fails.
  units[2].fault.clear();
  units[2].end.count += 1;
  m = merge(9, units);
  EXPECT_FALSE(m.complete);
  EXPECT_NE(m.faults.at(0).find("A000055(9) - 1 = 46"), std::string::npos);
}

TEST(Merge, ResultCheckedAgainstItsUnit) {
  const Unit u = planned(11, 6, 2);
  Record end;
  end.node = 11;
  end.count = u.trees;
  std::memcpy(end.layout, u.last, cap);
  EXPECT_EQ(checkagainstplan(u, end, 11), "");
  end.headcount = 1;
  EXPECT_NE(checkagainstplan(u, end, 11).find("1 heads left"), std::string::npos);
  end.headcount = 0;
  end.count += 5;
  EXPECT_NE(checkagainstplan(u, end, 11).find("trees where the unit covers"), std::string::npos);
  end.count -= 5;
  std::memcpy(end.layout, u.start, cap);
  EXPECT_NE(checkagainstplan(u, end, 11).find("last tree"), std::string::npos);
}
