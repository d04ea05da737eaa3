#include "tools/census/merge.h"

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <set>

namespace census {

std::string checkagainstplan(const Unit& plan, const Record& end, int node) {
  std::string d;
  auto add = [&](const std::string& s) { d += (d.empty() ? "" : "; ") + s; };
  if (end.node != node) return "a result for " + std::to_string(end.node) + " nodes";
  if (end.count != plan.trees)
    add(std::to_string(end.count) + " trees where the unit covers " + std::to_string(plan.trees));
  if (end.headcount != 0) add(std::to_string(end.headcount) + " heads left");
  if (chars(end.layout, node) != chars(plan.last, node))
    add("last tree " + chars(end.layout, node) + " where the unit ends with " + chars(plan.last, node));
  return d;
}

Merged merge(int node, const std::vector<UnitOutcome>& units) {
  Merged m;
  m.node = node;
  m.expected = freetrees(node) - 1;
  m.units = static_cast<int64_t>(units.size());
  std::set<std::string, std::greater<std::string>> hard;
  for (const UnitOutcome& u : units) {
    m.heads += u.plan.heads;
    if (!u.fault.empty()) m.faults.push_back(u.plan.name + ": " + u.fault);
    if (!u.finished || !u.fault.empty()) continue;
    ++m.finished;
    m.caterpillars += u.plan.caterpillars;
    m.trees += u.end.count;
    m.dfs += u.end.dfscount;
    m.match += u.end.matchcount;
    m.hard += u.end.hardcount;
    m.work += u.work;
    hard.insert(u.hardtrees.begin(), u.hardtrees.end());
  }
  m.hardtrees.assign(hard.begin(), hard.end());
  if (m.finished == m.units && m.trees != m.expected)
    m.faults.push_back("the units cover " + std::to_string(m.trees) + " trees, not A000055(" + std::to_string(node) +
                       ") - 1 = " + std::to_string(m.expected));
  m.complete = m.finished == m.units && m.faults.empty();
  return m;
}

namespace {
std::string jsonstring(const std::string& s) {
  std::string o = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      o += '\\';
      o += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      o += buf;
    } else {
      o += c;
    }
  }
  return o + "\"";
}

std::string num(int64_t v) { return std::to_string(v); }
}  // namespace

std::string summarytext(const Merged& m, const Describe& d) {
  std::string s;
  char line[512];
  auto add = [&](const char* fmt, auto... args) {
    std::snprintf(line, sizeof line, fmt, args...);
    s += line;
  };
  add("Census of the free trees with %d nodes: %s\n", m.node, m.complete ? "complete" : "INCOMPLETE");
  add("  units        %lld of %lld finished (%lld heads; %s; %s)\n", static_cast<long long>(m.finished),
      static_cast<long long>(m.units), static_cast<long long>(m.heads), d.unitsize.c_str(), d.seeds.c_str());
  add("  trees        %lld handed to the cascade; A000055(%d) - 1 = %lld%s\n", static_cast<long long>(m.trees), m.node,
      static_cast<long long>(m.expected),
      m.finished < m.units ? " (not all units merged)" : m.trees == m.expected ? " (agrees)" : " (DISAGREES)");
  if (m.finished == m.units) {
    const int64_t rest = m.trees - m.dfs - m.match - m.hard;
    add("  by stage     exhaustive DFS %lld, reuse or propagation %lld, hard %lld;\n", static_cast<long long>(m.dfs),
        static_cast<long long>(m.match), static_cast<long long>(m.hard));
    add("               the other %lld: caterpillars %lld (by enumeration), pair swap %lld\n",
        static_cast<long long>(rest), static_cast<long long>(m.caterpillars),
        static_cast<long long>(rest - m.caterpillars));
  }
  add("  hard trees   %lld counted, %zu distinct listed\n", static_cast<long long>(m.hard), m.hardtrees.size());
  const size_t shown = m.hardtrees.size() < 8 ? m.hardtrees.size() : 8;
  for (size_t i = 0; i < shown; ++i) add("               %s\n", m.hardtrees[i].c_str());
  if (shown < m.hardtrees.size()) add("               ... %zu more in census.json\n", m.hardtrees.size() - shown);
  add("  work         %lld\n", static_cast<long long>(m.work));
  add("  time         %.1f s in this run\n", d.seconds);
  const size_t faults = m.faults.size() < 8 ? m.faults.size() : 8;
  for (size_t i = 0; i < faults; ++i) add("  FAULT        %s\n", m.faults[i].c_str());
  if (faults < m.faults.size()) add("  ... %zu more faults in census.json\n", m.faults.size() - faults);
  return s;
}

std::string censusjson(const Merged& m, const Describe& d, const std::vector<UnitOutcome>& units) {
  std::string j = "{\n";
  auto field = [&](const char* name, const std::string& value, bool comma = true) {
    j += std::string("  ") + jsonstring(name) + ": " + value + (comma ? ",\n" : "\n");
  };
  field("nodes", num(m.node));
  field("complete", m.complete ? "true" : "false");
  field("free_trees", num(freetrees(m.node)));
  field("expected_trees", num(m.expected));
  field("trees", num(m.trees));
  field("units", num(m.units));
  field("units_finished", num(m.finished));
  field("heads", num(m.heads));
  field("unit_size", jsonstring(d.unitsize));
  field("seeds", jsonstring(d.seeds));
  field("stages", "{\"caterpillar\": " + num(m.caterpillars) + ", \"dfs\": " + num(m.dfs) +
                      ", \"reuse_or_propagation\": " + num(m.match) +
                      ", \"pair_swap\": " + num(m.trees - m.dfs - m.match - m.hard - m.caterpillars) +
                      ", \"hard\": " + num(m.hard) + "}");
  field("work", num(m.work));
  field("seconds", [&] {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", d.seconds);
    return std::string(b);
  }());
  std::string list = "[";
  for (size_t i = 0; i < m.hardtrees.size(); ++i) list += (i ? ", " : "") + jsonstring(m.hardtrees[i]);
  field("hard_trees", list + "]");
  list = "[";
  for (size_t i = 0; i < m.faults.size(); ++i) list += (i ? ", " : "") + jsonstring(m.faults[i]);
  field("faults", list + "]");
  j += "  \"unit_results\": [\n";
  for (size_t i = 0; i < units.size(); ++i) {
    const UnitOutcome& u = units[i];
    j += "    {\"name\": " + jsonstring(u.plan.name) + ", \"start\": " + jsonstring(chars(u.plan.start, m.node)) +
         ", \"heads\": " + num(u.plan.heads) + ", \"seed\": " + num(u.plan.seed) +
         ", \"planned_trees\": " + num(u.plan.trees) +
         ", \"finished\": " + (u.finished && u.fault.empty() ? "true" : "false");
    if (u.finished) {
      j += ", \"parts\": " + num(u.parts) + ", \"trees\": " + num(u.end.count) +
           ", \"last\": " + jsonstring(chars(u.end.layout, m.node)) + ", \"dfs\": " + num(u.end.dfscount) +
           ", \"reuse_or_propagation\": " + num(u.end.matchcount) + ", \"hard\": " + num(u.end.hardcount) +
           ", \"rnum\": " + num(u.end.rnum) + ", \"work\": " + num(u.work) + ", \"hard_trees\": [";
      for (size_t k = 0; k < u.hardtrees.size(); ++k) j += (k ? ", " : "") + jsonstring(u.hardtrees[k]);
      j += "]";
    }
    if (!u.fault.empty()) j += ", \"fault\": " + jsonstring(u.fault);
    j += std::string("}") + (i + 1 < units.size() ? ",\n" : "\n");
  }
  j += "  ]\n}\n";
  return j;
}

}  // namespace census
