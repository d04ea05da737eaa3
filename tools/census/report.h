// The report over several censuses: a row per census, as a table, as CSV
// and as a plot (SVG, written here so that the report needs no plotting
// program and gives the same bytes on every machine), and the citable
// summary of what the censuses establish.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/census/provenance.h"

namespace census {

struct ReportRow {
  std::string source;        // the census.json read
  int version = 0;           // census.json's format version
  int node = 0;
  bool complete = false;
  int64_t freetrees = 0;     // A000055(node)
  int64_t trees = 0;         // handed to the cascade (all but the centred path)
  // Trees settled per stage group of the cascade (stages.h), from the
  // units' counters.
  int64_t caterpillar = 0, dfs = 0, reuseprop = 0, pairswap = 0, hard = 0;
  int64_t resolved = 0, none = 0, open = 0;
  int64_t units = 0;
  int64_t work = 0;
  bool timed = false;        // false for a census.json without a known time
  bool grid = false;         // its time is the grid's results', not this machine's
  double cpu = 0, wall = 0;  // seconds over every run (wall: local only)
  std::string statement;
  std::string plan;          // the plan, as census.json gives it
  std::string confirmed;     // how the units' results were confirmed, where census.json says
  std::string reruns;        // the spot re-runs, where there were any
  std::string evidence;      // how the labellings were checked apart from the census, where census.json says
  bool provenance = false;   // false for a census.json written before it had one
  Provenance made;           // the programs that wrote the census
};

// Reads one census.json (its text); empty on success, else the fault.
std::string readreportrow(const std::string& text, const std::string& source, ReportRow& row);

// Each names the report's own provenance `p` and every census's.
std::string reporttext(const std::vector<ReportRow>& rows, const Provenance& p);
std::string reportcsv(const std::vector<ReportRow>& rows);  // each row carries its census's provenance
// The plot prints at 85 mm, one column; `conditions` (how the runs were
// made: jobs at once, the machine's load) goes into its caption.
std::string reportsvg(const std::vector<ReportRow>& rows, const Provenance& p, const std::string& conditions = "");

// A census still running on the grid: its units filed so far of those
// planned, and the trees they settled.
struct Progress {
  std::string source;  // the census directory
  int node = 0;
  int64_t planned = 0, filed = 0;
  int64_t trees = 0;     // handed to the cascade by the filed units
  int64_t expected = 0;  // A000055(node)
  std::string fault;     // what could not be read, if anything
};

// One self-contained page (no script, no file beside it) for a project's
// web site: the censuses in progress, what has been established, the plot,
// the table and the provenance of each census.
std::string reporthtml(const std::vector<ReportRow>& rows, const std::vector<Progress>& running, const Provenance& p,
                       const std::string& conditions = "");

// What the censuses establish, per node count, as text to cite.
std::string reportsummary(const std::vector<ReportRow>& rows, const Provenance& p);

}  // namespace census
