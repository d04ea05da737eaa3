// A census run on a BOINC project, as the assimilator files it in the
// census directory:
//   manifest.txt            the plan (wugen's), with wugen's unit files
//   results/<wu>.txt        the canonical result of work unit <wu>
//   results/<wu>.runtime    its run time in seconds, as the server reported
//                           it (script_assimilator's runtime token), if it did
//   parts/<unit>_p<k>.txt   the work unit made from the continuation result
//                           of part k - 1 (parts/<..>.created once registered)
//   errors.txt              "<wu> <error mask>" for each unit that ended in
//                           error without a canonical result
#pragma once

#include <string>
#include <vector>

#include "tools/census/manifest.h"
#include "tools/census/merge.h"

namespace census {

std::string resultpath(const std::string& dir, const std::string& wuname);
std::string runtimepath(const std::string& dir, const std::string& wuname);
std::string partpath(const std::string& dir, const std::string& wuname);
std::string errorspath(const std::string& dir);

// The lock every writer of the census directory holds (the assimilation,
// a unit in error, the merge): an flock on <dir>/.lock, waited for up to
// `patience` seconds.  fault() is empty once it is held.
class CensusLock {
 public:
  explicit CensusLock(const std::string& dir, double patience = 600);
  ~CensusLock();
  CensusLock(const CensusLock&) = delete;
  CensusLock& operator=(const CensusLock&) = delete;
  const std::string& fault() const { return fault_; }

 private:
  int fd_ = -1;
  std::string fault_;
};

// What each unit of the manifest gave over its chain of parts, as far as
// results have come in; a unit or part listed in errors.txt, or a result
// that is not the end its unit plans, is a fault.  `strays` gets the
// result files that belong to no unit of the manifest.
std::vector<UnitOutcome> gridoutcomes(const std::string& dir, const Manifest& m, std::vector<std::string>& strays);

// Sets each unit's caterpillar count, which the manifest does not carry,
// by walking the enumeration head by head (units are runs of whole heads).
// False, leaving the counts at 0, when the manifest's units do not follow
// the enumeration.
bool countcaterpillars(const Manifest& m, std::vector<UnitOutcome>& units);

// The grid's time for the finished units: known only when the server
// reported the run time of every part's canonical result.
Times gridtime(const std::vector<UnitOutcome>& units);

}  // namespace census
