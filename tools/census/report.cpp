#include "tools/census/report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace census {

namespace {

double share(int64_t part, int64_t whole) {
  return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0;
}

double perxtree(double v, int64_t trees) { return trees > 0 ? v / static_cast<double>(trees) : 0; }

std::string format(const char* fmt, double v) {
  char b[64];
  std::snprintf(b, sizeof b, fmt, v);
  return b;
}

}  // namespace

std::string readreportrow(const std::string& text, const std::string& source, ReportRow& row) {
  row = ReportRow{};
  row.source = source;
  const nlohmann::json d = nlohmann::json::parse(text, nullptr, false);
  if (d.is_discarded() || !d.is_object()) return "not JSON";
  try {
    row.node = d.at("nodes").get<int>();
    row.complete = d.at("complete").get<bool>();
    row.freetrees = d.at("free_trees").get<int64_t>();
    row.trees = d.at("trees").get<int64_t>();
    const auto& st = d.at("stages");
    row.caterpillar = st.at("caterpillar").get<int64_t>();
    row.dfs = st.at("dfs").get<int64_t>();
    row.reuseprop = st.at("reuse_or_propagation").get<int64_t>();
    row.pairswap = st.at("pair_swap").get<int64_t>();
    row.hard = st.at("hard").get<int64_t>();
    row.work = d.at("work").get<int64_t>();
    // The first census files had neither the time of every run nor the
    // hard trees settled.
    if (d.contains("time")) {
      row.timed = true;
      row.cpu = d["time"].at("cpu_seconds").get<double>();
      row.wall = d["time"].at("wall_seconds").get<double>();
    }
    row.resolved = d.contains("resolved") ? static_cast<int64_t>(d["resolved"].size()) : 0;
    row.open = d.contains("open_count") ? d["open_count"].get<int64_t>() : row.hard;
  } catch (const nlohmann::json::exception& e) {
    return std::string("not a census.json: ") + e.what();
  }
  return "";
}

std::string reporttext(const std::vector<ReportRow>& rows) {
  std::string t;
  char line[512];
  std::snprintf(line, sizeof line, "%3s %12s %7s %7s %7s %7s %7s %6s %8s %5s %10s %12s %11s %s\n", "n", "trees",
                "cater%", "dfs%", "reuse%", "swap%", "hard%", "hard", "resolved", "open", "CPU s", "trees/CPU s",
                "work/tree", "census");
  t += line;
  for (const ReportRow& r : rows) {
    const std::string cpu = r.timed ? format("%.1f", r.cpu) : "-";
    const std::string rate = r.timed && r.cpu > 0 ? format("%.0f", static_cast<double>(r.trees) / r.cpu) : "-";
    std::snprintf(line, sizeof line, "%3d %12lld %7.2f %7.2f %7.2f %7.2f %7.2f %6lld %8lld %5lld %10s %12s %11.1f %s%s\n",
                  r.node, static_cast<long long>(r.freetrees), share(r.caterpillar, r.trees), share(r.dfs, r.trees),
                  share(r.reuseprop, r.trees), share(r.pairswap, r.trees), share(r.hard, r.trees),
                  static_cast<long long>(r.hard), static_cast<long long>(r.resolved), static_cast<long long>(r.open),
                  cpu.c_str(), rate.c_str(), perxtree(static_cast<double>(r.work), r.trees), r.source.c_str(),
                  r.complete ? "" : " (INCOMPLETE)");
    t += line;
  }
  return t;
}

std::string reportcsv(const std::vector<ReportRow>& rows) {
  std::string t =
      "nodes,complete,free_trees,trees,caterpillar,dfs,reuse_or_propagation,pair_swap,hard,"
      "caterpillar_share,dfs_share,reuse_or_propagation_share,pair_swap_share,hard_share,"
      "resolved,open,cpu_seconds,wall_seconds,trees_per_cpu_second,work,work_per_tree,census\n";
  char line[1024];
  for (const ReportRow& r : rows) {
    const std::string cpu = r.timed ? format("%.3f", r.cpu) : "";
    const std::string wall = r.timed ? format("%.3f", r.wall) : "";
    const std::string rate = r.timed && r.cpu > 0 ? format("%.1f", static_cast<double>(r.trees) / r.cpu) : "";
    std::string src = r.source;
    // A path with a comma or a quote is quoted as CSV wants it.
    if (src.find_first_of(",\"\n") != std::string::npos) {
      std::string q = "\"";
      for (const char c : src) q += c == '"' ? std::string("\"\"") : std::string(1, c);
      src = q + "\"";
    }
    std::snprintf(line, sizeof line,
                  "%d,%s,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%.6f,%.6f,%.6f,%.6f,%.6f,%lld,%lld,%s,%s,%s,%lld,%.3f,%s\n",
                  r.node, r.complete ? "true" : "false", static_cast<long long>(r.freetrees),
                  static_cast<long long>(r.trees), static_cast<long long>(r.caterpillar),
                  static_cast<long long>(r.dfs), static_cast<long long>(r.reuseprop),
                  static_cast<long long>(r.pairswap), static_cast<long long>(r.hard),
                  share(r.caterpillar, r.trees) / 100, share(r.dfs, r.trees) / 100, share(r.reuseprop, r.trees) / 100,
                  share(r.pairswap, r.trees) / 100, share(r.hard, r.trees) / 100, static_cast<long long>(r.resolved),
                  static_cast<long long>(r.open), cpu.c_str(), wall.c_str(), rate.c_str(),
                  static_cast<long long>(r.work), perxtree(static_cast<double>(r.work), r.trees), src.c_str());
    t += line;
  }
  return t;
}

namespace {

struct Series {
  const char* name;
  const char* colour;
  std::vector<std::pair<int, double>> points;
  // Dashed, so that a series lying on another (no pair swaps, no hard
  // trees) still shows.
  bool dashed = false;
};

// One panel: x the node count, y linear from 0 to `ymax` or logarithmic
// over whole decades.
struct Panel {
  double left, top, width, height;
  int xmin, xmax;
  bool logy;
  double ylo, yhi;  // linear: the range; log: decades

  double x(int n) const {
    return left + (xmax > xmin ? (n - xmin) * width / (xmax - xmin) : width / 2);
  }
  double y(double v) const {
    const double f = logy ? (std::log10(v) - ylo) / (yhi - ylo) : (v - ylo) / (yhi - ylo);
    return top + height * (1 - f);
  }
};

std::string num(double v) { return format("%.1f", v); }

std::string axes(const Panel& p, const std::string& title, const std::string& ylabel) {
  std::string s;
  s += "<rect x=\"" + num(p.left) + "\" y=\"" + num(p.top) + "\" width=\"" + num(p.width) + "\" height=\"" +
       num(p.height) + "\" fill=\"none\" stroke=\"#444\"/>\n";
  s += "<text x=\"" + num(p.left + p.width / 2) + "\" y=\"" + num(p.top - 12) +
       "\" text-anchor=\"middle\" font-size=\"14\">" + title + "</text>\n";
  s += "<text x=\"" + num(p.left - 48) + "\" y=\"" + num(p.top + p.height / 2) +
       "\" text-anchor=\"middle\" font-size=\"12\" transform=\"rotate(-90 " + num(p.left - 48) + " " +
       num(p.top + p.height / 2) + ")\">" + ylabel + "</text>\n";
  s += "<text x=\"" + num(p.left + p.width / 2) + "\" y=\"" + num(p.top + p.height + 34) +
       "\" text-anchor=\"middle\" font-size=\"12\">nodes</text>\n";
  for (int n = p.xmin; n <= p.xmax; ++n) {
    s += "<line x1=\"" + num(p.x(n)) + "\" y1=\"" + num(p.top + p.height) + "\" x2=\"" + num(p.x(n)) + "\" y2=\"" +
         num(p.top + p.height + 4) + "\" stroke=\"#444\"/>\n";
    s += "<text x=\"" + num(p.x(n)) + "\" y=\"" + num(p.top + p.height + 17) +
         "\" text-anchor=\"middle\" font-size=\"11\">" + std::to_string(n) + "</text>\n";
  }
  auto tick = [&](double v, const std::string& text) {
    s += "<line x1=\"" + num(p.left) + "\" y1=\"" + num(p.y(v)) + "\" x2=\"" + num(p.left + p.width) + "\" y2=\"" +
         num(p.y(v)) + "\" stroke=\"#ddd\"/>\n";
    s += "<text x=\"" + num(p.left - 6) + "\" y=\"" + num(p.y(v) + 4) + "\" text-anchor=\"end\" font-size=\"11\">" +
         text + "</text>\n";
  };
  if (p.logy) {
    for (int d = static_cast<int>(p.ylo); d <= static_cast<int>(p.yhi); ++d)
      tick(std::pow(10.0, d), d >= 0 && d <= 6 ? format("%.0f", std::pow(10.0, d)) : "1e" + std::to_string(d));
  } else {
    for (int v = 0; v <= 100; v += 20) tick(v, std::to_string(v));
  }
  return s;
}

std::string plot(const Panel& p, const std::vector<Series>& series, double legendx, double legendy) {
  std::string s;
  for (size_t i = 0; i < series.size(); ++i) {
    const Series& c = series[i];
    std::string pts;
    for (const auto& [n, v] : c.points) pts += (pts.empty() ? "" : " ") + num(p.x(n)) + "," + num(p.y(v));
    if (!pts.empty())
      s += "<polyline fill=\"none\" stroke=\"" + std::string(c.colour) + "\" stroke-width=\"2\"" +
           (c.dashed ? " stroke-dasharray=\"6 4\"" : "") + " points=\"" + pts + "\"/>\n";
    for (const auto& [n, v] : c.points)
      s += "<circle cx=\"" + num(p.x(n)) + "\" cy=\"" + num(p.y(v)) + "\" r=\"3\" fill=\"" + c.colour + "\"/>\n";
    const double ly = legendy + 16.0 * static_cast<double>(i);
    s += "<line x1=\"" + num(legendx) + "\" y1=\"" + num(ly) + "\" x2=\"" + num(legendx + 18) + "\" y2=\"" + num(ly) +
         "\" stroke=\"" + c.colour + "\" stroke-width=\"2\"" + (c.dashed ? " stroke-dasharray=\"6 4\"" : "") + "/>\n";
    s += "<text x=\"" + num(legendx + 24) + "\" y=\"" + num(ly + 4) + "\" font-size=\"11\">" + c.name + "</text>\n";
  }
  return s;
}

}  // namespace

std::string reportsvg(const std::vector<ReportRow>& rows) {
  const double w = 960, h = 500;
  int xmin = 39, xmax = 3;
  for (const ReportRow& r : rows) {
    xmin = std::min(xmin, r.node);
    xmax = std::max(xmax, r.node);
  }
  if (rows.empty()) xmin = xmax = 3;
  std::vector<Series> stages = {{"caterpillar", "#1b9e77", {}, false},
                                {"exhaustive DFS", "#d95f02", {}, false},
                                {"reuse or propagation", "#7570b3", {}, false},
                                {"pair swap", "#e7298a", {}, true},
                                {"hard", "#000000", {}, true}};
  std::vector<Series> cost = {{"CPU microseconds per tree", "#1f78b4", {}, false}, {"work per tree", "#e31a1c", {}, false}};
  double lo = 1e300, hi = 0;
  for (const ReportRow& r : rows) {
    if (r.trees <= 0) continue;
    const int64_t parts[] = {r.caterpillar, r.dfs, r.reuseprop, r.pairswap, r.hard};
    for (size_t i = 0; i < stages.size(); ++i) stages[i].points.push_back({r.node, share(parts[i], r.trees)});
    const double us = r.timed ? 1e6 * r.cpu / static_cast<double>(r.trees) : 0;
    const double work = static_cast<double>(r.work) / static_cast<double>(r.trees);
    for (const auto& [series, v] : {std::pair<Series*, double>{&cost[0], us}, {&cost[1], work}}) {
      if (!(v > 0)) continue;  // nothing to show on a log scale
      series->points.push_back({r.node, v});
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  if (hi <= 0) lo = hi = 1;
  const Panel shares{70, 40, 340, 300, xmin, xmax, false, 0, 100};
  const Panel costs{560, 40, 340, 300, xmin, xmax, true, std::floor(std::log10(lo)),
                    std::max(std::ceil(std::log10(hi)), std::floor(std::log10(lo)) + 1)};
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(w) + "\" height=\"" + num(h) +
                  "\" viewBox=\"0 0 " + num(w) + " " + num(h) + "\" font-family=\"sans-serif\">\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  s += axes(shares, "Share of trees settled at each stage", "% of the trees");
  s += plot(shares, stages, shares.left + 10, shares.top + shares.height + 58);
  s += axes(costs, "Cost per tree", "per tree (log scale)");
  s += plot(costs, cost, costs.left + 10, costs.top + costs.height + 58);
  return s + "</svg>\n";
}

}  // namespace census
