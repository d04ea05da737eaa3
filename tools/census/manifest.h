// Reading back the manifest that wugen writes, and the names of the further
// parts of a unit that stopped on the work limit, for the programs that
// run beside a BOINC project's daemons (validator, assimilator, merge).
#pragma once

#include <string>
#include <vector>

#include "tools/census/plan.h"

namespace census {

struct Manifest {
  int node = 0;
  std::vector<std::string> header;  // the '#' lines, without the '#'
  std::vector<Unit> units;
  const Unit* find(const std::string& name) const;
};

// Empty on success, else the fault with its line number.
std::string readmanifest(const std::string& path, Manifest& m);

// Part k >= 1 of unit U is the work unit named U_p<k>: the rest of U's heads
// after the continuation result of part k - 1.
std::string partname(const std::string& unit, int part);
// The unit and part of a work-unit name; a name without a part suffix is part 0.
void splitpart(const std::string& wuname, std::string& unit, int& part);

// Where the programs beside the project's daemons find the census: the
// directories in TREECENSUS_CENSUS (':' between several), or else
// treecensus/ in the project, the parent of the directory holding the
// program (the project's bin/).  `given` (an option) overrides both.
std::vector<std::string> censusdirs(const std::string& given);
// The project's root directory: TREECENSUS_PROJECT, or else the parent of
// the directory holding the program.
std::string projectdir();

// A unit found in the manifests of `dirs`: `found` is null when none
// lists it; `part` is the part of the unit the name gives.
struct Lookup {
  Manifest manifest;
  const Unit* found = nullptr;
  std::string dir;
  std::string unit;
  int part = 0;
};

// The unit of a result file told by the file's name alone, as BOINC names
// it: the work unit's name, '_', the replica number (on newer servers also
// "_r<random>") and "_0" for the first output file.  The unit is the
// longest unit name of the manifests that the file's base name begins with,
// followed by '_'; "p<k>_" right after it makes the name part k's.  Empty,
// or the fault of a manifest that can't be read; `wuname` is set to the
// work unit's name when found.
std::string lookupfile(const std::vector<std::string>& dirs, const std::string& path, Lookup& l,
                       std::string& wuname);
// The same for a work unit's name as the daemon gives it: a unit or part
// of a manifest, or one retried under a new name (the name and a suffix
// such as "_retry1"), which is the unit's or the part's.
std::string lookupwu(const std::vector<std::string>& dirs, const std::string& given, Lookup& l,
                     std::string& wuname);

// Why no unit was found for `what` (a work unit's name or a result file's
// name) in `dirs`: which manifests there are, or that there is none.
std::string notfound(const std::vector<std::string>& dirs, const std::string& what);

}  // namespace census
