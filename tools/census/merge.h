// The merged figures of a census from the results of its units.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tools/census/plan.h"
#include "tools/census/provenance.h"
#include "tools/census/resolve.h"
#include "tools/census/results.h"

namespace census {

// What one unit gave, over all its parts (a unit stopped on the work limit
// goes on in a further part from its continuation).
struct UnitOutcome {
  Unit plan;
  bool finished = false;
  int parts = 0;
  Record end;                           // the last record: counters are cumulative
  int64_t work = 0;                     // work restarts in every part: summed
  std::vector<std::string> hardtrees;   // lines of every part's result
  std::string fault;                    // why the unit is not merged
  // The run time the grid's server reported for each part's canonical
  // result, summed, and how many parts had one (a local census: none).
  double runtime = 0;
  int timedparts = 0;
};

// Empty when the unit's last result is the end the plan gives it, else the
// disagreement (trees, heads left or last tree).
std::string checkagainstplan(const Unit& plan, const Record& end, int node);

struct Merged {
  int node = 0;
  int64_t units = 0, finished = 0, heads = 0;
  int64_t trees = 0;          // trees handed to the cascade, finished units
  int64_t expected = 0;       // A000055(node) - 1
  bool complete = false;      // every unit finished and the total checked
  int64_t dfs = 0, match = 0, hard = 0, caterpillars = 0, work = 0;
  std::vector<std::string> hardtrees;  // distinct, in enumeration order
  std::vector<std::string> faults;     // "unit: fault"
  std::vector<std::string> disputed;   // units whose re-run on the server gave other bytes
};

// A unit that lists or counts more hard trees than this is a fault: no
// honest unit is known to have given a single one (the cascade settles
// every tree of up to 26 nodes), and each costs the merge a complete search.
constexpr int64_t hardperunit = 100;

Merged merge(int node, const std::vector<UnitOutcome>& units, int64_t maxhard = hardperunit);

// The same merge a unit at a time, holding only the census's sums, its
// distinct hard trees and its faults.
class MergeStream {
 public:
  MergeStream(int node, int64_t maxhard);
  void add(const UnitOutcome& u);
  // `caterpillars` >= 0 is the census's count of caterpillars through the
  // root, taken once every unit finished instead of the units' own counts.
  Merged finish(int64_t caterpillars = -1);

 private:
  Merged m_;
  int64_t maxhard_;
  std::set<std::string, std::greater<std::string>> hard_;
};

// The trees of a merged census that the cascade left: each distinct hard
// tree resolved, and the centred path, which starts the enumeration and
// which no unit hands over, labelled here by the cascade's caterpillar
// construction.
struct Settled {
  std::vector<Resolution> hard;   // one per distinct hard tree, in m.hardtrees' order
  Resolution path;                // the centred path
  int64_t labelled = 0, none = 0;
  int64_t open = 0;               // counted hard trees neither labelled nor shown unlabellable
  int64_t conflicts = 0;          // the solver's work over the census
};

// The bounds on the resolver's work in one merge, in solver conflicts: a
// tree left open when either runs out.  The census default allows 50 trees
// at the full per-tree bound, thousands of the hardest trees met so far, and
// keeps a merge to about an hour of one core.
constexpr int64_t censusconflicts = 50000000;
struct SolverLimits {
  int64_t pertree = treeconflicts;
  int64_t percensus = censusconflicts;
  int64_t hardperunit = census::hardperunit;
  std::string proofs;  // a directory for the certificates of trees without labelling; empty: none written
};

// Resolves every hard tree of `m`; a labelling in `earlier` (lines of an
// earlier resolved.txt) is taken again once the checker accepts it, at no
// cost to the limits.
Settled settle(const Merged& m, const std::vector<std::string>& earlier = {}, const SolverLimits& limits = {});

// What the server's own re-runs of chosen units found (spotcheck.h), over
// every re-run made on the census whose result is still the one filed.
struct SpotReport {
  std::vector<std::string> draws;       // spotcheck.txt's lines, one per re-run asked for
  int64_t units = 0;                    // finished units
  int64_t covered = 0;                  // units whose every part was re-run to the same bytes
  std::vector<std::string> identical;   // work units re-run to the same bytes
  std::vector<std::string> different;   // "<work unit>: what differs", naming the results
};

// How a census was checked beyond each unit against its plan and the total
// against A000055: the bounds on the resolver, how each result was
// confirmed (`quorum`: empty for a census computed by its own runs) and
// the spot re-runs.
// The check of a census's evidence by the independent verifier
// (verify/treeverify.cpp): every tree with its labelling, kept as the census
// ran, read back by a program that shares no code with the search.
struct EvidenceCheck {
  bool asked = false;
  bool passed = false;
  int64_t labellings = 0;
  std::string digest;    // SHA-256 of the lines of every evidence file, in the order of their names
  std::string listing;   // that listing's file (sha256sum's form), in the census directory
  std::string verdict;   // the verifier's last line: "checked independently: ..." or why not
  std::string command;   // the command that makes the check again, in the census directory
  double seconds = 0;    // the verifier's wall time
};

struct Checks {
  SolverLimits limits;
  std::string quorum;
  SpotReport spot;
  // Asked for when set: called once the hard trees are settled, with what
  // no unit's evidence holds (their labellings, the centred path's).
  std::function<EvidenceCheck(const Settled&)> verify;
  EvidenceCheck evidence;
  // The units' results as files (a local census): a listing of each
  // result.txt's SHA-256 (sha256sum's form) in the census directory, and
  // the listing's own SHA-256.  Empty when the results are not files there.
  std::string resultslisting, resultsdigest;
};

// The sentence a researcher cites, for a complete census:
//   every tree with n nodes has a harmonious labelling: A by the cascade,
//   B resolved, 0 open
// or, when not all are settled, what is open or unlabellable.  A census
// with a disputed unit makes no statement.
std::string statement(const Merged& m, const Settled& s);

// Time spent on a census, summed over every run that worked on it.
struct Times {
  int64_t runs = 0;
  double wall = 0, cpu = 0;  // seconds
  // A census from the grid: the runs above only merged it, and the units'
  // time is what the server reported for the canonical results, known only
  // when it reported it for every one.
  bool grid = false;
  bool gridknown = false;
  double gridseconds = 0;
  int64_t gridresults = 0, gridtimed = 0;
};

// The time log of a census directory, runs.txt: one line per run, "wall
// seconds, CPU seconds, program, version".  A finished census run again
// adds its own small run, so the totals only grow.  Empty on success.
std::string logrun(const std::string& dir, const std::string& program, double wall, double cpu);
Times readruns(const std::string& dir);

// The files of a census directory.  census.json is laid out in the
// census.json table of docs/formats.md.
// Both name the programs that wrote them (`p`).
// `cite` (citationtext, tools/census/citation.h) comes before the statement,
// which stays the last line.
std::string summarytext(const Merged& m, const PlanOptions& plan, const Settled& s, const Times& t,
                        const Provenance& p, const Checks& checks = {}, const std::string& cite = "");
std::string censusjson(const Merged& m, const PlanOptions& plan, const Settled& s, const Times& t,
                       const std::vector<UnitOutcome>& units, const Provenance& p, const Checks& checks = {});
// census.json in pieces: everything before the units' elements, one unit's
// element, everything after them.  The elements stand between the two,
// ",\n" between them and "\n" after the last.
std::string censusjsonhead(const Merged& m, const PlanOptions& plan, const Settled& s, const Times& t,
                           const Provenance& p, const Checks& checks = {});
std::string unitresultjson(const UnitOutcome& u, int node);
extern const char* const censusjsontail;
std::string resolvedtext(const Settled& s);  // lines as treesolve writes them

// The definition the census counts by, and how every counted tree was
// checked: the text summary.txt and census.json give.
extern const char* const definitiontext;
extern const char* const checkedtext;

// A paragraph of summary.txt under its key ("" for none), wrapped at 100
// columns.
std::string wrapped(const char* key, const std::string& text);

// The end of a run over a census: merges the units, settles the hard trees
// (reusing the labellings of an earlier resolved.txt) within the checks'
// limits, logs this run's time (`wall` and `cpu` so far, plus the time of
// the settling) and writes census.json, resolved.txt and summary.txt into
// `dir`, and there the certificate of each tree shown to have no labelling.
// Empty on success, else what could not be written; `summary` gets the
// text of summary.txt.  `grid`, for a census merged from the grid's
// results, gives the units' time (`gridknown`, `gridseconds`,
// `gridresults`, `gridtimed`); the time of the merge itself is then logged
// but never reported as the census's.
std::string writecensus(const std::string& dir, const PlanOptions& plan, const std::vector<UnitOutcome>& units,
                        const std::string& program, double wall, double cpu, Merged& m, std::string& summary,
                        const Checks& checks = {}, const Times* grid = nullptr);

// The units of a census one at a time: false after the last.  A census of
// millions of units is merged from it without holding them all: the units'
// elements of census.json wait in a temporary file of the census directory
// while the rest is computed.  `given` and `grid` are read once the source
// has given its last unit, so that it may fill them as it goes;
// `caterpillars` as MergeStream::finish takes it.
using UnitSource = std::function<bool(UnitOutcome&)>;
std::string writecensus(const std::string& dir, const PlanOptions& plan, const UnitSource& units,
                        const std::string& program, double wall, double cpu, Merged& m, std::string& summary,
                        const Checks& given, const Times* grid, int64_t caterpillars);

// CPU seconds of this process and of its children reaped so far.
double cpuseconds();

}  // namespace census
