// The counted enumeration against the walked one: every prefix's block, the
// positions, the last tree of a block and the tree at a position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "label/state.h"
#include "tools/census/count.h"
#include "tools/census/plan.h"
#include "tree/centredpath.h"

namespace {

std::vector<std::string> walk(int n, std::vector<bool>* cats = nullptr) {
  State s;
  s.node = n;
  s.nodem1 = n - 1;
  centredpath(s.layout, n);
  std::vector<std::string> out;
  do {
    out.emplace_back(reinterpret_cast<const char*>(s.layout), static_cast<size_t>(n));
    if (cats) cats->push_back(s.iscaterpillar() != 0);
  } while (s.advancetree());
  return out;
}

const int8_t* bytes(const std::string& s) { return reinterpret_cast<const int8_t*>(s.data()); }

// Free trees (A000055) and caterpillars (2^(n-4) + 2^((n-4)/2) for n >= 3,
// the path and the star counted).
TEST(Counter, TotalsAreTheNumbersOfFreeTreesAndCaterpillars) {
  for (int n = 3; n <= 39; ++n) {
    census::Counter c(n);
    EXPECT_EQ(c.total(), census::freetrees(n)) << n;
    const int64_t cats = n == 3 ? 1 : (int64_t(1) << (n - 4)) + (int64_t(1) << ((n - 4) / 2));
    EXPECT_EQ(c.caterpillartotal(), cats) << n;
  }
}

// Every prefix of every tree (its trees and its caterpillars), and every one-step extension of those (most
// of which lead to no tree), for all node counts up to 16; the first and
// last tree of each block; the tree at each position and its head's place.
TEST(Counter, BlocksAndPositionsMatchTheWalk) {
  for (int n = 3; n <= 16; ++n) {
    std::vector<bool> cats;
    const std::vector<std::string> trees = walk(n, &cats);
    census::Counter c(n);
    std::map<std::string, std::pair<int64_t, int64_t>> blocks;  // first and last position
    std::map<std::string, int64_t> catsof;
    for (size_t i = 0; i < trees.size(); ++i)
      for (int l = 1; l <= n; ++l) {
        auto [it, fresh] = blocks.emplace(trees[i].substr(0, l), std::make_pair(int64_t(i + 1), int64_t(i + 1)));
        if (!fresh) it->second.second = static_cast<int64_t>(i + 1);
        catsof[trees[i].substr(0, l)] += cats[i];
      }
    for (const auto& [p, range] : blocks) {
      ASSERT_EQ(c.block(bytes(p), static_cast<int>(p.size())), range.second - range.first + 1) << n << " " << p.size();
      ASSERT_EQ(c.caterpillars(bytes(p), static_cast<int>(p.size())), catsof[p]) << n << " " << p.size();
      int8_t last[cap];
      ASSERT_TRUE(c.lastof(bytes(p), static_cast<int>(p.size()), last));
      ASSERT_EQ(std::string(reinterpret_cast<char*>(last), n), trees[range.second - 1]);
      for (int v = 1; p.size() < static_cast<size_t>(n) && v <= p.back() + 2; ++v) {
        const std::string q = p + static_cast<char>(v);
        if (!blocks.count(q)) {
          ASSERT_EQ(c.block(bytes(q), static_cast<int>(q.size())), 0);
          ASSERT_EQ(c.caterpillars(bytes(q), static_cast<int>(q.size())), 0);
        }
      }
    }
    auto head = [n](const std::string& t) {
      size_t hl = 2;
      while (hl < static_cast<size_t>(n) && t[hl] != 1) ++hl;
      return t.substr(0, hl);
    };
    int64_t heads = 0;
    for (size_t i = 0; i < trees.size(); ++i) {
      heads += i == 0 || head(trees[i]) != head(trees[i - 1]);
      const bool last = i + 1 == trees.size() || head(trees[i + 1]) != head(trees[i]);
      ASSERT_EQ(c.headindex(bytes(trees[i])), heads) << n << " " << i;
      ASSERT_EQ(c.lastinhead(bytes(trees[i])), last) << n << " " << i;
      ASSERT_EQ(c.position(bytes(trees[i])), static_cast<int64_t>(i + 1));
      int8_t t[cap];
      c.at(static_cast<int64_t>(i + 1), t);
      ASSERT_EQ(std::string(reinterpret_cast<char*>(t), n), trees[i]);
    }
  }
}

// Units cut by counting, checked against the walk: they chain, cover every
// tree but the centred path once, and each names the trees, caterpillars
// and heads its range holds; units come out alike in any batches and on any threads.
TEST(CutPlan, UnitsChainCoverAndCountAsTheWalk) {
  for (int n : {8, 12, 15, 18}) {
    std::vector<bool> cats;
    const std::vector<std::string> trees = walk(n, &cats);
    std::map<std::string, int64_t> where;
    std::vector<int64_t> headid(trees.size());
    for (size_t i = 0; i < trees.size(); ++i) {
      where[trees[i]] = static_cast<int64_t>(i);
      size_t hl = 2;
      while (hl < static_cast<size_t>(n) && trees[i][hl] != 1) ++hl;
      headid[i] = i == 0 ? 0 : headid[i - 1] + (trees[i].compare(0, hl + 1, trees[i - 1], 0, hl + 1) != 0);
    }
    for (int64_t work : {int64_t(1), int64_t(300000), int64_t(5000000), int64_t(1) << 40}) {
      census::PlanOptions o;
      o.node = n;
      o.work = census::unitwork + work;
      o.counted = true;
      o.threads = 3;
      o.caterpillars = true;
      census::CutPlan plan(o);
      const std::vector<census::Unit> units = plan.cut(0, plan.units());
      ASSERT_EQ(static_cast<int64_t>(units.size()), plan.units());
      int64_t at = 0;
      for (const census::Unit& u : units) {
        const std::string start(reinterpret_cast<const char*>(u.start), n), last(reinterpret_cast<const char*>(u.last), n);
        ASSERT_EQ(where.at(start), at) << n << " " << u.index;
        const int64_t end = where.at(last);
        ASSERT_GT(end, at);
        ASSERT_EQ(u.trees, end - at);
        ASSERT_EQ(u.caterpillars, std::count(cats.begin() + at + 1, cats.begin() + end + 1, true));
        ASSERT_EQ(u.heads, headid[end] - headid[at + 1] + 1) << n << " " << u.index;
        ASSERT_EQ(u.hasend, 1);
        ASSERT_EQ(std::memcmp(u.end, u.last, cap), 0);
        at = end;
      }
      ASSERT_EQ(at + 1, static_cast<int64_t>(trees.size()));
      if (units.size() > 3) {
        o.threads = 1;
        census::CutPlan again(o);
        std::vector<census::Unit> parts = again.cut(0, 2), rest = again.cut(2, again.units());
        parts.insert(parts.end(), rest.begin(), rest.end());
        for (size_t k = 0; k < units.size(); ++k)
          ASSERT_EQ(census::manifestline(parts[k], n), census::manifestline(units[k], n));
      }
    }
  }
}

}  // namespace
