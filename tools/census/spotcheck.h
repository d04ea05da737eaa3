// The server's own re-runs of units drawn at random, the defence against
// replicas that agree because their hosts colluded: each part of a drawn
// unit is computed again with the application on the server's cores, and
// its result.txt compared byte for byte with the result the grid filed.
//
// In the census directory:
//   spot/<wu>.txt     the server's result of work unit <wu>, kept
//   spotcheck.txt     one line per draw: "<k> of <units> units, asked <K or P%>, seed <S>"
//   evidence/<wu>.zst the evidence of a part re-run by an application that
//                     keeps it (treeevidence), tied to the filed result by
//                     the comparison
//
// A kept result that differs from the filed one disputes its unit until
// one of them is replaced (the filed result after a new run on the grid, or
// the server's when the server was at fault); a filed result replaced
// since its re-run counts as not re-run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/census/manifest.h"
#include "tools/census/merge.h"

namespace census {

struct SpotOptions {
  std::string amount;   // "K" units or "P%" of the finished units
  bool seeded = false;  // else the seed comes from the system's random source
  uint64_t seed = 0;
  std::string app;      // the application
  int jobs = 1;         // runs at once
};

// Units to draw for `amount` out of `units`; -1 when `amount` is neither a
// count nor a share ("12" or "2.5%").
int64_t spotcount(const std::string& amount, int64_t units);

// `count` distinct indices below `units`, drawn from `seed` (splitmix64 and
// a partial Fisher-Yates shuffle, the same on every machine), in order.
std::vector<int64_t> spotdraw(uint64_t seed, int64_t count, int64_t units);

// What a re-run needs of a finished unit, a few words, so that a census of
// millions of units is drawn from without holding their outcomes.
struct SpotUnit {
  std::string name;
  int64_t index = 0;  // the unit's number in the manifest
  int parts = 0;
  int64_t trees = 0, work = 0;
};

// Draws from the finished units (`fanned`: of a census fanned out),
// re-runs every part of each, keeps the results in spot/ and records the
// draw.  Empty on success, else why it could not run (no application, a
// part whose input is missing, an application that failed); `log` gets
// the draw's cost and a line per work unit.
std::string spotrerun(const std::string& dir, const std::vector<SpotUnit>& finished, bool fanned,
                      const SpotOptions& o, std::string& log);

// What every re-run kept in `dir` says about the results filed now: the
// draws, then each unit's re-runs added as the units come.
SpotReport spotdraws(const std::string& dir);
void spotadd(const std::string& dir, bool fanned, const UnitOutcome& u, SpotReport& r);
SpotReport spotreport(const std::string& dir, const std::vector<UnitOutcome>& units, bool fanned = false);

// How the project's validator confirms a result: min_quorum in the input
// template wugen wrote into the census directory.
std::string quorumtext(const std::string& dir);

}  // namespace census
