// The search strategies alone, on every tree of a census that is not a
// caterpillar, for quick paired measurements of a change to the search:
//   searchbench [--prop] [--budget B] [--reps R] N
// Each tree gets two depth-first searches with budget B (as a pass of the
// cascade does), or with --prop one propagation search of 50 restarts.
// The generator runs on from tree to tree.  Prints the tries, the
// nanoseconds per try of the best repetition, and a checksum over every
// count, generator state and labelling the searches leave, which must not
// change when only the speed should.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "label/state.h"
#include "tools/census/commandline.h"
#include "tree/centredpath.h"

namespace {

uint64_t fold(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ull; }

uint64_t foldstate(uint64_t h, int result) {
  h = fold(h, static_cast<uint64_t>(result));
  h = fold(h, static_cast<uint64_t>(S.tricount));
  h = fold(h, S.rnum);
  for (int i = 0; i <= S.node; ++i) h = fold(h, static_cast<uint8_t>(S.label[i]));
  for (int e = 0; e < S.nodem1; ++e) h = fold(h, static_cast<uint64_t>(S.sideused[e]));
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  int n = 0, budget = 500, reps = 3;
  bool prop = false;
  CLI::App app("Times the depth-first or propagation search over the trees of one census.", "searchbench");
  app.add_flag("--prop", prop, "time propsolve(50) instead of two depth-first searches");
  app.add_option("--budget", budget, "the try budget (default 500)")->check(CLI::Range(0, 1 << 30));
  app.add_option("--reps", reps, "repetitions; the fastest is reported (default 3)")->check(CLI::Range(1, 100));
  app.add_option("N", n, "the node count")->required()->check(CLI::Range(4, maxnode));
  if (const int status = cli::parse(app, argc, argv); status >= 0) return status;

  S = State{};
  S.node = n;
  S.nodem1 = n - 1;
  centredpath(S.layout, n);
  std::vector<int8_t> trees;
  do {
    S.buildadj();
    if (!S.iscaterpillar()) trees.insert(trees.end(), S.layout, S.layout + cap);
  } while (S.advancetree());
  const size_t count = trees.size() / cap;

  double best = 1e300;
  uint64_t sum = 0;
  long long tries = 0;
  for (int rep = 0; rep < reps; ++rep) {
    S.rnum = 1;
    S.workpoint = 0;
    uint64_t h = 0xcbf29ce484222325ull;
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t t = 0; t < count; ++t) {
      std::memcpy(S.layout, &trees[t * cap], cap);
      S.DFSThreshold = budget;
      if (prop) {
        S.buildadj();
        h = foldstate(h, S.propsolve(50));
      } else {
        h = foldstate(h, S.dfssolve(0));
        h = foldstate(h, S.dfssolve(0));
      }
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
    sum = h;
    tries = S.workpoint;
  }
  std::printf("%zu trees, %lld tries, %.2f ns/try, %.3f s, checksum %016llx\n", count, tries, best * 1e9 / (tries ? tries : 1),
              best, static_cast<unsigned long long>(sum));
  return 0;
}
