#include "tools/census/validate.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "label/state.h"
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

// The state a unit's run starts from, as the application loads its work
// unit: the plain form's fields, or part k's continuation, whose head is
// counted as done when the record ends it.
Record startof(const UnitRef& ref) {
  Record s;
  if (ref.begin) {
    s = *ref.begin;
    if (lastinhead(s.layout, s.node)) --s.headcount;
  } else {
    s.node = ref.node;
    s.headcount = ref.unit->heads;
    s.rnum = ref.unit->seed;
    std::memcpy(s.layout, ref.unit->start, static_cast<size_t>(ref.node));
    s.hasend = ref.unit->hasend;
    std::memcpy(s.endlayout, ref.unit->end, static_cast<size_t>(ref.node));
  }
  s.workpoint = 0;
  return s;
}

void counters(const ResultFile& r, const Record& from, std::vector<std::string>& why) {
  const Record& x = r.res.rec;
  const bool cont = r.res.form == Form::continuation;
  // Each tree is settled by at most one stage, and only three of them count.
  if (settledbeyond(x, from))
    why.push_back("counters that do not go on from the start (trees " + std::to_string(from.count) + ", dfs " +
                  std::to_string(from.dfscount) + ", reuse or propagation " + std::to_string(from.matchcount) +
                  ", hard " + std::to_string(from.hardcount) + ") or settle more trees than the " +
                  std::to_string(x.count) + " handed over");
  if (x.workpoint < 0) why.push_back("negative work");
  if (cont && !(static_cast<double>(x.workpoint) > limits::worklimit))
    why.push_back("a continuation with work " + std::to_string(x.workpoint) + ", not above the work limit");
  if (cont && x.headcount < 1) why.push_back("a continuation with no head left, though it still counts its own");
}

// The hard trees of a run are its own (a later part lists only those it
// found), each listed once or again after a resume: as many distinct trees
// as it counted, each a tree the cascade can leave (canonical, rooted at its
// centre, no caterpillar) handed over by this run, after its start and at
// or before its last tree (the enumeration runs in decreasing order).
void hardtrees(const ResultFile& r, const Record* from, std::vector<std::string>& why) {
  const Record& x = r.res.rec;
  const int node = x.node;
  const std::set<std::string> distinct(r.hardtrees.begin(), r.hardtrees.end());
  const int64_t own = static_cast<int64_t>(x.hardcount) - (from ? from->hardcount : 0);
  const auto lines = static_cast<int64_t>(distinct.size());
  if (lines > own || (from && lines != own)) {
    why.push_back(std::to_string(lines) + " distinct hard trees listed for " + std::to_string(own) +
                  " counted in this run");
    return;
  }
  const std::string last = chars(x.layout, node), start = from ? chars(from->layout, node) : "";
  for (const std::string& t : distinct) {
    int8_t seq[cap] = {};
    const char* fault = static_cast<int>(t.size()) == node && fromchars(t.c_str(), node, seq, 0, maxnode)
                            ? checkstarttree(seq, node)
                            : "not a sequence of depths";
    if (!fault && caterpillar(seq, node)) fault = "a caterpillar, which is always labelled";
    if (!fault && from && !(t < start && t >= last)) fault = "not a tree this run hands over";
    if (fault) {
      why.push_back("hard tree " + t + ": " + fault);
      return;
    }
  }
}

// Against the unit: the node count, the trees it covers, and then the walk
// the application makes at a restart to see whether a result is this
// unit's, from the unit's (or the part's) start over the trees counted to
// the last tree, with the heads finished on the way.  The bounds come
// first, so that no forged count makes the walk long.
void unit(const ResultFile& r, const UnitRef& ref, const Record& from, std::vector<std::string>& why) {
  const Unit& u = *ref.unit;
  const Record& x = r.res.rec;
  const std::string last = chars(u.last, ref.node);
  const size_t before = why.size();
  // A part carries the unit's end on; the assimilator wrote it so.
  if (ref.begin && (ref.begin->hasend != u.hasend ||
                    (u.hasend && std::memcmp(ref.begin->endlayout, u.end, static_cast<size_t>(ref.node)) != 0)))
    why.push_back("the work unit of part " + std::to_string(ref.part) + " has another end than the unit");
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
  if (why.size() != before || x.count < from.count) return;
  if (const char* fault = checkresultof(r.res, from)) why.push_back(std::string("not this unit's run: ") + fault);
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

std::string ResultUnit::fan() const { return found.found ? unitfan(found.manifest, *found.found) : ""; }

std::string findunit(const std::vector<std::string>& dirs, const std::string& wuname, const std::string& path,
                     ResultUnit& u) {
  const std::string fault =
      wuname.empty() ? lookupfile(dirs, path, u.found, u.wuname) : lookupwu(dirs, wuname, u.found, u.wuname);
  if (!fault.empty()) return fault;
  if (!u.found.found)
    return notfound(dirs, wuname.empty() ? "result file " + path : "work unit " + wuname);
  if (u.found.part == 0) return "";
  // The part's own work unit, as the assimilator made it.
  const std::string data = partpath(u.found.dir, u.wuname, u.fan());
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
  if (ref.unit && r.res.rec.node != ref.node) {
    why.push_back("a result for " + std::to_string(r.res.rec.node) + " nodes in a census of " +
                  std::to_string(ref.node));
    return why;
  }
  const Record from = ref.unit ? startof(ref) : Record{};
  counters(r, ref.unit ? from : Record{}, why);
  hardtrees(r, ref.unit ? &from : nullptr, why);
  if (ref.unit) unit(r, ref, from, why);
  return why;
}

}  // namespace census
