// Where a census directory keeps the files it has one of per unit (results,
// parts, marks, re-runs, wugen's unit files).  A census of many units keeps
// them in subdirectories of `fanunits` units each, by the unit's number in
// the manifest, so that no directory grows past a few thousand entries (a
// directory of millions is slow to list and to back up); a census says so
// in its manifest's header (`fannedheader`), which wugen writes for a plan
// of more than `fanunits` units.  A census without it keeps the flat layout
// it always had.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>

namespace census {

constexpr int64_t fanunits = 1000;
// The manifest's header line (after the '#') of a census fanned out.
constexpr const char* fannedheader = " per-unit files in subdirectories of 1000 units by unit number";

// Whether wugen fans out a plan of `units` units.
inline bool fanned(int64_t units) { return units > fanunits; }

// The subdirectory, with its '/', of unit number `index` (counted from 0 in
// manifest order): "<index / 1000>/" in a census fanned out, else "".
inline std::string fan(bool fanned, int64_t index) {
  return fanned ? std::to_string(index / fanunits) + "/" : std::string();
}

// wugen's file of a unit (its data.txt): <dir>/units/<fan>/<name>.txt in a
// census fanned out, where wugen puts it there, else <dir>/<name>.txt.
inline std::string unitfile(const std::string& dir, bool fanned, int64_t index, const std::string& name) {
  if (fanned) {
    const std::string f = dir + "/units/" + fan(true, index) + name + ".txt";
    if (access(f.c_str(), F_OK) == 0) return f;
  }
  return dir + "/" + name + ".txt";
}

}  // namespace census
