// One report over several censuses: a row per census, sorted by node count.
//
//   censusreport [--csv FILE] [--svg FILE] [--summary FILE] [--html FILE] [--conditions TEXT] CENSUS...
//
// A CENSUS is a census directory (its census.json is read), a census.json
// itself, or a directory of census directories (each one below it that
// holds a census.json).  The table goes to stdout; --csv and --svg write
// the same rows as CSV and as a plot of the trees settled per stage, the
// CPU time and the work per tree against the node count; --summary what
// the censuses establish, per node count, as text to cite; --html one web
// page of all that, and of each census directory of the grid given that has
// no census.json yet, the units filed so far (the page of a project's web
// site, made again as results come in).  Each names the
// programs that made every census and itself.  docs/census.md (The report) explains every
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

#include "tools/census/gridcensus.h"
#include "tools/census/plan.h"
#include "tools/census/report.h"
#include "tools/census/commandline.h"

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

// A census directory of the grid without its census.json yet: how far its
// results have come in.
census::Progress progressof(const std::string& dir) {
  census::Progress g;
  g.source = dir;
  // One unit at a time: a census of millions of units is never held.
  census::GridOutcomes units;
  if (const std::string e = units.open(dir); !e.empty()) {
    g.fault = e;
    return g;
  }
  g.node = units.node();
  g.expected = census::freetrees(units.node());
  g.planned = units.units();
  for (census::UnitOutcome u; units.next(u);) {
    if (!u.finished) continue;
    ++g.filed;
    g.trees += u.end.count;
  }
  if (!units.fault().empty()) g.fault = units.fault();
  return g;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"censusreport: one table over several censuses, as text, CSV and SVG"};
  std::vector<std::string> censuses;
  std::string csv, svg, summary, conditions, html;
  cli.add_option("--csv", csv, "write the rows as CSV to FILE");
  cli.add_option("--svg", svg, "write the plot to FILE");
  cli.add_option("--conditions", conditions, "how the censuses were run (jobs at once, the machine's load), for the "
                                             "plot's caption");
  cli.add_option("--summary", summary, "write what the censuses establish, per node count, to FILE");
  cli.add_option("--html", html, "write one self-contained web page (table, plot, statement, provenance, the "
                                 "progress of censuses still running on the grid) to FILE");
  cli.add_option("censuses", censuses, "census directories, census.json files, or directories of census directories")
      ->required();
  if (const int status = cli::parse(cli, argc, argv); status >= 0) return status;
  std::vector<census::ReportRow> rows;
  std::vector<census::Progress> running;
  std::vector<std::string> paths;
  for (const std::string& c : censuses) {
    // A grid's census directory whose merge has not been written yet.
    if (!html.empty() && isdir(c) && !isfile(c + "/census.json") && isfile(c + "/manifest.txt")) {
      running.push_back(progressof(c));
      continue;
    }
    for (const std::string& f : censusfiles(c)) paths.push_back(f);
  }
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
                                                            {&summary, census::reportsummary(rows, p)},
                                                            {&html, census::reporthtml(rows, running, p, conditions)}};
  for (const auto& [file, text] : out)
    if (!file->empty())
      if (const int e = census::writeatomically(*file, text, false))
        fatal("can't write " + *file + ": " + census::writefault(e));
  return 0;
}
