// Reading back the manifest that wugen writes, and the names of the further
// parts of a unit that stopped on the work limit, for the programs that
// run beside a BOINC project's daemons (validator, assimilator, merge).
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/census/plan.h"

namespace census {

struct Manifest {
  int node = 0;
  int64_t count = 0;                // units the manifest lists
  bool fanned = false;              // per-unit files in subdirectories (layout.h)
  std::vector<std::string> header;  // the '#' lines, without the '#'
  // Every unit, in order; a lookup through the index (lookupfile) holds
  // only the one it found, with its number in `index`.
  std::vector<Unit> units;
  std::unordered_map<std::string, size_t> byname;  // into `units`
  const Unit* find(const std::string& name) const;
};

// Empty on success, else the fault with its line number.
std::string readmanifest(const std::string& path, Manifest& m);

// The plan the header describes: its `planword` line, or in a manifest
// of an older wugen, which has none, the prose of its "unit size" line.
PlanOptions headerplan(const std::vector<std::string>& header, int node);

// The manifest one unit at a time, for the programs that go over every unit
// without holding them all (the merge).  The faults are readmanifest's,
// except that a unit listed twice is found only by the index (manifestindex).
class ManifestReader {
 public:
  ManifestReader() = default;
  ~ManifestReader();
  ManifestReader(const ManifestReader&) = delete;
  ManifestReader& operator=(const ManifestReader&) = delete;
  std::string open(const std::string& path);
  // The next unit into `u` (its `index` set); false at the end or on a
  // fault, which fault() then names.
  bool next(Unit& u);
  const std::string& fault() const { return fault_; }
  int node() const { return node_; }
  bool fanned() const { return fanned_; }  // known once its line was read
  const std::vector<std::string>& header() const { return header_; }
  int64_t offset() const { return offset_; }  // of the line `next` gave
  int lineno() const { return lineno_; }

 private:
  std::string path_, fault_;
  FILE* f_ = nullptr;
  char* line_ = nullptr;
  size_t cap_ = 0;
  int node_ = 0, lineno_ = 0;
  bool fanned_ = false;
  int64_t offset_ = 0, at_ = 0, units_ = 0;
  std::vector<std::string> header_;
};

// The index of <dir>/manifest.txt, <dir>/manifest.idx: the units by a hash
// of their names, with their place in the manifest, so that finding one unit
// reads a few pages whatever the census's size.  Built by the first program
// that needs it (which reads and checks the whole manifest once, also for
// units listed twice) and built again when the manifest changes.  Empty on
// success, else the manifest's fault.
class ManifestIndex {
 public:
  ManifestIndex() = default;
  ~ManifestIndex();
  ManifestIndex(const ManifestIndex&) = delete;
  ManifestIndex& operator=(const ManifestIndex&) = delete;
  // Empty, or the manifest's fault.
  std::string open(const std::string& dir);
  int node() const { return node_; }
  int64_t units() const { return units_; }
  bool fanned() const { return fanned_; }
  // The unit named `name` (its `index` set), read from its manifest line.
  bool find(const std::string& name, Unit& u) const;

 private:
  // One unit: the hash of its name, its line's offset, its number.
  struct Entry {
    uint64_t hash;
    int64_t offset, index;
  };
  std::string build(const struct stat& st);
  std::string path_;
  int fd_ = -1;  // the manifest
  void* map_ = nullptr;
  size_t mapsize_ = 0;
  const Entry* entries_ = nullptr;
  std::vector<Entry> built_;
  int node_ = 0;
  int64_t units_ = 0;
  bool fanned_ = false;
};
// The unit named `name` of the census in `dir` through its index into
// `m` (node, count and that unit only); false when none is listed.  Empty,
// or the manifest's fault.
std::string indexedunit(const std::string& dir, const std::string& name, Manifest& m, bool& found);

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
