// What an honest run of a work unit can produce, for the grid's validator:
// a result read by the application's own reader is checked further against
// the relations between its counters, the form of its hard trees and, when
// the unit is known from the census manifest, the unit itself.
#pragma once

#include <string>
#include <vector>

#include "tools/census/manifest.h"
#include "tools/census/plan.h"
#include "tools/census/results.h"

namespace census {

struct UnitRef {
  const Unit* unit = nullptr;  // null: the unit is not known
  int node = 0;                // the census's node count, with `unit`
  int part = 0;                // 0: the unit's first run, k: its continuation part k
  const Record* begin = nullptr;  // part k's work unit (the state it starts from), when known
};

// The unit a result belongs to, as the validator and the assimilator find
// it: from the work unit's name when the daemon gives it, else from the
// result file's name (see lookupfile); for part k also the state its work
// unit parts/<unit>_p<k>.txt gave it.
struct ResultUnit {
  Lookup found;
  std::string wuname;
  Record begin;
  UnitRef ref() const;
  std::string fan() const;  // the unit's subdirectory (layout.h)
};
// Empty when the unit was found, else the operator's fault: no manifest,
// a manifest that can't be read, no unit of it, a part file missing.
std::string findunit(const std::vector<std::string>& dirs, const std::string& wuname, const std::string& path,
                     ResultUnit& u);

// Every reason the result cannot come from an honest run; empty when none.
std::vector<std::string> implausible(const ResultFile& r, const UnitRef& ref);

}  // namespace census
