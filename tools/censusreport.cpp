// One report over several censuses: a row per census, sorted by node count.
//
//   censusreport [--csv FILE] [--svg FILE] CENSUS...
//
// A CENSUS is a census directory (its census.json is read) or a census.json
// itself.  The table goes to stdout; --csv and --svg write the same rows as
// CSV and as a plot of the stage shares and the cost per tree against the
// node count.  The README explains every column.
//
// Exit status: 0 the report is written; 2 bad arguments or a census that
// cannot be read.
#include <sys/stat.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/census/plan.h"
#include "tools/census/report.h"
#include "tools/cli.h"

namespace {

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "censusreport: %s\n", text.c_str());
  std::exit(2);
}

std::string censusfile(const std::string& arg) {
  struct stat st;
  if (stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return arg + "/census.json";
  return arg;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"censusreport: one table over several censuses, as text, CSV and SVG"};
  std::vector<std::string> censuses;
  std::string csv, svg;
  cli.add_option("--csv", csv, "write the rows as CSV to FILE");
  cli.add_option("--svg", svg, "write the plot to FILE");
  cli.add_option("censuses", censuses, "census directories or census.json files")->required();
  if (const int status = cli::parse(cli, argc, argv); status >= 0) return status;
  std::vector<census::ReportRow> rows;
  for (const std::string& c : censuses) {
    const std::string path = censusfile(c);
    std::ifstream in(path, std::ios::binary);
    if (!in) fatal("can't open " + path + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    census::ReportRow r;
    if (const std::string e = census::readreportrow(text.str(), path, r); !e.empty()) fatal(path + ": " + e);
    rows.push_back(r);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const census::ReportRow& a, const census::ReportRow& b) { return a.node < b.node; });
  std::fputs(census::reporttext(rows).c_str(), stdout);
  const std::pair<const std::string*, std::string> out[] = {{&csv, census::reportcsv(rows)},
                                                            {&svg, census::reportsvg(rows)}};
  for (const auto& [file, text] : out)
    if (!file->empty())
      if (const int e = census::writeatomically(*file, text, false))
        fatal("can't write " + *file + ": " + census::writefault(e));
  return 0;
}
