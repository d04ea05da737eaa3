// Cutting a census into work units of whole heads, and the files that name
// them.  The walk over the enumeration uses the application's own
// operations (findhl, advancetail, settail, advancetree) in the order the
// work-unit driver uses them, so a unit's tree count is the number of trees
// the application will hand to its cascade.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/state/state.h"

namespace census {

// Free trees with n nodes (A000055), for n from 3 to 39; 0 outside.
int64_t freetrees(int n);

// The seed of unit k when seeds are derived from a base seed: the 32-bit
// finaliser of MurmurHash3 applied to base + k * 0x9E3779B9 (mod 2^32).
// The multiplier is odd, so the first 2^32 units get different seeds.
uint32_t unitseed(uint32_t base, int64_t unit);

// The character form of a sequence (tochars) as a string.
std::string chars(const int8_t* seq, int node);

struct PlanOptions {
  int node = 16;
  int64_t heads = 0;     // heads per unit; or
  int64_t trees = 0;     // a unit takes whole heads until it covers this many trees
  bool derived = true;   // per-unit seeds from `seed` (else `seed` for every unit)
  uint32_t seed = 1;
  std::string prefix;    // unit names are prefix_00000, ...; empty: wu_n<node>
  bool caterpillars = false;  // also count the caterpillars of each unit
};

struct Unit {
  int64_t index = 0;
  std::string name;
  int8_t start[cap] = {};  // the walk begins after this tree
  int8_t last[cap] = {};   // the last tree the unit hands over
  int64_t heads = 0;
  uint32_t seed = 0;
  int64_t trees = 0;
  int64_t caterpillars = 0;  // only with PlanOptions::caterpillars
};

// Null when the options describe a census, else what is wrong with them.
const char* checkplan(const PlanOptions& o);

// Hands out the units one at a time, without holding the whole census.
// The first unit starts from the centred path; each later one from the last
// tree of the unit before, always the last tree of a head, so every unit
// takes whole heads and together they cover every tree but the centred path
// exactly once.
class Planner {
 public:
  explicit Planner(const PlanOptions& o);
  bool next(Unit& u);

 private:
  // The next run of trees that one processhead call hands over: its tree
  // count and last tree.  The first is the rest of the centred path's head,
  // skipped when the path is alone in it.
  bool nextsegment(int64_t& trees, int64_t& cats);
  void counttree(int64_t& cats);

  PlanOptions o_;
  State s_;
  bool begun_ = false, ended_ = false;
  int64_t index_ = 0;
  int8_t prevlast_[cap] = {};
};

std::vector<Unit> planunits(const PlanOptions& o);

// The plain form of data.txt: node count, heads, seed, starting tree.
int writeplain(FILE* f, int node, int64_t heads, uint32_t seed, const int8_t* start);

// The manifest: a header of '#' lines describing the plan, then one line per
// unit: name, start tree, heads, seed, trees, last tree.
std::string manifestheader(const PlanOptions& o, int64_t units, int64_t heads, int64_t trees);
std::string manifestline(const Unit& u, int node);

// The text of a file written whole through a temporary beside it, so that
// a crash never leaves half a file; `durable` also waits for the disk.
// 0 on success, else errno.
int writeatomically(const std::string& path, const std::string& text, bool durable = true);

}  // namespace census
