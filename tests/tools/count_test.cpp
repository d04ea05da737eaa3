// The counted enumeration against the walked one: every prefix's block, the
// positions, the last tree of a block and the tree at a position.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/state/state.h"
#include "tools/census/count.h"
#include "tools/census/plan.h"
#include "tree/centredpath.h"

namespace {

std::vector<std::string> walk(int n) {
  State s;
  s.node = n;
  s.nodem1 = n - 1;
  centredpath(s.layout, n);
  std::vector<std::string> out;
  do out.emplace_back(reinterpret_cast<const char*>(s.layout), static_cast<size_t>(n));
  while (s.advancetree());
  return out;
}

const int8_t* bytes(const std::string& s) { return reinterpret_cast<const int8_t*>(s.data()); }

TEST(Counter, TotalIsTheNumberOfFreeTrees) {
  for (int n = 3; n <= 39; ++n) EXPECT_EQ(census::Counter(n).total(), census::freetrees(n)) << n;
}

// Every prefix of every tree, and every one-step extension of those (most
// of which lead to no tree), for all node counts up to 16; the first and
// last tree of each block; and the tree at each position.
TEST(Counter, BlocksAndPositionsMatchTheWalk) {
  for (int n = 3; n <= 16; ++n) {
    const std::vector<std::string> trees = walk(n);
    census::Counter c(n);
    std::map<std::string, std::pair<int64_t, int64_t>> blocks;  // first and last position
    for (size_t i = 0; i < trees.size(); ++i)
      for (int l = 1; l <= n; ++l) {
        auto [it, fresh] = blocks.emplace(trees[i].substr(0, l), std::make_pair(int64_t(i + 1), int64_t(i + 1)));
        if (!fresh) it->second.second = static_cast<int64_t>(i + 1);
      }
    for (const auto& [p, range] : blocks) {
      ASSERT_EQ(c.block(bytes(p), static_cast<int>(p.size())), range.second - range.first + 1) << n << " " << p.size();
      int8_t last[cap];
      ASSERT_TRUE(c.lastof(bytes(p), static_cast<int>(p.size()), last));
      ASSERT_EQ(std::string(reinterpret_cast<char*>(last), n), trees[range.second - 1]);
      for (int v = 1; p.size() < static_cast<size_t>(n) && v <= p.back() + 2; ++v) {
        const std::string q = p + static_cast<char>(v);
        if (!blocks.count(q)) {
          ASSERT_EQ(c.block(bytes(q), static_cast<int>(q.size())), 0);
        }
      }
    }
    for (size_t i = 0; i < trees.size(); ++i) {
      ASSERT_EQ(c.position(bytes(trees[i])), static_cast<int64_t>(i + 1));
      int8_t t[cap];
      c.at(static_cast<int64_t>(i + 1), t);
      ASSERT_EQ(std::string(reinterpret_cast<char*>(t), n), trees[i]);
    }
  }
}

}  // namespace
