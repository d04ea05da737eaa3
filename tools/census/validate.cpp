#include "tools/census/validate.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "tools/census/gridcensus.h"

namespace census {

namespace {
// The cascade labels every caterpillar through its root by construction,
// so such a tree is never hard.
bool caterpillar(const int8_t* seq, int node) {
  auto s = std::make_unique<State>();
  s->node = node;
  s->nodem1 = node - 1;
  std::memcpy(s->layout, seq, static_cast<size_t>(node));
  s->layout[node] = 0;
  s->buildadj();
  return s->iscaterpillar() != 0;
}

void counters(const ResultFile& r, const UnitRef& ref, std::vector<std::string>& why) {
  const Record& x = r.res.rec;
  const bool cont = r.res.form == Form::continuation;
  // Each tree is settled by at most one stage, and only three of them count.
  if (x.dfscount + x.matchcount + x.hardcount > x.count)
    why.push_back("dfs successes + reuse or propagation + hard = " +
                  std::to_string(x.dfscount + x.matchcount + x.hardcount) + " exceed the " +
                  std::to_string(x.count) + " trees");
  if (x.workpoint < 0) why.push_back("negative work");
  if (cont && !(static_cast<double>(x.workpoint) > limits::worklimit))
    why.push_back("a continuation with work " + std::to_string(x.workpoint) + ", not above the work limit");
  if (cont && x.headcount < 1) why.push_back("a continuation with no head left, though it still counts its own");
  // A hard tree found again after a resume may be listed twice, so the lines
  // are counted as distinct trees.  Part k > 0 lists only its own.
  const std::set<std::string> distinct(r.hardtrees.begin(), r.hardtrees.end());
  const auto lines = static_cast<int64_t>(distinct.size());
  if (lines > x.hardcount)
    why.push_back(std::to_string(lines) + " distinct hard trees listed for " + std::to_string(x.hardcount) +
                  " counted");
  else if (ref.unit && ref.part == 0 && lines != x.hardcount)
    why.push_back(std::to_string(lines) + " distinct hard trees listed for " + std::to_string(x.hardcount) +
                  " counted in the unit's first run");
  if (!ref.begin) return;
  // A later part counts on from the state it was given and lists only the
  // hard trees it found itself.
  const Record& b = *ref.begin;
  if (x.count <= b.count || x.dfscount < b.dfscount || x.matchcount < b.matchcount || x.hardcount < b.hardcount)
    why.push_back("counters that do not go on from the part's start (trees " + std::to_string(b.count) + ", dfs " +
                  std::to_string(b.dfscount) + ", reuse or propagation " + std::to_string(b.matchcount) +
                  ", hard " + std::to_string(b.hardcount) + ")");
  else if (lines != x.hardcount - b.hardcount)
    why.push_back(std::to_string(lines) + " distinct hard trees listed for " + std::to_string(x.hardcount - b.hardcount) +
                  " found in this part");
  if (x.headcount > b.headcount)
    why.push_back(std::to_string(x.headcount) + " heads left of a part given " + std::to_string(b.headcount));
}

void hardtrees(const ResultFile& r, std::vector<std::string>& why) {
  const int node = r.res.rec.node;
  for (const std::string& t : r.hardtrees) {
    int8_t seq[cap] = {};
    const char* fault = static_cast<int>(t.size()) == node && fromchars(t.c_str(), node, seq, 0, maxnode) ? checkstarttree(seq, node) : "not a sequence of depths";
    if (!fault && caterpillar(seq, node)) fault = "a caterpillar, which is always labelled";
    if (fault) {
      why.push_back("hard tree " + t + ": " + fault);
      return;
    }
  }
}

void unit(const ResultFile& r, const UnitRef& ref, std::vector<std::string>& why) {
  const Unit& u = *ref.unit;
  const Record& x = r.res.rec;
  if (x.node != ref.node) {
    why.push_back("a result for " + std::to_string(x.node) + " nodes in a census of " + std::to_string(ref.node));
    return;
  }
  const std::string last = chars(u.last, ref.node);
  if (r.res.form == Form::final) {
    if (x.count != u.trees)
      why.push_back(std::to_string(x.count) + " trees where the unit covers " + std::to_string(u.trees));
    if (x.headcount != 0) why.push_back(std::to_string(x.headcount) + " heads left at the end of the unit");
    if (chars(x.layout, x.node) != last)
      why.push_back("last tree " + chars(x.layout, x.node) + " where the unit ends with " + last);
  } else {
    if (x.count > u.trees)
      why.push_back(std::to_string(x.count) + " trees so far where the unit covers " + std::to_string(u.trees));
    if (x.headcount > u.heads)
      why.push_back(std::to_string(x.headcount) + " heads left of a unit of " + std::to_string(u.heads));
  }
  if (ref.part == 0 && chars(u.start, ref.node) == chars(x.layout, x.node))
    why.push_back("the last tree is the unit's start, which the unit never hands over");
}
}  // namespace

UnitRef ResultUnit::ref() const {
  UnitRef r;
  r.unit = found.found;
  r.node = found.manifest.node;
  r.part = found.part;
  r.begin = found.part > 0 ? &begin : nullptr;
  return r;
}

std::string findunit(const std::vector<std::string>& dirs, const std::string& wuname, const std::string& path,
                     ResultUnit& u) {
  u.wuname = wuname;
  const std::string fault =
      wuname.empty() ? lookupfile(dirs, path, u.found, u.wuname) : lookup(dirs, wuname, u.found);
  if (!fault.empty()) return fault;
  if (!u.found.found)
    return notfound(dirs, wuname.empty() ? "result file " + path : "work unit " + wuname);
  if (u.found.part == 0) return "";
  // The part's own work unit, as the assimilator made it.
  const std::string data = partpath(u.found.dir, u.wuname);
  FILE* f = std::fopen(data.c_str(), "r");
  if (!f)
    return data + ": " + std::strerror(errno) + ": the work unit of " + u.wuname +
           " is missing (the assimilator writes it when it registers the part)";
  Form form = Form::plain;
  const char* bad = readworkunit(f, u.begin, form);
  std::fclose(f);
  if (bad || form != Form::continuation) return data + ": " + (bad ? bad : "not a continuation");
  return "";
}

std::vector<std::string> implausible(const ResultFile& r, const UnitRef& ref) {
  std::vector<std::string> why;
  counters(r, ref, why);
  hardtrees(r, why);
  if (ref.unit) unit(r, ref, why);
  return why;
}

}  // namespace census
