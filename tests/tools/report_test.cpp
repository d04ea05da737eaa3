// The report's plot and summary from rows made here: a line never crosses a
// missing node count or a zero, and every output names where it came from.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tools/census/report.h"

using namespace census;

namespace {

ReportRow row(int n, int64_t swap) {
  ReportRow r;
  r.source = "n" + std::to_string(n) + "/census.json";
  r.version = 3;
  r.node = n;
  r.complete = true;
  r.trees = 1000;
  r.freetrees = 1001;
  r.caterpillar = 500;
  r.dfs = 300;
  r.reuseprop = 200 - swap;
  r.pairswap = swap;
  r.timed = true;
  r.cpu = 0.5;
  r.work = 5000;
  r.units = 4;
  r.statement = "every tree with " + std::to_string(n) + " nodes has a harmonious labelling: 1001 by the cascade, 0 resolved, 0 open";
  r.provenance = true;
  r.made = Provenance{"1.1.0", 2, "0123456789abcdef0123456789abcdef01234567", true, "Release", "GNU 12.2.0",
                      "2026-12-24T10:00:00Z", "Test CPU, 4 logical cores", "localcensus " + std::to_string(n)};
  return r;
}

size_t count(const std::string& s, const std::string& what) {
  size_t k = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++k;
  return k;
}

}  // namespace

TEST(Report, PlotBreaksAtGapsAndZerosAndNamesItsSources) {
  // n = 12 is missing; the swap stage is 0 at n = 10.
  const std::vector<ReportRow> rows = {row(10, 0), row(11, 3), row(13, 5), row(14, 8)};
  Provenance me = rows[0].made;
  me.date = "2026-12-25T11:00:00Z";
  const std::string svg = reportsvg(rows, me);
  // A series with points at 10, 11 and 13, 14 is two lines of two points;
  // swap (0, 3, -, 5, 8) has a line from 13 to 14 only: none into its 0,
  // none across the gap.
  // Points per polyline, by colour.
  std::map<std::string, std::vector<size_t>> lines;
  for (size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1)) {
    const std::string tag = svg.substr(at, svg.find("/>", at) - at);
    const size_t colour = tag.find("stroke=\"") + 8, points = tag.find("points=\"") + 8;
    lines[tag.substr(colour, 7)].push_back(count(tag.substr(points, tag.find('"', points) - points), ","));
  }
  EXPECT_EQ(lines["#1b9e77"], (std::vector<size_t>{2, 2}));  // caterpillar
  EXPECT_EQ(lines["#e7298a"], (std::vector<size_t>{2}));     // swap
  EXPECT_EQ(lines.count("#000000"), 0u);                     // hard: 0 everywhere, no line
  EXPECT_EQ(count(svg, "fill=\"white\" stroke=\"#e7298a\""), 1u);  // the one zero of swap, drawn hollow
  EXPECT_NE(svg.find("hard (0 at every n)"), std::string::npos);
  for (const char* s : {"CPU time per tree (machine-dependent)", "results version 2, commit 0123456789ab with local changes",
                        "written 2026-12-24", "Test CPU, 4 logical cores", "Plot made 2026-12-25T11:00:00Z"})
    EXPECT_NE(svg.find(s), std::string::npos) << s;

  // Fit for print: one column wide, decades as powers of ten, the 0 row
  // apart behind a break, a letter per panel, the run's conditions told.
  EXPECT_NE(svg.find("width=\"85mm\""), std::string::npos);
  EXPECT_NE(svg.find(">10<tspan dy=\"-4\" font-size=\"7\">3</tspan>"), std::string::npos);
  EXPECT_EQ(svg.find(">1e"), std::string::npos);
  EXPECT_EQ(count(svg, "fill=\"white\"/>"), 2u + 1u);  // the frame cut on both sides, and the background
  for (const char* letter : {">a</text>", ">b</text>", ">c</text>"}) EXPECT_NE(svg.find(letter), std::string::npos);
  EXPECT_NE(reportsvg(rows, me, "4 jobs at once").find("4 logical cores; 4 jobs at once."), std::string::npos);

  const std::string summary = reportsummary(rows, me);
  for (const ReportRow& r : rows) EXPECT_NE(summary.find(r.statement), std::string::npos);
  EXPECT_NE(summary.find("swap 3, hard 0"), std::string::npos);
  EXPECT_NE(summary.find("; localcensus 13\n"), std::string::npos);
  const std::string text = reporttext(rows, me);
  EXPECT_NE(text.find("\n  n13/census.json: treecensus 1.1.0, results version 2"), std::string::npos);
}
