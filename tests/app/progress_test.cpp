// The progress fraction and the checkpoint offer, in process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/unit.h"
#include "label/state.h"
#include "support/wholeprogram.h"

TEST(Progress, FractionIsTheLargerOfHeadsAndWork) {
  struct Case {
    int64_t headcount, total, workpoint;
    double expected;
  } cases[] = {
      {10, 10, 0, 0.0},                  // start of a unit
      {0, 10, 0, 1.0},                   // after the last head
      {5, 10, 0, 0.5},
      {5, 10, 250000000000LL, 0.5},      // equal parts: the heads part
      {5, 10, 300000000000LL, 0.6},      // the work part is larger
      {1, 10, 600000000000LL, 1.2},      // stopped on the work limit: above 1
      {7, 0, 100000000000LL, 0.2},       // no head count to divide by: work alone
      {7, -3, 0, 0.0},
      {-2, 4, 0, 1.5},                   // heads beyond the unit's own count
  };
  for (const Case& c : cases) {
    S = State{};
    S.headcount = c.headcount;
    S.totalheadcount = c.total;
    S.workpoint = c.workpoint;
    const double f = fractiondone(S);
    EXPECT_FALSE(std::isnan(f));
    EXPECT_DOUBLE_EQ(f, c.expected) << c.headcount << "/" << c.total << " work " << c.workpoint;
  }
}

// savecheckpoint writes ckpt.txt only when the runtime asks, and reports
// progress either way.
TEST(Progress, CheckpointOnlyWhenDue) {
  wp::TempDir dir;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  setenv("TCR_LOG", (dir / "log").c_str(), 1);

  S = State{};
  S.node = 5;
  S.nodem1 = 4;
  const int8_t tree[] = {0, 1, 2, 1, 1};
  std::memcpy(S.layout, tree, 5);
  for (int i = 0; i < 5; ++i) S.olayout[i] = -1;
  S.headcount = 3;
  S.totalheadcount = 4;

  setenv("TCR_CKPT", "never", 1);
  savecheckpoint(S);
  EXPECT_FALSE(dir.has("ckpt.txt"));

  setenv("TCR_CKPT", "always", 1);
  savecheckpoint(S);
  // The record, then its POSIX cksum line.
  EXPECT_EQ(dir.read("ckpt.txt"), "5\n3\n0\n0\n0\n0\n0\n01211\n/////\n00000\n0\n3880357078 34\n");
  EXPECT_FALSE(dir.has("ckpt.txt.new"));
  // The arrays are back in value form.
  EXPECT_EQ(S.layout[1], 1);
  EXPECT_EQ(S.olayout[0], -1);
  EXPECT_EQ(dir.read("log"), "offer\nfraction 0.25\noffer due\ncheckpoint\nfraction 0.25\n");

  unsetenv("TCR_CKPT");
  unsetenv("TCR_LOG");
  ASSERT_EQ(chdir(old), 0);
}
