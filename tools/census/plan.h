// Cutting a census into work units of whole heads, and the files that name
// them.  The walk over the enumeration uses the application's own
// operations (findhl, advancetail, settail, advancetree) in the order the
// work-unit driver uses them, so a unit's tree count is the number of trees
// the application will hand to its cascade.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/census/files.h"
#include "tree/enumerator.h"

namespace census {

class Counter;

// Free trees with n nodes (A000055), for n from 3 to 39; 0 outside.
int64_t freetrees(int n);

// The seed of unit k when seeds are derived from a base seed: the 32-bit
// finaliser of MurmurHash3 applied to base + k * 0x9E3779B9 (mod 2^32).
// The multiplier is odd, so the first 2^32 units get different seeds.
uint32_t unitseed(uint32_t base, int64_t unit);

// The character form of a sequence (tochars) as a string.
std::string chars(const int8_t* seq, int node);

// What a unit is expected to cost, in the units of the application's
// `workpoint` counter (about 1e-8 s of a reference core each at the time
// of writing).  The search work concentrates on the trees that neither the
// caterpillar construction nor the reuse of the previous tree's labelling
// settles: a tree that differs from the tree before it only in its last
// node is almost always settled by reuse, a caterpillar through its root
// always by construction.  Every other tree, a "fresh" one, gets the mean
// search work of a fresh tree; every tree costs the enumeration, the
// adjacency lists and the cascade's tests besides.  Measured over whole
// censuses of 20 and 22 nodes, a unit's CPU time follows
// 1e-8 s * workpoint + 3.8e-6 s * trees + 1.6e-3 s, and a fresh tree costs
// about 2700 * 1.22^(n - 20) workpoints.
constexpr int64_t treework = 380;
constexpr int64_t unitwork = 160000;
int64_t freshwork(int node);
// Seconds of a reference core per unit of expected work.
constexpr double secondsperwork = 1e-8;

struct PlanOptions {
  int node = 16;
  int64_t heads = 0;     // heads per unit; or
  int64_t trees = 0;     // a unit takes whole heads until it covers this many trees; or
  int64_t work = 0;      // whole heads until the unit's expected work is about this
  // With `share` > 0 a unit is sized at 1/share of the expected work not yet
  // cut into units, but at least `work`: the units shrink towards the end of
  // the plan, so that a runner that starts them largest first ends with
  // small ones on every core whatever the errors of the estimate.
  int64_t share = 0;
  // With `pilot` > 0, one fresh tree in `pilot` is solved by the cascade
  // in the planner's own process and counts with its measured work times
  // `pilot`; the other fresh trees count nothing.  The estimate then follows
  // the search's cost where the mean of a fresh tree does not, at the price
  // of the cascade's time on the trees measured.
  int64_t pilot = 0;
  bool derived = true;   // per-unit seeds from `seed` (else `seed` for every unit)
  uint32_t seed = 1;
  std::string prefix;    // unit names are prefix_00000, ...; empty: wu_n<node>
  bool caterpillars = false;  // also count the caterpillars of each unit
  int threads = 1;       // threads for the walk; the plan does not depend on it
  // Units by expected work, cut by counting anywhere (CutPlan), not walked.
  bool counted = false;
};

struct Unit {
  int64_t index = 0;
  std::string name;
  int8_t start[cap] = {};  // the walk begins after this tree
  int8_t last[cap] = {};   // the last tree the unit hands over
  // A unit may end inside a head: then its work unit names `end` (hasend
  // 1), which is `last`, and its heads are those its trees touch.
  int hasend = 0;
  int8_t end[cap] = {};
  int64_t heads = 0;
  uint32_t seed = 0;
  int64_t trees = 0;
  int64_t caterpillars = 0;  // only with PlanOptions::caterpillars
  int64_t work = 0;          // expected work
  int64_t fresh = 0;         // trees the cascade starts afresh on (what the pilot samples)
};

// Null when the options describe a census, else what is wrong with them.
const char* checkplan(const PlanOptions& o);

// The figures of one head (one processhead call), as the walk finds them.
struct Head {
  int64_t trees = 0, caterpillars = 0, fresh = 0, work = 0;
  int8_t last[cap] = {};
};

// The heads of the census in enumeration order, walked in parallel chunks of
// a fixed number of heads, so that the figures do not depend on the number
// of threads.  Holds a bounded window of heads, never the whole census.
class HeadStream {
 public:
  explicit HeadStream(const PlanOptions& o);
  bool next(Head& h);

 private:
  struct Chunk {
    int8_t start[cap];
    int64_t heads;
  };
  bool skipsegment();
  void refill();

  PlanOptions o_;
  Enumerator skel_;  // at the last tree of the last head given to a chunk
  bool begun_ = false, ended_ = false;
  std::vector<std::vector<Head>> window_;
  size_t chunk_ = 0, at_ = 0;
  size_t walked_ = 0;  // chunks before the window
};

// Hands out the units one at a time, without holding the whole census.
// The first unit starts from the centred path; each later one from the last
// tree of the unit before, always the last tree of a head, so every unit
// takes whole heads and together they cover every tree but the centred path
// exactly once.
class Planner {
 public:
  explicit Planner(const PlanOptions& o);
  bool next(Unit& u);
  int64_t totalwork() const { return total_; }

 private:
  bool full(const Unit& u, const Head& h) const;

  PlanOptions o_;
  HeadStream heads_;
  Head pending_;
  bool haspending_ = false;
  int64_t index_ = 0, total_ = 0, planned_ = 0;
  int8_t prevlast_[cap] = {};
};

std::vector<Unit> planunits(const PlanOptions& o);

// The expected work of a tree of `node` nodes, in workpoints, search and
// enumeration together: the mean over a sample of units (see plan.cpp).
int64_t treeworkat(int node);

// A plan cut by counting instead of walking (tools/census/count.h): units
// of about `work` expected work each, every tree costing treeworkat, cut
// anywhere in the enumeration, inside heads too.  Unit k ends near the
// k-th equal share of the trees, on the last tree of the smallest block of
// a prefix around that point that holds at most 1/16 of a unit, so units
// differ from their share by at most that.  The number of units is known at
// once; the units themselves are cut in batches, on o.threads threads, and
// none is held longer than its batch.
class CutPlan {
 public:
  explicit CutPlan(const PlanOptions& o);
  ~CutPlan();
  int64_t units() const { return units_; }
  int64_t trees() const { return total_ - 1; }
  int64_t pertree() const { return pertree_; }
  // Units [from, to), in order.
  std::vector<Unit> cut(int64_t from, int64_t to);

 private:
  struct Boundary {
    int64_t pos = 1, head = 1, caterpillars = 0;  // caterpillars up to pos, with o.caterpillars
    bool headend = false;
    int8_t tree[cap] = {};
  };
  Boundary boundary(Counter& c, int64_t k) const;

  PlanOptions o_;
  int64_t total_ = 0, units_ = 0, pertree_ = 0, share_ = 0;
  std::vector<std::unique_ptr<Counter>> counters_;
};

// Whether a unit's first head is one the unit before it touched too: it
// starts inside a head, after the enumeration's first tree (the centred
// path, where the first unit starts inside the first head alone).
bool sharesfirsthead(const Unit& u, int node);

// The plain form of data.txt: node count, heads, seed, starting tree, and
// the end tree when `end` is given.
int writeplain(FILE* f, int node, int64_t heads, uint32_t seed, const int8_t* start, const int8_t* end = nullptr);

// The manifest: a header of '#' lines describing the plan, then one line per
// unit: name, start tree, heads, seed, trees, last tree, and for a unit
// that ends inside a head its end tree as a seventh column.
// "100 heads per unit", ... and "seeds derived from 1", ...
std::string sizetext(const PlanOptions& o);
std::string seedtext(const PlanOptions& o);
// The plan's options as one JSON object after `planword`, the header line
// the programs read back (the prose lines above it are for people).
constexpr const char* planword = " plan:";
std::string planline(const PlanOptions& o);
// The header's line of the unit size and seeds, "# unit size ...".
std::string sizeline(const PlanOptions& o);
std::string manifestheader(const PlanOptions& o, int64_t units, int64_t heads, int64_t trees);
std::string manifestline(const Unit& u, int node);
// The rsc_fpops_est of a unit, or of a unit's further part, of the given
// expected work: a part stops at the work limit, so its estimate does too.
double fpopsestimate(int64_t work);


}  // namespace census
