// Results for the server side's benchmark (bench/gridscale.sh): for every
// unit of a plan that wugen wrote, a result in the honest form that the
// validator's init check accepts (the unit's tree count and last tree, as
// the manifest gives them, counters that settle no more trees than it
// hands over), without running the search.
//
//   gridsynth DIR [UPLOADS]
//     DIR/uploads/<k>/<unit>_0_r1_0
//                         the results of UPLOADS units (default all; every
//                         (units / UPLOADS)-th unit), named as BOINC names
//                         uploads, 1000 units to a directory
//     DIR/results/...     the other units' results, as the assimilator
//                         files them
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "record/record.h"
#include "tools/census/layout.h"
#include "tools/census/manifest.h"

namespace {
bool mkdirs(const std::string& p) { return mkdir(p.c_str(), 0755) == 0 || errno == EEXIST; }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: gridsynth DIR [UPLOADS]\n");
    return 2;
  }
  const std::string dir = argv[1];
  census::ManifestIndex x;
  if (const std::string fault = x.open(dir); !fault.empty()) {
    std::fprintf(stderr, "gridsynth: %s\n", fault.c_str());
    return 2;
  }
  const int64_t units = x.units();
  const int64_t uploads = argc == 3 ? std::strtoll(argv[2], nullptr, 10) : units;
  if (uploads < 1 || uploads > units) {
    std::fprintf(stderr, "gridsynth: %s uploads of %lld units\n", argv[2], static_cast<long long>(units));
    return 2;
  }
  if (!mkdirs(dir + "/uploads") || !mkdirs(dir + "/results")) {
    std::fprintf(stderr, "gridsynth: can't make %s/uploads: %s\n", dir.c_str(), std::strerror(errno));
    return 2;
  }
  census::ManifestReader r;
  if (const std::string fault = r.open(dir + "/manifest.txt"); !fault.empty()) {
    std::fprintf(stderr, "gridsynth: %s\n", fault.c_str());
    return 2;
  }
  const int64_t stride = units / uploads;
  int64_t trees = 0;
  for (census::Unit u; r.next(u);) {
    const int64_t k = u.index;
    const bool upload = k % stride == 0 && k / stride < uploads;
    const std::string sub = dir + "/uploads/" + census::fan(true, k);
    const std::string filed = dir + "/results/" + census::fan(x.fanned(), k);
    if (k % census::fanunits == 0 && (!mkdirs(sub) || !mkdirs(filed))) {
      std::fprintf(stderr, "gridsynth: can't make %s: %s\n", sub.c_str(), std::strerror(errno));
      return 2;
    }
    // dfs and reuse settle about a third and a half of the trees each, the
    // caterpillars and the pair swaps the rest; no hard tree.
    Record f;
    f.node = r.node();
    f.count = u.trees;
    f.dfscount = u.trees / 3;
    f.headcount = 0;
    f.matchcount = u.trees / 2;
    f.hardcount = 0;
    std::memcpy(f.layout, u.last, sizeof f.layout);
    f.rnum = u.seed * 7u + 1u;
    f.workpoint = u.trees * 2000 + 12345;
    char result[recordmax];
    if (formatfinal(result, f) < 0) return 2;
    if (census::writeatomically(upload ? sub + u.name + "_0_r1_0" : filed + u.name + ".txt", result, false)) {
      std::fprintf(stderr, "gridsynth: can't write in %s\n", sub.c_str());
      return 2;
    }
    trees += u.trees;
  }
  if (!r.fault().empty()) {
    std::fprintf(stderr, "gridsynth: %s\n", r.fault().c_str());
    return 2;
  }
  std::printf("%d nodes: %lld trees in %lld units%s, %lld uploads\n", r.node(), static_cast<long long>(trees),
              static_cast<long long>(units), x.fanned() ? " (fanned out)" : "", static_cast<long long>(uploads));
  return 0;
}
