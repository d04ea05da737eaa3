// Whole censuses in process: every tree from the centred path through the
// cascade, each labelling checked in the numbering it was found for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/driver.h"
#include "app/unit.h"
#include "label/state.h"
#include "support/wholeprogram.h"
#include "tree/centredpath.h"

namespace {
int8_t lastwalk[cap];  // the sequence of the last dfssolve(0) call
int64_t checked = 0, hard = 0;
std::string failure;

void recordwalk(int save) {
  if (save == 0) std::memcpy(lastwalk, S.layout, cap);
}

// Checks the labelling of the tree just settled; layout is put back.
void checktree() {
  if (S.stage == Stage::hard) {
    ++hard;
    return;
  }
  int8_t keep[cap];
  std::memcpy(keep, S.layout, cap);
  if (S.stage == Stage::reroot) std::memcpy(S.layout, lastwalk, S.node);
  S.buildadj();
  bool ok = S.checklabel() != 0;
  if (S.stage == Stage::caterpillar) {
    int seen[cap] = {};
    for (int i = 0; i < S.node; ++i) ok = ok && S.label[i] >= 0 && S.label[i] < S.node && !seen[S.label[i]]++;
  }
  if (!ok && failure.empty()) {
    for (int i = 0; i < S.node; ++i) failure += static_cast<char>('0' + keep[i]);
    failure += std::string(" ") + stagename(S.stage);
  }
  std::memcpy(S.layout, keep, cap);
  ++checked;
}

struct Figures {
  int n;
  uint32_t seed;
  int64_t count, dfscount, matchcount;
  int hardcount;
  uint32_t rnum;
  int64_t workpoint;
};

// Recorded once; the sanitizer build and every later build must agree.
const Figures figures[] = {
#include "census_figures.inc"
};

const int64_t freetrees[] = {0, 1, 1, 1, 2, 3, 6, 11, 23, 47, 106, 235, 551, 1301, 3159, 7741, 19320};
}  // namespace

TEST(Census, EveryTreeOnceEveryLabellingHarmonious) {
  wp::TempDir dir;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  ontree = checktree;
  ondfssolve = recordwalk;
  for (const Figures& f : figures) {
    S = State{};
    S.node = f.n;
    S.nodem1 = f.n - 1;
    centredpath(S.layout, f.n);
    for (int i = 0; i < f.n; ++i) S.olayout[i] = -1;
    S.rnum = f.seed;
    S.headcount = S.totalheadcount = 1000000;
    checked = hard = 0;
    failure.clear();
    runheads(S);
    SCOPED_TRACE("n=" + std::to_string(f.n) + " seed=" + std::to_string(f.seed));
    EXPECT_EQ(S.count, freetrees[f.n] - 1);
    EXPECT_EQ(checked + hard, S.count);
    EXPECT_EQ(hard, S.hardcount);
    EXPECT_EQ(failure, "");
    if (std::getenv("PRINT_FIGURES"))
      std::printf("{%d, %uu, %lld, %lld, %lld, %d, %uu, %lldLL},\n", f.n, f.seed, (long long)S.count,
                  (long long)S.dfscount, (long long)S.matchcount, S.hardcount, S.rnum,
                  (long long)S.workpoint);
    else {
      EXPECT_EQ(S.dfscount, f.dfscount);
      EXPECT_EQ(S.matchcount, f.matchcount);
      EXPECT_EQ(S.hardcount, f.hardcount);
      EXPECT_EQ(S.rnum, f.rnum);
      EXPECT_EQ(S.workpoint, f.workpoint);
    }
  }
  ontree = nullptr;
  ondfssolve = nullptr;
  ASSERT_EQ(chdir(old), 0);
}
