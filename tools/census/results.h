// Reading, checking and comparing the results of work units, and turning a
// continuation result into the work unit for the rest of its heads.  The
// parsing is the application's own (readresult); this adds what the people
// who run a census need around it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "record/record.h"

namespace census {

struct ResultFile {
  Result res;
  std::vector<std::string> hardtrees;  // the hard-tree lines, in character form
  std::string bytes;                   // the file as read
};

// A result holds eight lines and one line per hard tree; a file larger than
// this is refused unread (a result with over a million hard trees, or not a
// result at all).
constexpr size_t maxresultbytes = size_t{64} << 20;

// Reads and checks a result file.  Empty on success, else the fault.
std::string readresultfile(const std::string& path, ResultFile& out);
std::string readresulttext(std::string text, ResultFile& out);

// An uploaded result as the project's daemons hand it over, which a
// volunteer controls: only a regular file (a FIFO or a device could hold
// the reader forever), opened without waiting, of at most the size the
// output template lets the upload handler take.  Empty on success, else
// the fault; every fault makes the result invalid.
constexpr size_t maxuploadbytes = 16000000;
std::string readupload(const std::string& path, ResultFile& out);

// Whether the counters of `r` fail to go on from those of `from` (one of
// them below it), or its counted stages (dfs, reuse or propagation, hard)
// settled more trees since than it handed over: each tree is settled by at
// most one stage.  In arithmetic that cannot overflow, whatever the values.
bool settledbeyond(const Record& r, const Record& from);

// True when `layout` is the last tree of its head.
bool lastofhead(const int8_t* layout, int node);

// The work unit that finishes a unit stopped on the work limit: the
// continuation record itself.  When the batch that stopped the unit ended
// exactly on the last tree of a head, the record still counts that head on
// line 2; the application counts it as done when it reads such a record.
// When it was the unit's last head, the continuation is already the unit's
// end: `finished` is set and there is no next unit.
// Empty on success, else why the record is no continuation.
std::string nextunit(const Result& cont, Record& next, bool& finished);

// The eleven-line continuation form of a record (-node on line 1).
std::string continuationtext(const Record& r);

// What two results of the same unit disagree on.  Results of different
// machines must agree on the form, the node count, the tree count, the heads
// left and the last tree; with `exact` (two uninterrupted runs of the same
// unit and seed) on every field, every hard-tree line and every byte.
std::vector<std::string> differences(const ResultFile& a, const ResultFile& b, bool exact);

// A readable account of a result, one field per line.
std::string describe(const ResultFile& r);

}  // namespace census
