// What an honest run of a work unit can produce, for the grid's validator:
// a result read by the application's own reader is checked further against
// the relations between its counters, the form of its hard trees and, when
// the unit is known from the census manifest, the unit itself.
#pragma once

#include <string>
#include <vector>

#include "tools/census/plan.h"
#include "tools/census/results.h"

namespace census {

struct UnitRef {
  const Unit* unit = nullptr;  // null: the unit is not known
  int node = 0;                // the census's node count, with `unit`
  int part = 0;                // 0: the unit's first run, k: its continuation part k
  const Record* begin = nullptr;  // part k's work unit (the state it starts from), when known
};

// Every reason the result cannot come from an honest run; empty when none.
std::vector<std::string> implausible(const ResultFile& r, const UnitRef& ref);

}  // namespace census
