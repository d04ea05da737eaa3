// The report over several censuses: a row per census, as a table, as CSV
// and as a plot (SVG, written here so that the report needs no plotting
// program and gives the same bytes on every machine).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace census {

struct ReportRow {
  std::string source;        // the census.json read
  int node = 0;
  bool complete = false;
  int64_t freetrees = 0;     // A000055(node)
  int64_t trees = 0;         // handed to the cascade (all but the centred path)
  // Trees settled per stage of the cascade, from the units' counters.
  int64_t caterpillar = 0, dfs = 0, reuseprop = 0, pairswap = 0, hard = 0;
  int64_t resolved = 0, open = 0;
  int64_t work = 0;
  bool timed = false;        // false for a census.json without time
  double cpu = 0, wall = 0;  // seconds over every run
};

// Reads one census.json (its text); empty on success, else the fault.
std::string readreportrow(const std::string& text, const std::string& source, ReportRow& row);

std::string reporttext(const std::vector<ReportRow>& rows);
std::string reportcsv(const std::vector<ReportRow>& rows);
std::string reportsvg(const std::vector<ReportRow>& rows);

}  // namespace census
