// One report over several censuses: a row per census, sorted by node count.
//
//   censusreport [--csv FILE] [--svg FILE] [--summary FILE] [--conditions TEXT] CENSUS...
//
// A CENSUS is a census directory (its census.json is read), a census.json
// itself, or a directory of census directories (each one below it that
// holds a census.json).  The table goes to stdout; --csv and --svg write
// the same rows as CSV and as a plot of the trees settled per stage, the
// CPU time and the work per tree against the node count; --summary what
// the censuses establish, per node count, as text to cite.  Each names the
// programs that made every census and itself.  The README explains every
// column.
//
// Exit status: 0 the report is written; 2 bad arguments or a census that
// cannot be read.
#include <dirent.h>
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

bool isdir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isfile(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The census.json files an argument names, in name order.
std::vector<std::string> censusfiles(const std::string& arg) {
  if (!isdir(arg)) return {arg};
  if (isfile(arg + "/census.json")) return {arg + "/census.json"};
  std::vector<std::string> found;
  if (DIR* d = opendir(arg.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && isfile(arg + "/" + name + "/census.json"))
        found.push_back(arg + "/" + name + "/census.json");
    }
    closedir(d);
  }
  std::sort(found.begin(), found.end());
  // Named, so that the fault says what is missing.
  if (found.empty()) found.push_back(arg + "/census.json");
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"censusreport: one table over several censuses, as text, CSV and SVG"};
  std::vector<std::string> censuses;
  std::string csv, svg, summary, conditions;
  cli.add_option("--csv", csv, "write the rows as CSV to FILE");
  cli.add_option("--svg", svg, "write the plot to FILE");
  cli.add_option("--conditions", conditions, "how the censuses were run (jobs at once, the machine's load), for the "
                                             "plot's caption");
  cli.add_option("--summary", summary, "write what the censuses establish, per node count, to FILE");
  cli.add_option("censuses", censuses, "census directories, census.json files, or directories of census directories")
      ->required();
  if (const int status = cli::parse(cli, argc, argv); status >= 0) return status;
  std::vector<census::ReportRow> rows;
  std::vector<std::string> paths;
  for (const std::string& c : censuses)
    for (const std::string& f : censusfiles(c)) paths.push_back(f);
  for (const std::string& path : paths) {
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
  const census::Provenance p = census::provenance();
  std::fputs(census::reporttext(rows, p).c_str(), stdout);
  const std::pair<const std::string*, std::string> out[] = {{&csv, census::reportcsv(rows)},
                                                            {&svg, census::reportsvg(rows, p, conditions)},
                                                            {&summary, census::reportsummary(rows, p)}};
  for (const auto& [file, text] : out)
    if (!file->empty())
      if (const int e = census::writeatomically(*file, text, false))
        fatal("can't write " + *file + ": " + census::writefault(e));
  return 0;
}
