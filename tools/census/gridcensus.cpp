/*
 * Reads a census directory back into one outcome per planned unit by following each unit's chain
 * of result files, and checks finished units against the plan. GridOutcomes does this one unit at
 * a time and gridoutcomes for a manifest held whole, both through follow(). Beside them,
 * strayresults lists result files that match no unit, CaterpillarCount derives each unit's
 * caterpillars from its two end trees, and gridtime sums the reported run times.
 */
#include "tools/census/gridcensus.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <thread>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "tools/census/count.h"
#include "tree/centredpath.h"

namespace census {

// `fan` is joined without a separator, so one that is not empty has to end in a slash.
std::string resultpath(const std::string& dir, const std::string& wuname, const std::string& fan) {
  return dir + "/results/" + fan + wuname + ".txt";
}
std::string runtimepath(const std::string& dir, const std::string& wuname, const std::string& fan) {
  return dir + "/results/" + fan + wuname + ".runtime";
}
std::string partpath(const std::string& dir, const std::string& wuname, const std::string& fan) {
  return dir + "/parts/" + fan + wuname + ".txt";
}
std::string errorspath(const std::string& dir) { return dir + "/errors.txt"; }

CensusLock::CensusLock(const std::string& dir, double patience, const char* name)
    : lock_(dir + "/" + name, FileLock::Kind::shared, patience) {
  const std::string path = dir + "/" + name;
  const int e = lock_.error();
  switch (lock_.fault()) {
    case FileLock::Fault::none: break;
    case FileLock::Fault::open:
      fault_ = "can't open the census directory's lock " + path + ": " + std::strerror(e);
      break;
    case FileLock::Fault::busy:
      fault_ = path + " is held by another writer of the census directory for over " +
               std::to_string(static_cast<int>(patience)) + " s; try again later";
      break;
    case FileLock::Fault::lock: fault_ = "can't lock " + path + ": " + std::strerror(e); break;
  }
}

namespace {
// A missing file gives an empty map, a name without a mask is kept as "?", and the last line for a
// name wins.
std::map<std::string, std::string> errors(const std::string& dir) {
  std::map<std::string, std::string> e;
  std::ifstream in(errorspath(dir));
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string name, mask;
    if (f >> name) e[name] = (f >> mask) ? mask : "?";
  }
  return e;
}

// Adds up parts from 0 on until a result is missing, a fault turns up or the unit is finished. The
// error list is asked before the result file, so a result behind an error is not read. Without a
// fault and with `finished` false, the unit is simply still under way, with `end` at the last part
// that came in.
void follow(const std::string& dir, const std::map<std::string, std::string>& errs, UnitOutcome& u,
            const std::string& fan) {
  for (int part = 0;; ++part) {
    const std::string wu = partname(u.plan.name, part);
    if (auto e = errs.find(wu); e != errs.end()) {
      u.fault = e->second == "invalid" ? wu + "'s canonical result was refused as invalid (kept in rejected/)"
                                       : wu + " ended in error (error mask " + e->second + ")";
      return;
    }
    const std::string path = resultpath(dir, wu, fan);
    if (access(path.c_str(), F_OK) != 0) return;  // not in yet
    ResultFile f;
    if (const std::string fault = readresultfile(path, f); !fault.empty()) {
      u.fault = path + ": " + fault;
      return;
    }
    u.parts = part + 1;
    double seconds = -1;
    // A run time that is missing, unreadable or negative leaves the part untimed but doesn't fault
    // the unit; gridtime() later compares timedparts with parts.
    if (std::ifstream rt(runtimepath(dir, wu, fan)); rt >> seconds && seconds >= 0) {
      u.runtime += seconds;
      ++u.timedparts;
    }
    u.hardtrees.insert(u.hardtrees.end(), f.hardtrees.begin(), f.hardtrees.end());
    // Each part's work is below 2^63; their sum may not be.
    if (__builtin_add_overflow(u.work, f.res.rec.workpoint, &u.work)) {
      u.fault = path + ": work beyond a 64-bit count over the unit's parts";
      return;
    }
    u.end = f.res.rec;
    bool finished = f.res.form == Form::final;
    // A result that isn't in final form can still leave nothing to continue, which nextunit
    // reports through `finished`; the head count is then cleared before the end is compared with
    // the plan.
    if (!finished) {
      Record next;
      nextunit(f.res, next, finished);
      if (finished) u.end.headcount = 0;
    }
    if (finished) {
      u.finished = true;
      return;
    }
  }
}
}  // namespace

std::string GridOutcomes::open(const std::string& dir) {
  dir_ = dir;
  ManifestIndex x;
  if (std::string fault = x.open(dir); !fault.empty()) return fault;
  units_ = x.units();
  node_ = x.node();
  fanned_ = x.fanned();
  // Read once here, so errors listed after open() don't show in the outcomes.
  errors_ = errors(dir);
  return reader_.open(dir + "/manifest.txt");
}

bool GridOutcomes::next(UnitOutcome& u) {
  u = UnitOutcome{};
  if (!reader_.next(u.plan)) return false;
  follow(dir_, errors_, u, fan(fanned_, u.plan.index));
  // Only a finished unit is compared, since the end of an unfinished one lies somewhere inside its
  // range.
  if (u.finished && u.fault.empty()) u.fault = checkagainstplan(u.plan, u.end, node_);
  return true;
}

std::vector<UnitOutcome> gridoutcomes(const std::string& dir, const Manifest& m, std::vector<std::string>& strays) {
  const auto errs = errors(dir);
  std::vector<UnitOutcome> out;
  for (const Unit& plan : m.units) {
    UnitOutcome u;
    u.plan = plan;
    follow(dir, errs, u, unitfan(m, plan));
    if (u.finished && u.fault.empty()) u.fault = checkagainstplan(u.plan, u.end, m.node);
    out.push_back(u);
  }
  strayresults(dir, strays);
  return out;
}

std::string strayresults(const std::string& dir, std::vector<std::string>& strays) {
  strays.clear();
  ManifestIndex x;
  if (std::string fault = x.open(dir); !fault.empty()) return fault;
  Unit u;
  // A result left unused behind a unit's error still belongs to the plan;
  // only one of no unit (or part of one) is a stray.
  const auto scan = [&](const std::string& sub, const auto& self, int depth) -> void {
    DIR* d = opendir((dir + "/results/" + sub).c_str());
    if (!d) return;
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (depth == 0 && x.fanned() && name.find_first_not_of("0123456789") == std::string::npos) {
        self(name + "/", self, 1);
        continue;
      }
      if (name.size() < 5 || name.compare(name.size() - 4, 4, ".txt") != 0) continue;
      const std::string wu = name.substr(0, name.size() - 4);
      const size_t part = wu.rfind("_p");
      // The whole name is looked up first, so a unit whose own name contains "_p" is still found.
      // Otherwise the last "_p" is cut off: "wu_n20_00003_p2" is looked up again as
      // "wu_n20_00003".
      if (!x.find(wu, u) && (part == std::string::npos || !x.find(wu.substr(0, part), u))) strays.push_back(sub + wu);
    }
    closedir(d);
  };
  scan("", scan, 0);
  std::sort(strays.begin(), strays.end());
  return "";
}

int64_t censuscaterpillars(int node) {
  if (node < 3 || node > maxnode) return 0;
  // Every caterpillar rooted at its centre has the root on its spine; with
  // n >= 4 nodes there are 2^(n-4) + 2^floor((n-4)/2) of them.
  const int64_t all = node == 3 ? 1 : (int64_t{1} << (node - 4)) + (int64_t{1} << ((node - 4) / 2));
  // The centred path is taken off because a unit counts the trees after its start, and the first
  // unit starts at that path. For 7 nodes, 2^3 + 2^1 = 10 caterpillars leave 9.
  return all - 1;
}

CaterpillarCount::CaterpillarCount(int node) : node_(node), counter_(std::make_unique<Counter>(node)) {
  centredpath(last_, node);
  pos_ = 1;
  upto_ = counter_->caterpillartotal() - counter_->caterpillarsbelow(last_, node);
}

CaterpillarCount::~CaterpillarCount() = default;

// The units have to come in order, as each is measured from the last one accepted. A refused unit
// leaves last_, pos_ and upto_ unchanged and gives a count of 0. From position 1 to a last tree at
// position 11, the unit must claim 10 trees.
bool CaterpillarCount::count(const Unit& u, int64_t& cats) {
  cats = 0;
  const auto n = static_cast<size_t>(node_);
  // The last tree must be a representative before its position is asked for, because the counter's
  // below() also takes sequences that lead to no tree.
  if (std::memcmp(u.start, last_, n) != 0 || !counter_->representative(u.last)) return false;
  // The enumeration runs in decreasing order: a tree's position counts the
  // trees at or above it, and the caterpillars up to it are those not below.
  const int64_t pos = counter_->position(u.last);
  if (pos - pos_ != u.trees || u.trees < 1) return false;
  const int64_t upto = counter_->caterpillartotal() - counter_->caterpillarsbelow(u.last, node_);
  // With 10 caterpillars in all and 4 below the last tree, 6 lie up to it; if 1 lay up to the
  // start, the unit has 5.
  cats = upto - upto_;
  std::memcpy(last_, u.last, n);
  pos_ = pos;
  upto_ = upto;
  return true;
}

Times gridtime(const std::vector<UnitOutcome>& units) {
  Times t;
  t.grid = true;
  for (const UnitOutcome& u : units) {
    if (!u.finished || !u.fault.empty()) continue;
    t.gridresults += u.parts;
    t.gridtimed += u.timedparts;
    t.gridseconds += u.runtime;
  }
  // One untimed part is enough to make the total unknown: 3 results with 2 run times still sum
  // their seconds, but gridknown stays false, as it does with no results.
  t.gridknown = t.gridresults > 0 && t.gridtimed == t.gridresults;
  return t;
}

}  // namespace census
