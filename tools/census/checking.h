// How a census was checked, in the words of summary.txt and the fields of
// census.json that say it: the resolver's limits, how the results were
// confirmed, and the server's re-runs.
#pragma once

#include <string>

#include "tools/census/jsontext.h"
#include "tools/census/merge.h"

namespace census {

// Lines of summary.txt, each ending with a line end.
std::string checkingtext(const Checks& c, const Settled& s);
// The values of census.json's "solver_limits" and "checking".
Json solverlimitsjson(const SolverLimits& l, const Settled& s);
Json checkingjson(const Checks& c);

}  // namespace census
