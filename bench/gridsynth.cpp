// A synthetic census for the server side's benchmark (bench/gridscale.sh):
// the plan of a whole census of N nodes cut into exactly UNITS units of
// whole heads, and for each unit a result in the honest form that the
// validator's init check accepts (the unit's tree count and last tree from
// the enumeration, counters that settle no more trees than it hands over),
// without running the search.
//
//   gridsynth N UNITS DIR [UPLOADS]
//     DIR/manifest.txt    as wugen writes it (fanned out beyond 1000 units)
//     DIR/uploads/<k>/<unit>_0_r1_0
//                         the results of UPLOADS units (default all; every
//                         (UNITS / UPLOADS)-th unit), named as BOINC names
//                         uploads, 1000 units to a directory
//     DIR/results/...     the other units' results, as filed
// Prints the census's heads and trees.
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/census/layout.h"
#include "tools/census/plan.h"

namespace {

int64_t countheads(const census::PlanOptions& o) {
  census::HeadStream s(o);
  census::Head h;
  int64_t n = 0;
  while (s.next(h)) ++n;
  return n;
}

bool mkdirs(const std::string& p) { return mkdir(p.c_str(), 0755) == 0 || errno == EEXIST; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: gridsynth N UNITS DIR [UPLOADS]\n");
    return 2;
  }
  census::PlanOptions o;
  o.node = std::atoi(argv[1]);
  o.heads = 1;
  o.threads = 4;
  const int64_t units = std::strtoll(argv[2], nullptr, 10);
  const std::string dir = argv[3];
  const int64_t uploads = argc == 5 ? std::strtoll(argv[4], nullptr, 10) : units;
  if (census::checkplan(o) || units < 1 || uploads < 1 || uploads > units) {
    std::fprintf(stderr, "gridsynth: no census of %s nodes in %s units\n", argv[1], argv[2]);
    return 2;
  }
  const int64_t heads = countheads(o);
  if (heads < units) {
    std::fprintf(stderr, "gridsynth: %d nodes have %lld heads, fewer than %lld units\n", o.node,
                 static_cast<long long>(heads), static_cast<long long>(units));
    return 2;
  }
  if (!mkdirs(dir) || !mkdirs(dir + "/uploads") || !mkdirs(dir + "/results")) {
    std::fprintf(stderr, "gridsynth: can't make %s/uploads: %s\n", dir.c_str(), std::strerror(errno));
    return 2;
  }
  const bool fanned = census::fanned(units);
  census::HeadStream s(o);
  census::Head h;
  std::string lines;
  int64_t trees = 0;
  int8_t start[limits::cap] = {};
  // The census starts after the centred path, the first tree of the walk.
  {
    census::PlanOptions one = o;
    census::Planner p(one);
    census::Unit first;
    p.next(first);
    std::memcpy(start, first.start, sizeof start);
  }
  char name[64];
  for (int64_t k = 0; k < units; ++k) {
    // Heads spread evenly: unit k takes heads floor(k H / U) to floor((k + 1) H / U).
    const int64_t from = static_cast<int64_t>(static_cast<__int128>(k) * heads / units);
    const int64_t to = static_cast<int64_t>(static_cast<__int128>(k + 1) * heads / units);
    census::Unit u;
    u.index = k;
    std::snprintf(name, sizeof name, "wu_n%d_%05lld", o.node, static_cast<long long>(k));
    u.name = name;
    u.heads = to - from;
    u.seed = census::unitseed(o.seed, k);
    std::memcpy(u.start, start, sizeof start);
    for (int64_t i = from; i < to; ++i) {
      s.next(h);
      u.trees += h.trees;
    }
    std::memcpy(u.last, h.last, sizeof u.last);
    std::memcpy(start, h.last, sizeof start);
    trees += u.trees;
    lines += census::manifestline(u, o.node);
    const int64_t stride = units / uploads;
    const bool upload = k % stride == 0 && k / stride < uploads;
    const std::string sub = dir + "/uploads/" + census::fan(true, k);
    const std::string filed = dir + "/results/" + census::fan(fanned, k);
    if (k % census::fanunits == 0 && (!mkdirs(sub) || !mkdirs(filed))) {
      std::fprintf(stderr, "gridsynth: can't make %s: %s\n", sub.c_str(), std::strerror(errno));
      return 2;
    }
    // dfs and reuse settle about a third and a half of the trees each, the
    // caterpillars and the pair swaps the rest; no hard tree.
    char result[256];
    std::snprintf(result, sizeof result, "%lld\n%lld\n0\n%lld\n0\n%s\n%u\n%lld\n\n", static_cast<long long>(u.trees),
                  static_cast<long long>(u.trees / 3), static_cast<long long>(u.trees / 2),
                  census::chars(u.last, o.node).c_str(), u.seed * 7u + 1u,
                  static_cast<long long>(u.trees * 2000 + 12345));
    if (census::writeatomically(upload ? sub + u.name + "_0_r1_0" : filed + u.name + ".txt", result, false)) {
      std::fprintf(stderr, "gridsynth: can't write in %s\n", sub.c_str());
      return 2;
    }
  }
  if (census::writeatomically(dir + "/manifest.txt", census::manifestheader(o, units, heads, trees) + lines, false)) {
    std::fprintf(stderr, "gridsynth: can't write %s/manifest.txt\n", dir.c_str());
    return 2;
  }
  std::printf("%d nodes: %lld heads, %lld trees in %lld units%s\n", o.node, static_cast<long long>(heads),
              static_cast<long long>(trees), static_cast<long long>(units), fanned ? " (fanned out)" : "");
  return 0;
}
