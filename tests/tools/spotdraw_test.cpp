// The draw of units for the server's re-runs: amounts read as a count or a
// share, and a draw that a recorded seed repeats.
#include <gtest/gtest.h>

#include <set>

#include "tools/census/spotcheck.h"

using namespace census;

TEST(SpotDraw, AmountsReadAsCountOrShare) {
  struct Case {
    const char* amount;
    int64_t units, count;
  } cases[] = {{"3", 10, 3},    {"0", 10, 0},     {"20", 10, 10},  {"25%", 10, 3}, {"0%", 10, 0},
               {"100%", 7, 7},  {"0.5%", 1000, 5}, {"1%", 1, 1},   {"7%", 100, 7}, {"2.3%", 1000, 23}, {"0.1%", 10, 1},   {"x", 10, -1},  {"-1", 10, -1},
               {"101%", 10, -1}, {"1.5", 10, -1},  {"", 10, -1},   {"3 ", 10, -1}, {"5%%", 10, -1}};
  for (const Case& c : cases) EXPECT_EQ(spotcount(c.amount, c.units), c.count) << c.amount;
}

TEST(SpotDraw, SeedRepeatsTheDraw) {
  const std::vector<int64_t> a = spotdraw(12345, 8, 100);
  EXPECT_EQ(a, spotdraw(12345, 8, 100));
  ASSERT_EQ(a.size(), 8u);
  EXPECT_EQ(std::set<int64_t>(a.begin(), a.end()).size(), 8u) << "distinct";
  EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
  EXPECT_LT(a.back(), 100);
  EXPECT_NE(a, spotdraw(12346, 8, 100));
  EXPECT_EQ(spotdraw(1, 5, 5), (std::vector<int64_t>{0, 1, 2, 3, 4}));
  // Every unit is drawn now and then: 2 of 10 over 200 seeds.
  std::set<int64_t> seen;
  for (uint64_t s = 0; s < 200; ++s)
    for (const int64_t i : spotdraw(s, 2, 10)) seen.insert(i);
  EXPECT_EQ(seen.size(), 10u);
}
