// A census run on a BOINC project, as the assimilator files it in the
// census directory:
//   manifest.txt            the plan (wugen's), with wugen's unit files
//   manifest.idx            its index (manifest.h)
//   results/<wu>.txt        the canonical result of work unit <wu>
//   results/<wu>.runtime    its run time in seconds, as the server reported
//                           it (script_assimilator's runtime token), if it did
//   parts/<unit>_p<k>.txt   the work unit made from the continuation result
//                           of part k - 1 (parts/<..>.created once registered)
//   errors.txt              "<wu> <error mask>" for each unit that ended in
//                           error without a canonical result
//   .lock                   held while errors.txt is replaced
// In a census fanned out (layout.h), results/, parts/, rejected/ and spot/
// hold a subdirectory per 1000 units: results/<k>/<wu>.txt for a work unit
// of the units numbered 1000 k to 1000 k + 999.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/census/files.h"
#include "tools/census/layout.h"
#include "tools/census/manifest.h"
#include "tools/census/merge.h"

namespace census {

// `fan` is the unit's subdirectory, unitfan().
std::string resultpath(const std::string& dir, const std::string& wuname, const std::string& fan = "");
std::string runtimepath(const std::string& dir, const std::string& wuname, const std::string& fan = "");
std::string partpath(const std::string& dir, const std::string& wuname, const std::string& fan = "");
std::string errorspath(const std::string& dir);
inline std::string unitfan(const Manifest& m, const Unit& u) { return fan(m.fanned, u.index); }

// The lock of the files of a census directory that every unit shares
// (errors.txt), held only while one of them is read and replaced: an flock
// on <dir>/.lock (or <dir>/`name`), waited for up to `patience` seconds.
// fault() is empty once it is held.  The files of one unit are each
// written whole through a rename and need no lock.
class CensusLock {
 public:
  explicit CensusLock(const std::string& dir, double patience = 600, const char* name = ".lock");
  const std::string& fault() const { return fault_; }

 private:
  FileLock lock_;
  std::string fault_;
};

// What each unit of the manifest gave over its chain of parts, as far as
// results have come in; a unit or part listed in errors.txt, or a result
// that is not the end its unit plans, is a fault.  `strays` gets the
// result files that belong to no unit of the manifest.
std::vector<UnitOutcome> gridoutcomes(const std::string& dir, const Manifest& m, std::vector<std::string>& strays);

// The same one unit at a time, in the manifest's order, for a census too
// large to hold: the manifest is read as it goes (after its index has
// checked it whole), and each unit's results are read when it comes.
class GridOutcomes {
 public:
  // Empty, or the manifest's fault.
  std::string open(const std::string& dir);
  bool next(UnitOutcome& u);
  const std::string& fault() const { return reader_.fault(); }
  int node() const { return node_; }
  int64_t units() const { return units_; }
  bool fanned() const { return fanned_; }
  // The manifest's '#' lines, complete once every unit was given.
  const std::vector<std::string>& header() const { return reader_.header(); }

 private:
  std::string dir_;
  ManifestReader reader_;
  int64_t units_ = 0;
  int node_ = 0;
  bool fanned_ = false;
  std::map<std::string, std::string> errors_;
};

// The result files of `dir` that belong to no unit of its manifest.
std::string strayresults(const std::string& dir, std::vector<std::string>& strays);

// The census's count of caterpillars through the root that its units hand
// over: every tree of `node` nodes that is one, less the centred path.
int64_t censuscaterpillars(int node);

// Each unit's caterpillar count, which the manifest does not carry, unit
// after unit in the manifest's order: the caterpillars after the unit's
// starting tree up to its last, counted (not walked) wherever the unit
// starts and ends, so that a merge costs the same per unit at any size.
// False when the unit does not follow the one before it in the enumeration
// (its start is not the last tree before, or its trees are not those
// between its start and its last).
class Counter;
class CaterpillarCount {
 public:
  explicit CaterpillarCount(int node);
  ~CaterpillarCount();
  bool count(const Unit& u, int64_t& cats);

 private:
  int node_;
  std::unique_ptr<Counter> counter_;
  int8_t last_[cap] = {};  // the tree the next unit starts after
  int64_t pos_ = 0, upto_ = 0;  // its position, and the caterpillars up to it
};

// The grid's time for the finished units: known only when the server
// reported the run time of every part's canonical result.
Times gridtime(const std::vector<UnitOutcome>& units);

}  // namespace census
