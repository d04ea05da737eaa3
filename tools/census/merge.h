// The merged figures of a census from the results of its units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/census/plan.h"
#include "tools/census/results.h"

namespace census {

// What one unit gave, over all its parts (a unit stopped on the work limit
// goes on in a further part from its continuation).
struct UnitOutcome {
  Unit plan;
  bool finished = false;
  int parts = 0;
  Record end;                           // the last record: counters are cumulative
  int64_t work = 0;                     // work restarts in every part: summed
  std::vector<std::string> hardtrees;   // lines of every part's result
  std::string fault;                    // why the unit is not merged
};

// Empty when the unit's last result is the end the plan gives it, else the
// disagreement (trees, heads left or last tree).
std::string checkagainstplan(const Unit& plan, const Record& end, int node);

struct Merged {
  int node = 0;
  int64_t units = 0, finished = 0, heads = 0;
  int64_t trees = 0;          // trees handed to the cascade, finished units
  int64_t expected = 0;       // A000055(node) - 1
  bool complete = false;      // every unit finished and the total checked
  int64_t dfs = 0, match = 0, hard = 0, caterpillars = 0, work = 0;
  std::vector<std::string> hardtrees;  // distinct, in enumeration order
  std::vector<std::string> faults;     // "unit: fault"
};

Merged merge(int node, const std::vector<UnitOutcome>& units);

struct Describe {
  std::string unitsize;  // "100 heads per unit"
  std::string seeds;     // "seeds derived from 1"
  double seconds = 0;    // elapsed time of this run
};
std::string summarytext(const Merged& m, const Describe& d);
std::string censusjson(const Merged& m, const Describe& d, const std::vector<UnitOutcome>& units);

}  // namespace census
