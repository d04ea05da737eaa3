/*
 * Adds up the results of a census's units, settles the trees the cascade left over and writes the
 * census directory's files. Control runs through writecensus: units come one at a time from a
 * source, go into MergeStream and, as JSON elements, into a spool; then finish closes the sums,
 * settle resolves the hard trees, and the time log is extended and read back. resolved.txt is
 * written first, census.json next and summary.txt last, because settle reads the old resolved.txt
 * and the summary cites the digest of census.json. Merged and Settled carry the figures from there
 * into the text and JSON writers, which share statement for their conclusion. Failures travel as
 * strings, empty meaning success.
 */
#include "tools/census/merge.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "label/state.h"
#include "tools/census/sourcecommit.h"
#include "tools/census/stages.h"
#include "tools/census/checking.h"
#include "tools/census/citation.h"
#include "tools/census/jsontext.h"
#include "tools/census/version.h"
#include "tree/centredpath.h"

namespace census {

// Collects the disagreements in one string, joined by "; ". With 100 planned trees, a record of 98
// trees and 1 head left gives "98 trees where the unit covers 100; 1 heads left".
std::string checkagainstplan(const Unit& plan, const Record& end, int node) {
  std::string d;
  auto add = [&](const std::string& s) { d += (d.empty() ? "" : "; ") + s; };
  // Returns at once, since the counts and layouts below mean nothing when the record is for
  // another tree size.
  if (end.node != node) return "a result for " + std::to_string(end.node) + " nodes";
  if (end.count != plan.trees)
    add(std::to_string(end.count) + " trees where the unit covers " + std::to_string(plan.trees));
  if (end.headcount != 0) add(std::to_string(end.headcount) + " heads left");
  if (chars(end.layout, node) != chars(plan.last, node))
    add("last tree " + chars(end.layout, node) + " where the unit ends with " + chars(plan.last, node));
  return d;
}

namespace {
// Each hard tree costs a complete search; a result that lists many is
// forged or broken.
std::string hardfault(const UnitOutcome& u, int64_t maxhard) {
  // The counter and the list are separate figures in a result and may differ, so both are held to
  // the bound and the larger is reported. With a bound of 100, a count of 3 and 120 listed trees,
  // the fault speaks of 120.
  const int64_t listed = static_cast<int64_t>(u.hardtrees.size());
  if (u.end.hardcount <= maxhard && listed <= maxhard) return "";
  return std::to_string(std::max<int64_t>(u.end.hardcount, listed)) + " hard trees, more than the " +
         std::to_string(maxhard) + " a unit may have";
}
}  // namespace

MergeStream::MergeStream(int node, int64_t maxhard) : maxhard_(maxhard) {
  m_.node = node;
  // One less than the number of free trees, because the centred path is handed over by no unit.
  // For 7 nodes there are 11 free trees, so the units must add up to 10.
  m_.expected = freetrees(node) - 1;
}

// Takes a unit in two steps: units and heads grow whatever its state, while the other sums grow
// only once the unit has passed every test. Refused units thus leave finished below units, which
// keeps the census from being complete.
void MergeStream::add(const UnitOutcome& u) {
  Merged& m = m_;
  ++m.units;
  // A head cut between units is one head of the census.
  m.heads += u.plan.heads - (sharesfirsthead(u.plan, m.node) ? 1 : 0);
  // A unit's own fault takes precedence, and the bound on hard trees is tested only on a finished
  // unit without one. An unfinished unit with no fault adds nothing to the fault list; it is
  // merely missing from the finished count.
  const std::string fault = u.fault.empty() && u.finished ? hardfault(u, maxhard_) : u.fault;
  if (!fault.empty()) m.faults.push_back(u.plan.name + ": " + fault);
  if (!u.finished || !fault.empty()) return;
  // A unit whose counted stages settle more trees than it has is no
  // honest run; refused here, the sums below stay within the census's
  // trees, and the work's sum is checked as it grows.
  if (settledbeyond(u.end, Record{}) || u.work < 0 || __builtin_add_overflow(m.work, u.work, &m.work)) {
    // The condition above also performs the addition to m.work, so it has to stay the last
    // operand: a unit refused by the first two tests then leaves the sum of the work untouched.
    // For the same reason work is missing from the sums below.
    m.faults.push_back(u.plan.name + ": counters that settle more trees than the unit hands over, or work beyond a 64-bit count");
    return;
  }
  ++m.finished;
  m.caterpillars += u.plan.caterpillars;
  m.trees += u.end.count;
  m.dfs += u.end.dfscount;
  m.match += u.end.matchcount;
  m.hard += u.end.hardcount;
  // The set drops a tree listed twice, while m.hard above adds up the counters, so the two can
  // differ. Its descending string order becomes the order of m.hardtrees, whatever order the units
  // arrive in.
  hard_.insert(u.hardtrees.begin(), u.hardtrees.end());
}

// Closes the stream. The sums are moved out of m_, so this is called once, after the last add.
Merged MergeStream::finish(int64_t caterpillars) {
  Merged m = std::move(m_);
  m.hardtrees.assign(hard_.begin(), hard_.end());
  // The census-wide count replaces the units' sum only when every unit is in; beside partial
  // totals it would make the remainder that pairswap computes wrong. The default of -1 keeps the
  // sum.
  if (caterpillars >= 0 && m.finished == m.units) m.caterpillars = caterpillars;
  // The total is compared only when all units finished, as a partial sum is expected to fall
  // short. For 7 nodes, units of 6 and 3 trees give 9 instead of 10, and the fault added here
  // makes complete false below.
  if (m.finished == m.units && m.trees != m.expected)
    m.faults.push_back("the units cover " + std::to_string(m.trees) + " trees, not A000055(" + std::to_string(m.node) +
                       ") - 1 = " + std::to_string(m.expected));
  m.complete = m.finished == m.units && m.faults.empty();
  return m;
}

// Holds no logic of its own, so a census merged from a vector and one merged unit by unit follow
// the same rules. The units' own caterpillar counts stand.
Merged merge(int node, const std::vector<UnitOutcome>& units, int64_t maxhard) {
  MergeStream s(node, maxhard);
  for (const UnitOutcome& u : units) s.add(u);
  return s.finish();
}

namespace {

// The centred path is a caterpillar through its root, labelled by the
// cascade's first stage; the checker confirms it like any other labelling.
Resolution labelpath(int node) {
  Resolution r;
  auto s = std::make_unique<State>();
  s->node = node;
  s->nodem1 = node - 1;
  centredpath(s->layout, node);
  // The tree's text is taken before any labelling is tried, so the result names its tree on both
  // ways out.
  r.tree = chars(s->layout, node);
  s->buildadj();
  if (s->iscaterpillar()) {
    s->labelcaterpillar();
    if (s->checklabel()) {
      r.verdict = Verdict::labelled;
      r.labelling = chars(s->label, node);
      return r;
    }
  }
  // Reached when the layout is not recognised as a caterpillar or the checker refuses the
  // labelling. The path is then resolved like a hard tree, but its conflicts are not added to the
  // census's sum in settle.
  return resolvetree(r.tree);
}

}  // namespace

// Goes through the distinct hard trees in order, reusing an earlier labelling where there is one
// and searching otherwise. The order matters: the census-wide budget is spent from the front, so
// it is the later trees that stay open when it runs out.
Settled settle(const Merged& m, const std::vector<std::string>& earlier, const SolverLimits& limits) {
  Settled s;
  std::map<std::string, std::string> known;
  for (const std::string& line : earlier) {
    Resolution r;
    // Only labelled lines that read back without a complaint are kept. Trees that were open or
    // without a labelling last time are searched again, so a run with larger limits can settle
    // them.
    if (readresolutionline(line, r).empty() && r.verdict == Verdict::labelled) known[r.tree] = r.labelling;
  }
  for (const std::string& t : m.hardtrees) {
    Resolution r;
    if (const auto k = known.find(t); k != known.end()) {
      r.tree = t;
      r.verdict = Verdict::labelled;
      r.labelling = k->second;
    } else {
      // What remains of the census-wide budget, not below 0. With 50000000 allowed and 49999000
      // spent, 1000 conflicts are left, and the next search gets the smaller of that and the
      // per-tree limit.
      const int64_t left = std::max<int64_t>(limits.percensus - s.conflicts, 0);
      const Certificate cert = certificatefor(limits.proofs, t);
      // A null certificate pointer stands for an empty proofs directory, where no certificate is
      // wanted.
      r = resolvetree(t, std::min(limits.pertree, left), limits.proofs.empty() ? nullptr : &cert);
      s.conflicts += r.conflicts;
      // A "none" whose certificate is lost cannot be checked: not settled.
      if (!r.fault.empty()) r.verdict = Verdict::open;
    }
    // Counted after the verdict may have been turned to open above, so a tree whose certificate
    // was lost is not counted under none.
    if (r.verdict == Verdict::labelled) ++s.labelled;
    if (r.verdict == Verdict::none) ++s.none;
    s.hard.push_back(r);
  }
  // A hard tree counted but not listed (a result that lost its tree lines)
  // cannot be resolved and stays open.
  const int64_t counted = std::max<int64_t>(m.hard, static_cast<int64_t>(m.hardtrees.size()));
  // Computed as a remainder, so that unlisted trees are included. With 5 counted, 4 listed, 3
  // labelled and 1 without a labelling, open is 1 although no listed tree is open.
  s.open = counted - s.labelled - s.none;
  if (m.node >= 3) s.path = labelpath(m.node);
  return s;
}

// The cases run from the strongest objection down: an incomplete census or a disputed unit forbids
// a statement, then trees without a labelling are reported, then open ones. The sentence about
// every tree is reached only when all of these are ruled out.
std::string statement(const Merged& m, const Settled& s) {
  const std::string n = std::to_string(m.node);
  if (!m.complete) return "no statement on the trees with " + n + " nodes: the census is incomplete";
  if (!m.disputed.empty())
    return "no statement on the trees with " + n + " nodes: the server's re-run of " + m.disputed[0] +
           (m.disputed.size() > 1 ? " (and " + std::to_string(m.disputed.size() - 1) + " more)" : std::string()) +
           " disagrees with its result";
  // The centred path is in neither m.trees nor s.open, so it is added to one side here, as settled
  // or as open. For 7 nodes with 10 trees handed over, no hard ones and the path labelled, the
  // cascade is credited with 11.
  const bool pathok = s.path.verdict == Verdict::labelled;
  const int64_t counted = std::max<int64_t>(m.hard, static_cast<int64_t>(m.hardtrees.size()));
  const int64_t cascade = m.trees - counted + (pathok ? 1 : 0);
  const int64_t open = s.open + (pathok ? 0 : 1);
  if (s.none > 0)
    return std::to_string(s.none) + " of the trees with " + n +
           " nodes have no harmonious labelling (see resolved.txt, and <tree>.cnf and <tree>.drat for each); " +
           std::to_string(cascade) + " by the cascade, " + std::to_string(s.labelled) + " resolved, " +
           std::to_string(open) + " open";
  if (open > 0) {
    std::string t = "not every tree with " + n + " nodes is settled: " + std::to_string(cascade) + " by the cascade, " +
                    std::to_string(s.labelled) + " resolved, " + std::to_string(open) + " open:";
    for (const Resolution& r : s.hard)
      if (r.verdict == Verdict::open) t += "\n  " + r.tree;
    if (!pathok) t += "\n  " + s.path.tree;
    // s.open includes trees known only by a counter. Subtracting the open trees that were listed
    // leaves those with no text to print: 2 open with 1 listed gives 1 unlisted.
    const int64_t unlisted = s.open - static_cast<int64_t>(std::count_if(s.hard.begin(), s.hard.end(), [](const Resolution& r) {
                               return r.verdict == Verdict::open;
                             }));
    if (unlisted > 0) t += "\n  and " + std::to_string(unlisted) + " hard trees counted but not listed in any result";
    return t;
  }
  return "every tree with " + n + " nodes has a harmonious labelling: " + std::to_string(cascade) +
         " by the cascade, " + std::to_string(s.labelled) + " resolved, 0 open";
}

namespace {
// Begins with a slash because it is appended directly to the directory's name.
const char* runsfile = "/runs.txt";
}

std::string logrun(const std::string& dir, const std::string& program, double wall, double cpu) {
  const std::string path = dir + runsfile;
  // Append mode keeps the lines of earlier runs, from which readruns sums the census's time.
  FILE* f = std::fopen(path.c_str(), "a");
  if (!f) return path + ": " + std::strerror(errno);
  // The version, results version and commit of each run: a census resumed
  // with another build can be told from one made by a single build.
  std::fprintf(f, "%.3f %.3f %s %s r%d %s%s\n", wall, cpu, program.c_str(), appversion, resultsversion, sourcecommit,
               sourcemodified ? "+" : "");
  // fflush hands the buffered line to the system and fsync then asks for it to reach the disk. In
  // the other order fsync could miss text still held in the stdio buffer.
  const bool ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  // fclose stands first in the condition so that the file is closed even when the flush failed.
  if (std::fclose(f) != 0 || !ok) return path + ": " + std::strerror(errno);
  return "";
}

// A missing log gives zero runs and zero times, since the loop reads no line.
Times readruns(const std::string& dir) {
  Times t;
  std::ifstream in(dir + runsfile);
  for (std::string line; std::getline(in, line);) {
    // Only the two leading numbers are read, so the text after them can change without harm to
    // older logs. The tests are written as !(w >= 0) because a NaN fails every comparison and is
    // thus dropped along with negative times.
    double w = 0, c = 0;
    // A line cut short by a crash reads as less time, never as a fault.
    // So does a time no clock gives (inf, 1e400), which JSON cannot hold.
    if (std::sscanf(line.c_str(), "%lf %lf", &w, &c) != 2 || !(w >= 0) || !(c >= 0) || !std::isfinite(w) ||
        !std::isfinite(c))
      continue;
    ++t.runs;
    t.wall += w;
    t.cpu += c;
  }
  return t;
}

namespace {
// Adds user and system time of this process and of the children it has waited for; a child still
// running is not included. 2 s and 500000 microseconds make 2.5.
double rawcpu() {
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  auto secs = [](const timeval& v) { return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) / 1e6; };
  return secs(self.ru_utime) + secs(self.ru_stime) + secs(children.ru_utime) + secs(children.ru_stime);
}
// A program started by exec from a shell inherits the times of that shell
// and of its reaped children (a build run just before, say); they are no
// part of the census.
const double inherited = rawcpu();
}  // namespace

// `inherited` is set during static initialisation. A call from another file's static initialiser
// could come before that and would subtract 0.
double cpuseconds() { return rawcpu() - inherited; }

namespace {
std::string describeplan(const PlanOptions& p) { return sizetext(p) + "; " + seedtext(p); }

// The swap stage is found as the remainder, as no counter for it is summed. With 1000 trees, 600
// dfs, 150 match, 2 hard and 48 caterpillars, 200 are left. A different caterpillar count
// therefore moves the same number of trees into or out of swap.
int64_t pairswap(const Merged& m) { return m.trees - m.dfs - m.match - m.hard - m.caterpillars; }

namespace {
// The trees of each stage group (label/stages.h), in its order.
std::array<int64_t, stagegroupcount> groupcounts(const Merged& m) {
  // Indexed by the enum's value, so that the array lines up with stagegroups where both are walked
  // by one index. A group without an assignment here would show 0.
  std::array<int64_t, stagegroupcount> c{};
  c[static_cast<size_t>(StageGroup::caterpillar)] = m.caterpillars;
  c[static_cast<size_t>(StageGroup::dfs)] = m.dfs;
  c[static_cast<size_t>(StageGroup::match)] = m.match;
  c[static_cast<size_t>(StageGroup::swap)] = pairswap(m);
  c[static_cast<size_t>(StageGroup::hard)] = m.hard;
  return c;
}
}  // namespace
}  // namespace

// For the path with 3 nodes, q is 2: labels 0, 0, 1 along it give the edge labels 0 and 1, and the
// vertices cover both residues with 0 carried twice, so the labelling is harmonious.
const char* const definitiontext =
    "a labelling of a tree with n nodes and q = n - 1 edges is harmonious when (1) the edge labels, each the sum of "
    "the labels of its two ends modulo q, are all different (so they are 0 to q - 1), and (2) the vertex labels taken "
    "modulo q cover every residue 0 to q - 1 (so exactly one residue is carried by two vertices)";

// Goes word for word into summary.txt and census.json, so a change to what the cascade, settle or
// labelpath checks has to be matched here.
const char* const checkedtext =
    "every labelling the cascade reports passes the application's checker (both conditions) before its tree "
    "counts; the caterpillars are labelled by a direct construction (every caterpillar is harmonious) and not "
    "checked again in the census (the tests check the construction on every caterpillar to 16 nodes); each hard "
    "tree's labelling from treesolve, and the centred path's, passes the checker before it is written";

std::string wrapped(const char* key, const std::string& text) {
  std::string out, line;
  char head[32];
  // Two spaces and the key padded to 13 make a margin of 15 columns. The indent below is measured
  // from the result, so a longer key shifts the following lines along with it.
  std::snprintf(head, sizeof head, "  %-13s", key);
  const std::string indent(std::string(head).size(), ' ');
  std::string word;
  // The key is printed on the first line only, which is recognised by the output still being
  // empty.
  auto flush = [&]() {
    out += (out.empty() ? head : indent) + line + "\n";
    line.clear();
  };
  // Runs one step past the end so that the end of the text closes the last word just as a space
  // does.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ' ') {
      word += text[i];
      continue;
    }
    if (word.empty()) continue;
    // The 1 is the space before the word. With a margin of 15 and 80 characters on the line, a
    // word of 4 just fits in 100 columns and one of 5 starts a new line. A word too long for any
    // line is left whole and overhangs.
    if (!line.empty() && indent.size() + line.size() + 1 + word.size() > 100) flush();
    line += (line.empty() ? "" : " ") + word;
    word.clear();
  }
  if (!line.empty()) flush();
  return out;
}

namespace {

// Chooses between three wordings: a local census gives the logged wall and CPU time, while a grid
// census gives the server's time, or how many results lack one, and mentions the logged time only
// as that of merging.
std::string timetext(const Times& t) {
  char b[512];
  const char* s = t.runs == 1 ? "" : "s";
  if (!t.grid) {
    std::snprintf(b, sizeof b, "%.1f s wall, %.1f s CPU over %lld run%s of the census (this machine)", t.wall, t.cpu,
                  static_cast<long long>(t.runs), s);
  } else if (t.gridknown) {
    std::snprintf(b, sizeof b,
                  "%.1f s: the run time the server reported for the %lld canonical results (the hosts' elapsed "
                  "time, which depends on each host); merging took %.1f s over %lld run%s",
                  t.gridseconds, static_cast<long long>(t.gridresults), t.wall, static_cast<long long>(t.runs), s);
  } else {
    std::snprintf(b, sizeof b,
                  "not known: the server reported a run time for %lld of the %lld canonical results; merging "
                  "took %.1f s over %lld run%s",
                  static_cast<long long>(t.gridtimed), static_cast<long long>(t.gridresults), t.wall,
                  static_cast<long long>(t.runs), s);
  }
  return b;
}

}  // namespace

std::string summarytext(const Merged& m, const PlanOptions& plan, const Settled& st, const Times& t,
                        const Provenance& p, const Checks& checks, const std::string& cite) {
  std::string s;
  char line[512];
  // Every call formats through the same 512-byte buffer, and snprintf cuts what does not fit, the
  // newline included. Long paragraphs therefore go through wrapped and are appended directly.
  auto add = [&](const char* fmt, auto... args) {
    std::snprintf(line, sizeof line, fmt, args...);
    s += line;
  };
  // int64_t may be long or long long depending on the platform, and %lld takes only the latter.
  auto ll = [](int64_t v) { return static_cast<long long>(v); };
  add("Census of the free trees with %d nodes: %s\n", m.node, m.complete ? "complete" : "INCOMPLETE");
  s += wrapped("definition", definitiontext);
  add("  units        %lld of %lld finished (%lld heads; %s)\n", ll(m.finished), ll(m.units), ll(m.heads),
      describeplan(plan).c_str());
  add("  trees        %lld handed to the cascade: the free trees with %d nodes, A000055(%d) = %lld (OEIS), less the\n"
      "               centred path, which starts the enumeration and which no unit hands over; %s\n",
      ll(m.trees), m.node, m.node, ll(freetrees(m.node)),
      m.finished < m.units ? "not all units merged" : m.trees == m.expected ? "they agree" : "they DISAGREE");
  // The stages are shown only when every unit is in. A fault in the total does not hide them, as
  // the test is on the units and not on complete.
  if (m.finished == m.units) {
    const auto counts = groupcounts(m);
    std::string list;
    for (size_t i = 0; i < counts.size(); ++i)
      list += std::string(i ? ", " : "") + stagegroups[i].name + " " + std::to_string(counts[i]);
    s += wrapped("by stage", list + " (a result counts " + countedtogether() +
                                    ", as one; caterpillars are counted by the plan, swap is the rest); the shares "
                                    "depend on how the census is cut into units and on the seeds");
  }
  add("  hard trees   %lld counted, %zu distinct listed, %lld resolved by treesolve\n", ll(m.hard),
      m.hardtrees.size(), ll(st.labelled));
  // At most 8 hard trees are printed, and likewise 8 faults further down; the line after each list
  // says how many were left out and which file has them.
  const size_t shown = st.hard.size() < 8 ? st.hard.size() : 8;
  for (size_t i = 0; i < shown; ++i) add("               %s\n", resolutionline(st.hard[i]).c_str());
  if (shown < st.hard.size()) add("               ... %zu more in resolved.txt\n", st.hard.size() - shown);
  s += wrapped("labellings", checkedtext);
  add("  work         %lld\n", ll(m.work));
  s += wrapped("time", timetext(t));
  s += checkingtext(checks, st);
  const size_t faults = m.faults.size() < 8 ? m.faults.size() : 8;
  for (size_t i = 0; i < faults; ++i) add("  FAULT        %s\n", m.faults[i].c_str());
  if (faults < m.faults.size()) add("  ... %zu more faults in census.json\n", m.faults.size() - faults);
  s += provenancetext(p, "  ");
  s += cite;
  if (m.complete)
    s += wrapped("statement", "\"by the cascade\" counts the trees the units' cascade settled (those handed to "
                              "it less the hard trees) and the centred path; \"resolved\" the distinct hard trees "
                              "treesolve labelled:");
  // The statement is appended unwrapped, so that it can be quoted as it stands.
  return s + statement(m, st) + "\n";
}

// census.json is one member per line at the top, each value on its line in
// census.json's layout (jsontext); provenance and citation are in the
// compact form of the library, as census.json has given them from the
// first.  The units' results follow one per line, streamed.
std::string censusjsonhead(const Merged& m, const PlanOptions& plan, const Settled& st, const Times& t,
                           const Provenance& p, const Checks& checks) {
  std::string j = "{\n";
  // raw takes text that is already JSON, field encodes a value first. Both end with a comma, which
  // is valid only because the unit_results array follows as the last member.
  auto raw = [&](const char* name, const std::string& value) { j += "  " + jsonstring(name) + ": " + value + ",\n"; };
  auto field = [&](const char* name, const Json& value) { raw(name, jsontext(value)); };
  // Keeps a member that does not apply in the file as null, so that the set of keys does not
  // depend on the kind of census.
  const auto orNull = [](bool given, const Json& v) { return given ? v : Json(nullptr); };
  Json stages = Json::object();
  const auto counts = groupcounts(m);
  for (size_t i = 0; i < counts.size(); ++i) stages[stagegroups[i].name] = counts[i];
  field("format", "treecensus census");
  field("version", 3);
  field("application_version", appversion);
  field("results_version", resultsversion);
  raw("provenance", provenancejson(p));
  field("definition", definitiontext);
  field("labellings_checked", checkedtext);
  field("nodes", m.node);
  field("complete", m.complete);
  // One of the sizes is set; a unit by work is sized at 1/work_share of the
  // work still to plan, at least work_per_unit (without a share: about it).
  const bool bywork = plan.heads <= 0 && plan.trees <= 0;
  // A size by heads takes precedence over one by trees, and work applies when neither is set. With
  // heads at 50, heads_per_unit is 50 and the other sizes, the share and the pilot are null.
  field("plan", {{"heads_per_unit", orNull(plan.heads > 0, plan.heads)},
                 {"trees_per_unit", orNull(plan.heads <= 0 && plan.trees > 0, plan.trees)},
                 {"work_per_unit", orNull(bywork, plan.work)},
                 {"work_share", orNull(bywork && plan.share > 0, plan.share)},
                 {"pilot", orNull(bywork && plan.pilot > 0, plan.pilot)},
                 {"seed", plan.seed},
                 {"seeds_derived", plan.derived}});
  field("free_trees", freetrees(m.node));
  field("expected_trees", m.expected);
  field("trees", m.trees);
  field("units", m.units);
  field("units_finished", m.finished);
  field("heads", m.heads);
  field("stages", stages);
  field("work", m.work);
  if (!t.grid) {
    field("time", {{"source", "local"}, {"runs", t.runs}, {"wall_seconds", t.wall}, {"cpu_seconds", t.cpu}});
  } else {
    // The grid's time stands under cpu_seconds and is null unless it is known for the whole
    // census. The logged runs only merged, so their times go under the merge_ names and
    // wall_seconds stays null.
    field("time", {{"source", "grid"},
                   {"runs", t.runs},
                   {"wall_seconds", nullptr},
                   {"cpu_seconds", orNull(t.gridknown, t.gridseconds)},
                   {"canonical_results", t.gridresults},
                   {"results_timed", t.gridtimed},
                   {"merge_wall_seconds", t.wall},
                   {"merge_cpu_seconds", t.cpu}});
  }
  field("hard_trees", m.hardtrees);
  Json resolved = Json::array();
  std::vector<std::string> open, none;
  for (const Resolution& r : st.hard) {
    if (r.verdict == Verdict::labelled) resolved.push_back({{"tree", r.tree}, {"labelling", r.labelling}});
    if (r.verdict == Verdict::open) open.push_back(r.tree);
    if (r.verdict == Verdict::none) none.push_back(r.tree);
  }
  field("resolved", resolved);
  field("no_labelling", none);
  field("open", open);
  // Can be larger than the length of the open list above, which holds only listed hard trees: this
  // also counts the unlisted ones and a centred path that was not labelled.
  field("open_count", st.open + (st.path.verdict == Verdict::labelled ? 0 : 1));
  field("centred_path", {{"tree", st.path.tree},
                         {"labelling", orNull(st.path.verdict == Verdict::labelled, st.path.labelling)}});
  field("solver", solvername());
  field("solver_limits", solverlimitsjson(checks.limits, st));
  field("checking", checkingjson(checks));
  field("statement", statement(m, st));
  raw("citation", citationjson(p, checks, statement(m, st)));
  field("faults", m.faults);
  // Leaves the array and the outer object open. The text is valid JSON only once the units'
  // elements and censusjsontail have followed.
  j += "  \"unit_results\": [\n";
  return j;
}

// Starts without a newline because the last unit's element brings its own; with no units, the
// head's newline serves.
const char* const censusjsontail = "  ]\n}\n";

// Gives one element without a separator or a final newline, since only the caller knows whether
// another unit follows.
std::string unitresultjson(const UnitOutcome& u, int node) {
  Json j = {{"name", u.plan.name},
            {"start", chars(u.plan.start, node)},
            {"heads", u.plan.heads},
            {"seed", u.plan.seed},
            {"planned_trees", u.plan.trees}};
  if (u.plan.hasend) j["end"] = chars(u.plan.end, node);
  // Stricter than u.finished, which alone decides whether the counters are written: a finished
  // unit with a fault is marked false here but still shows what it reported.
  j["finished"] = u.finished && u.fault.empty();
  if (u.finished) {
    j["parts"] = u.parts;
    j["trees"] = u.end.count;
    j["last"] = chars(u.end.layout, node);
    j[groupinfo(StageGroup::dfs).name] = u.end.dfscount;
    j[groupinfo(StageGroup::match).name] = u.end.matchcount;
    j[groupinfo(StageGroup::hard).name] = u.end.hardcount;
    j["rnum"] = u.end.rnum;
    j["work"] = u.work;
    j["hard_trees"] = u.hardtrees;
  }
  if (!u.fault.empty()) j["fault"] = u.fault;
  return "    " + jsontext(j);
}

std::string censusjson(const Merged& m, const PlanOptions& plan, const Settled& st, const Times& t,
                       const std::vector<UnitOutcome>& units, const Provenance& p, const Checks& checks) {
  std::string j = censusjsonhead(m, plan, st, t, p, checks);
  // Produces the same separators as the spool in writecensus, a comma and newline between elements
  // and a bare newline after the last, so both ways give one layout.
  for (size_t i = 0; i < units.size(); ++i) j += unitresultjson(units[i], m.node) + (i + 1 < units.size() ? ",\n" : "\n");
  return j + censusjsontail;
}

// settle reads these lines back as `earlier` in the next run, so their form must stay one that
// readresolutionline accepts.
std::string resolvedtext(const Settled& s) {
  std::string t;
  for (const Resolution& r : s.hard) t += resolutionline(r) + "\n";
  return t;
}


std::string writecensus(const std::string& dir, const PlanOptions& plan, const UnitSource& next,
                        const std::string& program, double wall, double cpu, Merged& m, std::string& summary,
                        const Checks& given, const Times* grid, int64_t caterpillars) {
  // Both clocks start before the first unit is fetched, so the source's own work is part of the
  // time logged. The CPU time so far is subtracted later because the caller passes its own share
  // in `cpu`.
  const auto begun = std::chrono::steady_clock::now();
  const double cpubefore = cpuseconds();
  Spool spool(dir);
  if (spool.error()) return "can't write in " + dir + ": " + std::strerror(spool.error());
  // The bound on hard trees is read before the first unit, unlike the rest of `given`, which is
  // copied after the loop. A source that fills `given` as it goes cannot change this limit.
  MergeStream merging(plan.node, given.limits.hardperunit);
  int64_t count = 0;
  // The same object is passed to the source each time, so the source must overwrite all of it, or
  // values of the previous unit remain.
  for (UnitOutcome u; next(u);) {
    merging.add(u);
    // The separator goes before every element but the first, as it is not known here whether
    // another unit will come.
    spool.write((count++ ? ",\n" : "") + unitresultjson(u, plan.node));
  }
  if (count) spool.write("\n");
  Checks checks = given;
  // Replaces any proofs directory the caller set, so that certificates are written beside the
  // census's other files.
  checks.limits.proofs = dir;
  m = merging.finish(caterpillars);
  // Keeps the name before the first colon, which statement then prints: "a7: other bytes" becomes
  // "a7". An entry without a colon is kept whole.
  for (const std::string& d : checks.spot.different) m.disputed.push_back(d.substr(0, d.find(':')));
  std::vector<std::string> earlier;
  {
    // Read before the new resolved.txt replaces it below. On a first run there is no such file and
    // the list stays empty.
    std::ifstream in(dir + "/resolved.txt");
    for (std::string line; std::getline(in, line);) earlier.push_back(line);
  }
  const Settled s = settle(m, earlier, checks.limits);
  if (checks.verify) checks.evidence = checks.verify(s);
  const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  // Logged before readruns, so that the totals in the files include this run. The time spent
  // writing those files comes later and is not counted.
  if (std::string e = logrun(dir, program, wall + spent, cpu + cpuseconds() - cpubefore); !e.empty())
    return "can't log the run: " + e;
  Times t = readruns(dir);
  // Only the grid's figures are copied; runs, wall and cpu keep the values from the log, which
  // here describe the merging.
  if (grid) {
    t.grid = true;
    t.gridknown = grid->gridknown;
    t.gridseconds = grid->gridseconds;
    t.gridresults = grid->gridresults;
    t.gridtimed = grid->gridtimed;
  }
  const Provenance p = provenance();
  const std::string json = dir + "/census.json";
  // Written ahead of census.json, so that labellings found by a long search are kept for the next
  // run even if a later write fails.
  if (const int e = writeatomically(dir + "/resolved.txt", resolvedtext(s)))
    return "can't write " + dir + "/resolved.txt: " + writefault(e);
  AtomicWriter w;
  int e = w.open(json);
  // Each step runs only while e is 0, so commit is reached only after the head, the units and the
  // tail have all been written.
  if (!e) e = w.write(censusjsonhead(m, plan, s, t, p, checks));
  if (!e) e = spool.copyto(w);
  if (!e) e = w.write(censusjsontail);
  if (!e) e = w.commit();
  if (e) return "can't write " + json + ": " + writefault(e);
  // The summary cites census.json by its digest, as it lies on the disk.
  summary = summarytext(m, plan, s, t, p, checks, citationtext(p, checks, statement(m, s), sha256file(json)));
  // `summary` and `m` are already filled at this point, so the caller has both even when this
  // write fails.
  if (const int e2 = writeatomically(dir + "/summary.txt", summary))
    return "can't write " + dir + "/summary.txt: " + writefault(e2);
  return "";
}

std::string writecensus(const std::string& dir, const PlanOptions& plan, const std::vector<UnitOutcome>& units,
                        const std::string& program, double wall, double cpu, Merged& m, std::string& summary,
                        const Checks& given, const Times* grid) {
  size_t i = 0;
  // Adapts the vector to the one-at-a-time form. The index and the units are captured by
  // reference, which holds because the source is used only within the call below.
  const UnitSource next = [&](UnitOutcome& u) {
    if (i == units.size()) return false;
    u = units[i++];
    return true;
  };
  return writecensus(dir, plan, next, program, wall, cpu, m, summary, given, grid, -1);
}

}  // namespace census
