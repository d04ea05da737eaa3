/*
 * Turns the text of census.json files into report rows and renders those rows as a text table,
 * CSV, an SVG figure, a plain summary and an HTML page. readreportrow fills one ReportRow per
 * census; the renderers take the finished rows in the order given and return their output as a
 * string. Stage counts travel by position, so the order in stagecounts, in readrow and in
 * stagegroups has to agree. The HTML page builds on the others: it embeds the figure from
 * reportsvg and the table from reporttext. A missing time, plan or provenance is carried as a flag
 * or an empty string and is printed as such, not as a zero.
 */
#include "tools/census/report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "core/limits.h"
#include "tools/census/merge.h"
#include "tools/census/stages.h"

namespace census {

namespace {

// A percentage, with 0 standing in when there is no whole, so a census that handed no tree to the
// cascade prints 0.00% and never divides by zero. 25 of 200 gives 12.5.
double share(int64_t part, int64_t whole) {
  return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0;
}

double perxtree(double v, int64_t trees) { return trees > 0 ? v / static_cast<double>(trees) : 0; }

// fmt must hold exactly one conversion for a double. The buffer cuts the result at 63 characters.
std::string format(const char* fmt, double v) {
  char b[64];
  std::snprintf(b, sizeof b, fmt, v);
  return b;
}

// The counts by position, in the order of stagegroups. Headings, shares, colours and the summary's
// stage list are matched to these values by index alone, so a stage added or moved here must be
// added or moved in readrow and version2groups too.
std::vector<int64_t> stagecounts(const ReportRow& r) { return {r.caterpillar, r.dfs, r.reuseprop, r.pairswap, r.hard}; }

constexpr size_t groups = stagegroupcount;
// The stage groups' keys before census.json's version 3.
constexpr const char* version2groups[] = {"caterpillar", "dfs", "reuse_or_propagation", "pair_swap", "hard"};

// Every key is required: at() throws on a missing one and get() on a wrong type, and readrow turns
// either into a fault for the whole file. Provenance is thus read whole or the census is refused.
void readprovenance(const nlohmann::json& j, Provenance& p) {
  p.version = j.at("application_version").get<std::string>();
  p.results = j.at("results_version").get<int>();
  p.commit = j.at("commit").get<std::string>();
  p.modified = j.at("modified").get<bool>();
  p.build = j.at("build").get<std::string>();
  p.compiler = j.at("compiler").get<std::string>();
  p.date = j.at("date").get<std::string>();
  p.host = j.at("host").get<std::string>();
  p.command = j.at("command").get<std::string>();
}

}  // namespace

namespace {

// Fills row field by field and returns an empty string on success, otherwise the reason for the
// refusal. Parsing runs with exceptions off, so text that is not JSON is recognised by the
// discarded value; wrong or missing fields throw later and are caught at the end.
std::string readrow(const std::string& text, ReportRow& row) {
  const nlohmann::json d = nlohmann::json::parse(text, nullptr, false);
  if (d.is_discarded() || !d.is_object()) return "not JSON";
  try {
    // The first census files had no version; version 2 named the stage
    // groups otherwise and had no provenance.
    row.version = d.contains("version") ? d["version"].get<int>() : 1;
    // Read and checked before the other fields, since the plot draws a tick for each n between the
    // lowest and the highest count: one absurd value would make that loop run just as long.
    row.node = d.at("nodes").get<int>();
    // The plot's axis runs over the node counts: a count no census can
    // have would make it as wide as that.
    if (row.node < 1 || row.node > limits::maxnode)
      return "nodes " + std::to_string(row.node) + " is no census's (1 to " + std::to_string(limits::maxnode) + ")";
    row.complete = d.at("complete").get<bool>();
    row.freetrees = d.at("free_trees").get<int64_t>();
    row.trees = d.at("trees").get<int64_t>();
    const auto& st = d.at("stages");
    const bool old = row.version < 3;
    // Pointers in the same order as stagecounts, so that one loop can fill all the stages. The
    // assertion compares only the lengths of the tables; their order has to be kept by hand.
    int64_t* const counts[] = {&row.caterpillar, &row.dfs, &row.reuseprop, &row.pairswap, &row.hard};
    static_assert(std::size(counts) == groups && std::size(version2groups) == groups);
    // Only the key depends on the file's version, the position does not: index 2 is read from
    // "reuse_or_propagation" in a version 2 file and from stagegroups[2].name from version 3 on,
    // and lands in reuseprop both times.
    for (size_t g = 0; g < groups; ++g) *counts[g] = st.at(old ? version2groups[g] : stagegroups[g].name).get<int64_t>();
    row.work = d.at("work").get<int64_t>();
    // The first census files had neither the time of every run nor the
    // hard trees settled; a grid census may not know its time.
    if (d.contains("time")) {
      const auto& t = d["time"];
      // A time block without a source counts as local. cpu_seconds has to be present but may be
      // null, which leaves the row untimed; wall_seconds is demanded of local censuses only.
      row.grid = t.value("source", "local") == "grid";
      row.timed = !t.at("cpu_seconds").is_null();
      if (row.timed) row.cpu = t["cpu_seconds"].get<double>();
      if (!row.grid) row.wall = t.at("wall_seconds").get<double>();
    }
    // These two are arrays in the file, and only their lengths are kept.
    row.resolved = d.contains("resolved") ? static_cast<int64_t>(d["resolved"].size()) : 0;
    row.none = d.contains("no_labelling") ? static_cast<int64_t>(d["no_labelling"].size()) : 0;
    // Without an open_count each hard tree counts as open: 3 hard trees give 3 open. This needs
    // row.hard, so it has to come after the loop over the stages.
    row.open = d.contains("open_count") ? d["open_count"].get<int64_t>() : row.hard;
    row.units = d.contains("units") ? d["units"].get<int64_t>() : 0;
    row.statement = d.value("statement", "");
    // Kept as JSON on a single line, which the summary prints as it stands.
    if (d.contains("plan")) row.plan = d["plan"].dump();
    // Everything under "checking" is optional, and each part is tested for its type first, so a
    // null or an unexpected kind of value there is passed over instead of failing the file.
    if (d.contains("checking") && d["checking"].is_object()) {
      const auto& c = d["checking"];
      if (c.contains("results") && c["results"].is_string()) row.confirmed = c["results"].get<std::string>();
      if (c.contains("spot_reruns") && c["spot_reruns"].is_object()) {
        const auto& r = c["spot_reruns"];
        row.reruns = "spot re-runs: " + std::to_string(r.value("units_identical", 0)) + " of " +
                     std::to_string(r.value("units", 0)) + " units re-run gave identical results";
        // The warning is added only when the list has entries; an empty "different" array leaves
        // the line as it was.
        if (r.contains("different") && !r["different"].empty())
          row.reruns += ", " + std::to_string(r["different"].size()) + " DIFFERENT";
      }
      if (c.contains("evidence") && c["evidence"].is_object()) {
        const auto& e = c["evidence"];
        // Evidence that does not say it was checked counts as not checked. Only then is the
        // verdict added, or "no verdict" if the file gives none.
        const bool passed = e.value("checked_independently", false);
        row.evidence = (passed ? "checked independently: " : "NOT checked independently: ") +
                       std::to_string(e.value("labellings", int64_t{0})) + " labellings" +
                       (e.contains("digest") && e["digest"].is_string()
                            ? ", digest " + e["digest"].get<std::string>()
                            : std::string()) +
                       (passed ? std::string() : " (" + e.value("verdict", std::string("no verdict")) + ")");
      }
    }
    // An older file without this block is still accepted, and the flag tells the renderers not to
    // print the empty fields of row.made. A block that is present but incomplete fails the file.
    if (d.contains("provenance")) {
      row.provenance = true;
      readprovenance(d["provenance"], row.made);
    }
  } catch (const nlohmann::json::exception& e) {
    return std::string("not a census.json: ") + e.what();
  }
  return "";
}

}  // namespace

// An empty return value means success. Otherwise it is the fault to show, and out then holds the
// source and whatever was read before the fault, so test the returned string before using the row.
std::string readreportrow(const std::string& text, const std::string& source, ReportRow& out) {
  // Read into a fresh row, handed over whole only once it is read.
  ReportRow row;
  row.source = source;
  const std::string fault = readrow(text, row);
  out = row;
  return fault;
}

namespace {

// Tells three cases apart: a grid census may lack its time ("not known"), a local file may predate
// the time block ("-"), and a grid time carries a star that points to the footnote in reporttext.
std::string cputext(const ReportRow& r) {
  if (!r.timed) return r.grid ? "not known" : "-";
  return format("%.1f", r.cpu) + (r.grid ? "*" : "");
}

std::string madeby(const ReportRow& r) {
  return r.provenance ? provenanceline(r.made) + "; " + r.made.command
                      : "no provenance recorded (census.json version " + std::to_string(r.version) + ")";
}

}  // namespace

// Builds the fixed-width table, then the notes, then one line of provenance per census and one for
// the report itself. The widths in the heading formats and in the row formats have to be changed
// together.
std::string reporttext(const std::vector<ReportRow>& rows, const Provenance& p) {
  std::string t;
  char line[1024];
  std::snprintf(line, sizeof line, "%3s %12s", "n", "trees");
  t += line;
  for (const StageGroupInfo& g : stagegroups) {
    std::snprintf(line, sizeof line, " %18s", g.name);
    t += line;
  }
  std::snprintf(line, sizeof line, " %8s %5s %5s %10s %12s %11s %s\n", "resolved", "none", "open", "CPU s",
                "trees/CPU s", "work/tree", "census");
  t += line;
  bool gridtime = false;
  for (const ReportRow& r : rows) {
    std::snprintf(line, sizeof line, "%3d %12lld", r.node, static_cast<long long>(r.freetrees));
    t += line;
    for (const int64_t c : stagecounts(r)) {
      // Count and share fill the same 19 characters as the stage's heading: a space, 10 digits, a
      // space, 6 for the number and the percent sign, against a space and 18 for the name.
      std::snprintf(line, sizeof line, " %10lld %6.2f%%", static_cast<long long>(c), share(c, r.trees));
      t += line;
    }
    // A dash for a census with no time or a time of 0, which also avoids the division. 1000 trees
    // in 4 s give 250.
    const std::string rate = r.timed && r.cpu > 0 ? format("%.0f", static_cast<double>(r.trees) / r.cpu) : "-";
    // Remembers whether any row printed a starred time, so that the footnote appears only when
    // there is a star to explain.
    gridtime = gridtime || (r.grid && r.timed);
    std::snprintf(line, sizeof line, " %8lld %5lld %5lld %10s %12s %11.1f %s%s\n", static_cast<long long>(r.resolved),
                  static_cast<long long>(r.none), static_cast<long long>(r.open), cputext(r).c_str(), rate.c_str(),
                  perxtree(static_cast<double>(r.work), r.trees), r.source.c_str(), r.complete ? "" : " (INCOMPLETE)");
    t += line;
  }
  t += "\nShares are of the trees handed to the cascade (all but the centred path); a result counts " +
       groupwords(StageGroup::dfs) + "\nand " + groupwords(StageGroup::match) +
       ".  Stage shares depend on how a census is cut into units and on the seeds;\n"
       "CPU time depends on the machine, work per tree does not.\n";
  if (gridtime) t += "* the run time the server reported for the canonical results (the hosts' elapsed time)\n";
  t += "\nCensuses:\n";
  for (const ReportRow& r : rows) t += "  " + r.source + ": " + madeby(r) + "\n";
  t += "Report: " + provenanceline(p) + "; " + p.command + "\n";
  return t;
}

namespace {

// Quotes a field only if it holds a comma, a quote or a line feed, and doubles the quotes inside:
// a"b becomes "a""b". Command lines and processor names are the likely cases.
std::string csvfield(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string q = "\"";
  for (const char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace

// One line per census. The heading and the rows are put together separately, so a new column has
// to be added at the same place in both, and in the branch for rows without provenance.
std::string reportcsv(const std::vector<ReportRow>& rows) {
  std::string t = "nodes,complete,free_trees,trees";
  for (const StageGroupInfo& g : stagegroups) t += std::string(",") + g.name;
  for (const StageGroupInfo& g : stagegroups) t += std::string(",") + g.name + "_share";
  t += ",resolved,no_labelling,open,time_source,cpu_seconds,wall_seconds,trees_per_cpu_second,work,work_per_tree,"
       "census,results_version,application_version,commit,modified,build,compiler,date,host,command\n";
  char num[64];
  for (const ReportRow& r : rows) {
    std::string line = std::to_string(r.node) + "," + (r.complete ? "true" : "false") + "," +
                       std::to_string(r.freetrees) + "," + std::to_string(r.trees);
    for (const int64_t c : stagecounts(r)) line += "," + std::to_string(c);
    for (const int64_t c : stagecounts(r)) {
      // The CSV gives shares as fractions, not percentages: 25 of 200 trees is written as
      // 0.125000.
      std::snprintf(num, sizeof num, ",%.6f", share(c, r.trees) / 100);
      line += num;
    }
    line += "," + std::to_string(r.resolved) + "," + std::to_string(r.none) + "," + std::to_string(r.open);
    line += std::string(",") + (r.grid ? "grid" : "local");
    // An unknown time leaves its field empty, so that a reader of the file cannot take it for a
    // measured 0. A grid census has no wall time, so that field stays empty for it as well.
    line += "," + (r.timed ? format("%.3f", r.cpu) : "") + "," + (r.timed && !r.grid ? format("%.3f", r.wall) : "");
    line += "," + (r.timed && r.cpu > 0 ? format("%.1f", static_cast<double>(r.trees) / r.cpu) : "");
    std::snprintf(num, sizeof num, ",%lld,%.3f", static_cast<long long>(r.work),
                  perxtree(static_cast<double>(r.work), r.trees));
    line += num;
    line += "," + csvfield(r.source);
    if (r.provenance) {
      const Provenance& p = r.made;
      line += "," + std::to_string(p.results) + "," + csvfield(p.version) + "," + csvfield(p.commit) + "," +
              (p.modified ? "true" : "false") + "," + csvfield(p.build) + "," + csvfield(p.compiler) + "," +
              csvfield(p.date) + "," + csvfield(p.host) + "," + csvfield(p.command);
    } else {
      // Nine commas for the nine provenance columns, so that each line has as many fields as the
      // heading.
      line += ",,,,,,,,,";
    }
    t += line + "\n";
  }
  return t;
}

namespace {

// Escapes text for both element content and double-quoted attributes, one character at a time, so
// that an ampersand it has just written is not escaped again. The cast matters: where char is
// signed, the bytes of a UTF-8 character such as the micro sign are negative and would otherwise
// pass for control characters.
std::string xml(const std::string& s) {
  std::string o;
  for (const char c : s) {
    if (c == '&') o += "&amp;";
    else if (c == '<') o += "&lt;";
    else if (c == '>') o += "&gt;";
    else if (c == '"') o += "&quot;";
    // XML has no control characters but these three; a stray one (a NUL in
    // a provenance field, say) shows as the replacement character.
    else if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') o += "\xEF\xBF\xBD";
    else o += c;
  }
  return o;
}

// One curve with its entry in the key. The colour is a borrowed pointer, here always to a string
// literal. plot joins points in the order they are stored and does not sort them.
struct Series {
  std::string name;
  const char* colour;
  std::vector<std::pair<int, double>> points;  // by node count; 0 is drawn on the log axes' 0 line
  bool dashed = false;
};

// One panel: x the node count, y logarithmic over whole decades, with a
// line for 0 a decade below the lowest (counts of trees are whole numbers,
// so nothing lies between 0 and 1).
struct Panel {
  double left, top, width, height;
  int xmin, xmax;
  // Both are whole numbers, as logpanel makes them, and yhi has to be greater than ylo because y()
  // divides by the difference.
  double ylo, yhi;  // decades
  bool zero;        // the lowest decade line stands for 0

  // With a single node count the point goes to the middle of the panel, which avoids dividing by
  // zero. For n from 3 to 5 in a panel at 58 and 268 wide, n = 4 lies at 192.
  double x(int n) const { return left + (xmax > xmin ? (n - xmin) * width / (xmax - xmin) : width / 2); }
  // SVG's y grows downwards, hence the 1 minus. A value of 0 has no logarithm and is put on the
  // bottom edge. With decades -1 to 7 and a height of 128, the value 10 lies 96 below the top.
  double y(double v) const {
    const double l = v > 0 ? std::log10(v) : ylo;
    return top + height * (1 - (l - ylo) / (yhi - ylo));
  }
};

std::string num(double v) { return format("%.1f", v); }

// Sizes in the figure's own units: the figure is 340 wide and prints at
// 85 mm, one column of a journal page, so a unit is 0.25 mm and a font of
// 10 units is 7 points.
constexpr double figwidth = 340, plotleft = 58, plotwidth = 268, plotheight = 128;
constexpr int ticksize = 10, labelsize = 10, titlesize = 11, lettersize = 13, captionsize = 9;

// The string s is escaped here, but extra goes into the tag as it is, so it has to be ready-made
// attributes starting with a space.
std::string text(double x, double y, const std::string& s, const char* anchor, int size, const std::string& extra = "") {
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\" font-size=\"" +
         std::to_string(size) + "\"" + extra + ">" + xml(s) + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const std::string& stroke) {
  return "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) +
         "\" stroke=\"" + stroke + "\"/>\n";
}

// 10 to the power d, as a printed axis writes it.
std::string decade(double x, double y, int d) {
  // Written as markup instead of through text(), which would escape the tspan that raises the
  // exponent.
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"end\" font-size=\"" +
         std::to_string(ticksize) + "\">10<tspan dy=\"-4\" font-size=\"" + std::to_string(ticksize - 3) + "\">" +
         std::to_string(d) + "</tspan></text>\n";
}

// The break in a log axis between its 0 row and the decades: the frame is
// cut on both sides and marked with two slants.
std::string axisbreak(const Panel& p) {
  // Halfway between the 0 row and the line one decade above it. With decades -1 to 7 on a height
  // of 128 a decade is 16 units, so the break sits 8 above the bottom edge.
  const double y = (p.y(0) + p.y(std::pow(10.0, p.ylo + 1))) / 2;
  std::string s;
  for (const double x : {p.left, p.left + p.width}) {
    // The white patch hides a piece of the frame and the slants go over it. SVG paints in document
    // order, so the frame has to be written before this.
    s += "<rect x=\"" + num(x - 3) + "\" y=\"" + num(y - 2.5) + "\" width=\"6\" height=\"5\" fill=\"white\"/>\n";
    s += line(x - 4, y + 0.5, x + 4, y - 4.5, "#444") + line(x - 4, y + 4.5, x + 4, y - 0.5, "#444");
  }
  return s;
}

// Draws the frame, titles, ticks and grid lines of one panel. Callers write it before the curves,
// so that the grid lines lie beneath them.
std::string axes(const Panel& p, const char* letter, const std::string& title, const std::string& ylabel) {
  std::string s;
  s += "<rect x=\"" + num(p.left) + "\" y=\"" + num(p.top) + "\" width=\"" + num(p.width) + "\" height=\"" +
       num(p.height) + "\" fill=\"none\" stroke=\"#444\"/>\n";
  s += text(4, p.top - 8, letter, "start", lettersize, " font-weight=\"bold\"");
  s += text(p.left, p.top - 7, title, "start", titlesize);
  const double yl = 12, ym = p.top + p.height / 2;
  s += text(yl, ym, ylabel, "middle", labelsize, " transform=\"rotate(-90 " + num(yl) + " " + num(ym) + ")\"");
  s += text(p.left + p.width / 2, p.top + p.height + 25, "nodes n", "middle", labelsize);
  for (int n = p.xmin; n <= p.xmax; ++n) {
    s += line(p.x(n), p.top + p.height, p.x(n), p.top + p.height + 3, "#444");
    // Every n gets a tick, but once the range spans more than 16 only the even ones get a number,
    // or the labels would run into each other.
    if (p.xmax - p.xmin <= 16 || n % 2 == 0)
      s += text(p.x(n), p.top + p.height + 13, std::to_string(n), "middle", ticksize);
  }
  const int lo = static_cast<int>(p.ylo), hi = static_cast<int>(p.yhi);
  const int step = hi - lo > 8 ? 2 : 1;  // keeps the labels apart on a tall range
  for (int d = lo; d <= hi; ++d) {
    const double v = std::pow(10.0, d), y = p.zero && d == lo ? p.y(0) : p.y(v);
    s += line(p.left, y, p.left + p.width, y, "#ddd");
    // The lowest line of a panel with a 0 row is labelled 0, not as a power of ten. Of the others
    // the top decade is always labelled, even when the step would skip it: with -1 to 8 the labels
    // are 0, then 1, 3, 5, 7 and 8.
    if (p.zero && d == lo)
      s += text(p.left - 4, y + 3.5, "0", "end", ticksize);
    else if ((d - lo) % step == 0 || d == hi)
      s += decade(p.left - 4, y + 3.5, d);
  }
  if (p.zero) s += axisbreak(p);
  return s;
}

// A line through consecutive node counts only: none is drawn across a
// missing n, nor to or from a 0 (which stands apart on the log axis).
std::string plot(const Panel& p, const std::vector<Series>& series) {
  std::string s;
  for (const Series& c : series) {
    const std::string dash = c.dashed ? " stroke-dasharray=\"4 2.5\"" : "";
    std::string pts;
    int last = -1;
    // Ends the current run. A space in pts means at least two points; a lone point gets no
    // polyline and shows only as its circle.
    auto flush = [&]() {
      if (pts.find(' ') != std::string::npos)
        s += "<polyline fill=\"none\" stroke=\"" + std::string(c.colour) + "\" stroke-width=\"1.2\"" + dash +
             " points=\"" + pts + "\"/>\n";
      pts.clear();
    };
    for (const auto& [n, v] : c.points) {
      // For n = 20, 21, 23 the first two are joined and 23 starts a new run. After a 0, last goes
      // back to -1, which no node count from 1 up can follow, so the next point starts afresh too.
      if (!(v > 0) || n != last + 1) flush();
      if (v > 0) pts += (pts.empty() ? "" : " ") + num(p.x(n)) + "," + num(p.y(v));
      last = v > 0 ? n : -1;
    }
    flush();
    // The circles come after the lines so that they lie on top. Hollow ones mark a count of 0.
    for (const auto& [n, v] : c.points)
      s += "<circle cx=\"" + num(p.x(n)) + "\" cy=\"" + num(p.y(v)) + "\" r=\"1.8\" " +
           (v > 0 ? "fill=\"" + std::string(c.colour) + "\"" : "fill=\"white\" stroke=\"" + std::string(c.colour) + "\"") +
           "/>\n";
  }
  return s;
}

// The key, in two columns under the panel's axis label.
std::string legend(const std::vector<Series>& series, double x, double y) {
  std::string s;
  for (size_t i = 0; i < series.size(); ++i) {
    const Series& c = series[i];
    // Entries fill the columns row by row: entry 3 goes to the right-hand column, 12 units below
    // the first row.
    const double lx = x + (i % 2 ? 140 : 0), ly = y + 12.0 * static_cast<double>(i / 2);
    const std::string dash = c.dashed ? " stroke-dasharray=\"4 2.5\"" : "";
    s += "<line x1=\"" + num(lx) + "\" y1=\"" + num(ly) + "\" x2=\"" + num(lx + 14) + "\" y2=\"" + num(ly) +
         "\" stroke=\"" + c.colour + "\" stroke-width=\"1.2\"" + dash + "/>\n";
    // all_of is true for an empty list, so a series without points is excluded first; otherwise it
    // would be said to be 0 at every n.
    const bool allzero = !c.points.empty() && std::all_of(c.points.begin(), c.points.end(), [](const auto& pt) {
      return !(pt.second > 0);
    });
    s += text(lx + 18, ly + 3.5, c.name + (allzero ? " (0 at every n)" : ""), "start", labelsize);
  }
  return s;
}

// Scales the axis to the positive values, rounded outwards to whole decades. Values from 3 to
// 5,000,000 give 0 to 7, and the 0 row extends that to -1 to 7. Without a positive value the range
// falls back to 1 to 10, so that there is always at least one decade to divide by.
Panel logpanel(double top, int xmin, int xmax, const std::vector<Series>& series, bool zero) {
  double lo = 1e300, hi = 0;
  for (const Series& c : series)
    for (const auto& pt : c.points)
      if (pt.second > 0) {
        lo = std::min(lo, pt.second);
        hi = std::max(hi, pt.second);
      }
  if (hi <= 0) lo = hi = 1;
  double dlo = std::floor(std::log10(lo)), dhi = std::max(std::ceil(std::log10(hi)), dlo + 1);
  if (zero) dlo -= 1;
  return Panel{plotleft, top, plotwidth, plotheight, xmin, xmax, dlo, dhi, zero};
}

// Words wrapped to lines of at most `width` characters.
std::vector<std::string> wrapped(const std::string& c, size_t width) {
  std::vector<std::string> lines;
  std::string l, word;
  // Runs one step past the end, which acts as a final space and brings out the last word. Words
  // are never split, so one longer than the width gets a line of its own.
  for (size_t i = 0; i <= c.size(); ++i) {
    if (i < c.size() && c[i] != ' ') {
      word += c[i];
      continue;
    }
    if (!l.empty() && l.size() + 1 + word.size() > width) {
      lines.push_back(l);
      l.clear();
    }
    l += (l.empty() ? "" : " ") + word;
    word.clear();
  }
  lines.push_back(l);
  return lines;
}

// The distinct values of one provenance field over the censuses, joined.
template <typename F>
std::string distinct(const std::vector<ReportRow>& rows, F field) {
  // The set only tells whether a value has been seen; the output keeps the order of the rows. Two
  // censuses made alike and one without provenance give the value once, then "not recorded".
  std::set<std::string> seen;
  std::string out;
  for (const ReportRow& r : rows) {
    const std::string v = r.provenance ? field(r.made) : "not recorded";
    if (seen.insert(v).second) out += (out.empty() ? "" : "; ") + v;
  }
  return out;
}

}  // namespace

// Gathers the points from the rows, scales three stacked panels to them, and puts the caption
// below. The rows should come in ascending node count, since plot joins only neighbours that
// follow each other by one.
std::string reportsvg(const std::vector<ReportRow>& rows, const Provenance& p, const std::string& conditions) {
  int xmin = 39, xmax = 3;
  for (const ReportRow& r : rows) {
    xmin = std::min(xmin, r.node);
    xmax = std::max(xmax, r.node);
  }
  if (rows.empty()) xmin = xmax = 3;
  // One colour for each stage group, taken by index. A sixth group would need a sixth colour here,
  // or the loop below would read past the end.
  const char* colours[] = {"#1b9e77", "#d95f02", "#7570b3", "#e7298a", "#000000"};
  std::vector<Series> stages;
  for (size_t i = 0; i < groups; ++i) stages.push_back({stagegroups[i].name, colours[i], {}, i >= 3});
  std::vector<Series> cpu = {{"CPU microseconds per tree", "#1f78b4", {}, false}};
  std::vector<Series> work = {{"work counter per tree", "#e31a1c", {}, false}};
  bool gridtime = false;
  for (const ReportRow& r : rows) {
    // A census with no trees in the cascade gets no points, which also avoids dividing by zero,
    // but it still widens the axis and is named in the caption.
    if (r.trees <= 0) continue;
    const std::vector<int64_t> counts = stagecounts(r);
    for (size_t i = 0; i < groups; ++i) stages[i].points.push_back({r.node, static_cast<double>(counts[i])});
    // 3.6 s over 1,200,000 trees is 3 microseconds a tree. A census without a time is left out,
    // which shows as a gap in the line.
    if (r.timed && r.cpu > 0) cpu[0].points.push_back({r.node, 1e6 * r.cpu / static_cast<double>(r.trees)});
    gridtime = gridtime || (r.grid && r.timed);
    if (r.work > 0) work[0].points.push_back({r.node, static_cast<double>(r.work) / static_cast<double>(r.trees)});
  }
  // Three panels one above the other, each with its title above and its
  // axis label below; the key of the stages under the first.
  const double atop = 28, btop = atop + plotheight + 32 + 12.0 * ((groups + 1) / 2) + 26, ctop = btop + plotheight + 58;
  // The panels can be scaled only now that all the points are in. Five groups make three rows in
  // the key, which puts the panel tops at 28, 250 and 436. Only the stages need a 0 row, since the
  // other two series take positive values alone.
  const Panel pstages = logpanel(atop, xmin, xmax, stages, true);
  const Panel pcpu = logpanel(btop, xmin, xmax, cpu, false);
  const Panel pwork = logpanel(ctop, xmin, xmax, work, false);
  std::string body;
  body += axes(pstages, "a", "Trees settled at each stage", "trees (0 below the break)");
  body += plot(pstages, stages);
  body += legend(stages, plotleft, atop + plotheight + 40);
  body += axes(pcpu, "b", "CPU time per tree (machine-dependent)", "CPU time per tree (\xc2\xb5s)");
  body += plot(pcpu, cpu);
  body += axes(pwork, "c", "Work per tree (any machine)", "work per tree (count)");
  body += plot(pwork, work);
  // The caption: what made the figures, when, and under what conditions.
  std::vector<std::string> caption = {
      "Harmonious labelling census of the free trees with " + std::to_string(xmin) + " to " + std::to_string(xmax) +
          " nodes. (a) Trees settled at each stage of the cascade (a result counts " + countedtogether() +
          "; the counts depend on how a census is cut into units and on the seeds). (b) CPU time "
          "per tree handed to the cascade. (c) The work counter per tree: the labelling strategies' count of "
          "search steps, the same on every machine.",
      "Censuses by " + distinct(rows, [](const Provenance& x) {
        // Twelve characters identify the commit in print. substr copes with a shorter string, so
        // "unknown" stays whole.
        return "treecensus " + x.version + ", results version " + std::to_string(x.results) + ", commit " +
               x.commit.substr(0, 12) + (x.modified ? " with local changes" : "");
      }) + "; built " + distinct(rows, [](const Provenance& x) { return x.build + ", " + x.compiler; }),
      "written " + distinct(rows, [](const Provenance& x) { return x.date.substr(0, 10); }) +
          "; CPU time measured on " + distinct(rows, [](const Provenance& x) { return x.host; }) +
          (gridtime ? " (grid censuses: the hosts' run time)" : "") +
          (conditions.empty() ? std::string() : "; " + conditions) + ".",
      "Plot made " + p.date + " by censusreport (treecensus " + p.version + ", commit " + p.commit.substr(0, 12) +
          (p.modified ? " with local changes" : "") + ").",
  };
  // Some 4.6 units a character at the caption's size.
  std::vector<std::string> lines;
  // Each part of the caption is wrapped on its own and so starts on a new line. 70 characters at
  // about 4.6 units take 322 of the figure's 340.
  for (const std::string& c : caption)
    for (const std::string& l : wrapped(c, 70)) lines.push_back(l);
  const double captop = ctop + plotheight + 46;
  for (size_t i = 0; i < lines.size(); ++i)
    body += text(4, captop + 11.0 * static_cast<double>(i), lines[i], "start", captionsize);
  // The figure's height follows from the number of caption lines: 20 lines give 610 + 220 = 830
  // units, printed as 207.50 mm.
  const double h = captop + 11.0 * static_cast<double>(lines.size());
  // The caption once more unwrapped, for whoever reads the figure as text.
  std::string desc;
  for (const std::string& c : caption) desc += (desc.empty() ? "" : " ") + c;
  body = "<desc>" + xml(desc) + "</desc>\n" + body;
  // Width and height in millimetres are the viewBox divided by 4, which keeps the scale equal both
  // ways. The white rectangle comes first because whatever follows is painted over it.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"85mm\" height=\"" + format("%.2f", h / 4) +
         "mm\" viewBox=\"0 0 " + num(figwidth) + " " + num(h) + "\" font-family=\"sans-serif\">\n" +
         "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n" + body + "</svg>\n";
}

// A table with one line per census, followed by a paragraph for each with its counts, checks,
// time, plan and origin.
std::string reportsummary(const std::vector<ReportRow>& rows, const Provenance& p) {
  std::string t = "What the censuses establish\n\n";
  t += "Definition: " + std::string(definitiontext) + ".\n\n";
  char line[1024];
  std::snprintf(line, sizeof line, "%3s %12s %9s %6s %8s %5s %5s  %s\n", "n", "free trees", "complete", "hard",
                "resolved", "none", "open", "statement");
  t += line;
  for (const ReportRow& r : rows) {
    // The table takes only the first line of the statement, or all of it if there is no line
    // break; the full text follows in the census's own paragraph.
    std::string st = r.statement.substr(0, r.statement.find('\n'));
    std::snprintf(line, sizeof line, "%3d %12lld %9s %6lld %8lld %5lld %5lld  %s\n", r.node,
                  static_cast<long long>(r.freetrees), r.complete ? "yes" : "NO", static_cast<long long>(r.hard),
                  static_cast<long long>(r.resolved), static_cast<long long>(r.none), static_cast<long long>(r.open),
                  st.c_str());
    t += line;
  }
  for (const ReportRow& r : rows) {
    t += "\nn = " + std::to_string(r.node) + " (" + r.source + ")\n";
    t += "  trees     " + std::to_string(r.freetrees) + " free trees, A000055(" + std::to_string(r.node) +
         "): the centred path, labelled by the construction and checked, and " + std::to_string(r.trees) +
         " handed to the cascade in " + std::to_string(r.units) + (r.units == 1 ? " unit\n" : " units\n");
    std::string stages;
    const std::vector<int64_t> counts = stagecounts(r);
    for (size_t i = 0; i < groups; ++i)
      stages += std::string(i ? ", " : "") + stagegroups[i].name + " " + std::to_string(counts[i]);
    t += "  stages    " + stages + "\n";
    t += "  hard      " + std::to_string(r.hard) + " counted: " + std::to_string(r.resolved) +
         " labelled by treesolve's complete search, " + std::to_string(r.none) + " shown to have none, " +
         std::to_string(r.open) + " open\n";
    // The wording recorded in the file comes first. Only a census that recorded none gets the
    // general sentence for its kind, grid or local.
    const std::string how =
        !r.confirmed.empty() ? r.confirmed
        : r.grid             ? "merged from the grid: each unit's canonical result validated by the project's validator"
                             : "run with localcensus: each unit once on one machine";
    t += "  checked   results " + how + (r.reruns.empty() ? "" : "; " + r.reruns) +
         "; every labelling by the checker, the caterpillars by construction\n";
    t += "  time      " +
         (r.timed ? format("%.2f s ", r.cpu) + (r.grid ? "run time of the canonical results" : "CPU") +
                        (r.provenance ? " on " + r.made.host : "")
                  : std::string("not known")) +
         "\n";
    t += "  plan      " + (r.plan.empty() ? std::string("not recorded") : r.plan) + "\n";
    t += "  made by   " + madeby(r) + "\n";
    t += "  states    " + r.statement + "\n";
  }
  t += "\nMade " + p.date + " by " + provenanceline(p) + "; " + p.command + "\n";
  return t;
}

}  // namespace census

namespace census {

namespace {

// One table cell or heading, its text escaped.
std::string cell(const std::string& tag, const std::string& s) { return "<" + tag + ">" + xml(s) + "</" + tag + ">"; }

}  // namespace

// Puts together one self-contained page: style and figure are inline and no other file is needed.
// Text that comes from the rows, the progress list or the provenance goes through xml() on its way
// in.
std::string reporthtml(const std::vector<ReportRow>& rows, const std::vector<Progress>& running, const Provenance& p,
                       const std::string& conditions) {
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Harmonious labellings of the free trees: census</title>\n"
      "<style>\n"
      "body { font-family: sans-serif; max-width: 60em; margin: 1em auto; padding: 0 1em; line-height: 1.4; color: #222; }\n"
      "table { border-collapse: collapse; margin: 0.5em 0; }\n"
      "th, td { border: 1px solid #bbb; padding: 0.2em 0.5em; text-align: right; }\n"
      "td.text, th.text { text-align: left; }\n"
      "figure { margin: 1em 0; } figure svg { width: 100%; max-width: 34em; height: auto; border: 1px solid #ddd; }\n"
      "pre { overflow-x: auto; }\n"
      "code, .prov { font-family: monospace; font-size: 0.9em; word-break: break-all; }\n"
      "</style>\n</head>\n<body>\n"
      "<h1>Harmonious labellings of the free trees</h1>\n";
  h += "<p>" + xml(std::string("Definition: ") + definitiontext) + ".</p>\n";
  // The section on running censuses is left out altogether when there are none. A census with no
  // planned units shows a share of 0.0 %, and a fault is added after its source.
  if (!running.empty()) {
    h += "<h2>Censuses running on the grid</h2>\n<table>\n<tr>" + cell("th", "n") + cell("th", "units filed") +
         cell("th", "units planned") + cell("th", "share") + cell("th", "trees settled") +
         cell("th", "trees in all") + cell("th class=\"text\"", "census") + "</tr>\n";
    for (const Progress& g : running)
      h += "<tr>" + cell("td", std::to_string(g.node)) + cell("td", std::to_string(g.filed)) +
           cell("td", std::to_string(g.planned)) + cell("td", format("%.1f %%", share(g.filed, g.planned))) +
           cell("td", std::to_string(g.trees)) + cell("td", std::to_string(g.expected)) +
           "<td class=\"text\">" + xml(g.source) + (g.fault.empty() ? "" : ": " + xml(g.fault)) + "</td></tr>\n";
    h += "</table>\n";
  }
  h += "<h2>What has been established</h2>\n<table>\n<tr>" + cell("th", "n") + cell("th", "free trees") +
       cell("th", "complete") + cell("th", "hard") + cell("th", "resolved") + cell("th", "none") + cell("th", "open") +
       cell("th class=\"text\"", "statement") + "</tr>\n";
  for (const ReportRow& r : rows)
    h += "<tr>" + cell("td", std::to_string(r.node)) + cell("td", std::to_string(r.freetrees)) +
         cell("td", r.complete ? "yes" : "NO") + cell("td", std::to_string(r.hard)) +
         cell("td", std::to_string(r.resolved)) + cell("td", std::to_string(r.none)) +
         cell("td", std::to_string(r.open)) + cell("td class=\"text\"", r.statement.substr(0, r.statement.find('\n'))) +
         "</tr>\n";
  h += "</table>\n";
  // Without any finished census the figure and the text table are skipped, while the headings
  // around them stay.
  if (!rows.empty()) {
    std::string svg = reportsvg(rows, p, conditions);
    // The figure goes in as markup, its own text having been escaped by reportsvg. The table from
    // reporttext is plain text and has to be escaped here.
    h += "<figure>\n" + svg + "<figcaption>Trees settled at each stage, CPU time and work per tree (the caption "
                              "under the plot says how they were made).</figcaption>\n</figure>\n";
    h += "<h2>The table</h2>\n<pre>" + xml(reporttext(rows, p)) + "</pre>\n";
  }
  h += "<h2>Provenance</h2>\n<ul>\n";
  for (const ReportRow& r : rows) {
    h += "<li>n = " + std::to_string(r.node) + " (<code>" + xml(r.source) + "</code>): <span class=\"prov\">" +
         xml(madeby(r)) + "</span>";
    // Of the outputs built here, only the page shows the evidence line, and only for censuses that
    // recorded one.
    if (!r.evidence.empty()) h += "<br>" + xml(r.evidence);
    h += "</li>\n";
  }
  h += "</ul>\n<p class=\"prov\">" + xml("Page made " + p.date + " by " + provenanceline(p) + "; " + p.command) +
       "</p>\n</body>\n</html>\n";
  return h;
}

}  // namespace census
