// The assimilator command for BOINC's script_assimilator, and the census
// merged from what it filed.
//
//   tcassimilate [WU_ID | WU_NAME] RESULT [RUNTIME]
//     files the canonical result of its work unit as results/<wu>.txt in
//     the census directory, once the same check as the validator's init
//     check finds it can come from an honest run of the unit (the daemon's
//     validator may be one that checks nothing but agreement).  The unit is
//     WU_NAME, or else told by RESULT's file name (see lookupfile), so a
//     numeric first argument (the daemon's wu_id) is not needed.  A
//     continuation result (the unit stopped on the work limit) becomes the
//     unit's next part: parts/<unit>_p<k>.txt, staged and registered in the
//     project with bin/stage_file and bin/create_work, so that every unit
//     is finished.  A result that fails the check is not filed: it is kept
//     as rejected/<wu>.txt and the unit listed in errors.txt as "invalid".
//     RUNTIME (script_assimilator's runtime token) is the run time the
//     server reported for the result, in seconds, filed beside it as
//     results/<wu>.runtime: the census's time is known only when every
//     canonical result has one.
//   tcassimilate --error MASK ARGS...
//     script_assimilator's call for a unit that ended without a canonical
//     result (ARGS: "wu_name wu_id batch_id", or only "wu_id" on older
//     servers): the unit goes into errors.txt with the error mask.
//   tcassimilate --merge
//     merges the manifest and every filed result into census.json and
//     summary.txt in the census directory, with the checks localcensus
//     makes: every unit once, each against its manifest line, the total
//     against A000055.  Exit 0 only when the census is complete and no
//     re-run disputes it.
//     --rerun K|P%  first re-runs K units (or P% of the finished ones),
//     drawn at random (their cost printed first, in reference-core hours), with the application (--app, default treecensus
//     beside this program) on --jobs cores (default all), and compares
//     each part's result byte for byte with the filed one (spotcheck.h);
//     --rerun-seed S repeats a draw.  A difference disputes the unit and
//     the census makes no statement.  --evidence checks the evidence in
//     evidence/ with treeverify (as localcensus --evidence does): made by
//     re-running every unit with the application that keeps it,
//     --rerun 100% --app treeevidence, each part's evidence belongs to a
//     result identical to the grid's.  --conflicts N, --total-conflicts N
//     and --max-hard N change the resolver's limits (merge.h), which
//     census.json states.
//
// The census directory: --census, else $TREECENSUS_CENSUS, else treecensus/
// in the project (the parent of this program's directory, the project's
// bin/).  The project: --project, else $TREECENSUS_PROJECT, else that parent.
// Filing takes no lock: each file of a unit is written whole through a
// rename (a result through a link, so that of two calls for one unit the
// second compares), so calls for different units run at once
// (script_assimilator -mod) and none waits for a merge, which reads a
// snapshot.  Only errors.txt, which every unit shares, is replaced under
// the directory's lock (.lock), held for a moment; merges take .merge.lock
// and wait for each other.  In a census fanned out (layout.h) every unit's
// files are in the subdirectory of its thousand.
//
// In the project's config.xml, with the program in the project's bin/:
//   script_assimilator --app treecensus --script tcassimilate
//
// Filing the same result again changes nothing, and a next part already
// registered is not registered again (create_work's "Duplicate entry"
// means it was, when parts/<part>.intent shows that this census began to
// register it; else the name is another unit's, and the call fails), so a
// unit can be assimilated again after any failure.
// Exit status: 0 done (filed, or listed in errors.txt); 1 a fault of the
// server (a file that can't be written, a tool that fails), after which the
// daemon stops and assimilates the unit again when restarted; 2 bad
// arguments; 3 the operator's fault: no census directory or manifest, no
// unit of it for the result, a part's work unit missing, an upload this
// user may not read; for the daemon's calls answered only after waiting for
// it to be mended (operatorwait.h), since the daemon stops on any answer
// but 0.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/census/cli.h"
#include "tools/census/gridcensus.h"
#include "tools/census/manifest.h"
#include "tools/census/merge.h"
#include "tools/census/operatorwait.h"
#include "tools/evidence/check.h"
#include "tools/census/results.h"
#include "tools/census/spotcheck.h"
#include "tools/census/validate.h"
#include "tools/census/commandline.h"

namespace {

bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

std::string readtext(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr int serverfault = 1, operatorfault = 3;

int fail(const std::string& what, int status = serverfault) {
  std::fprintf(stderr, "tcassimilate: %s\n", what.c_str());
  return status;
}

// A directory of the census directory's own: a symlink in its place, which
// could lead the files written there out of the census, is refused.
bool makedir(const std::string& p) {
  if (mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

// <dir>/<kind> and, in a census fanned out, the unit's subdirectory of it;
// empty, or the fault.
std::string makedirs(const std::string& dir, const std::string& kind, const std::string& fan) {
  const std::string top = dir + "/" + kind;
  if (!makedir(top)) return "can't make " + top + ": " + std::strerror(errno);
  if (!fan.empty() && !makedir(top + "/" + fan.substr(0, fan.size() - 1)))
    return "can't make " + top + "/" + fan + ": " + std::strerror(errno);
  return "";
}

// Work-unit names become file names in the census directory.
bool plainname(const std::string& s) {
  return !s.empty() && s[0] != '.' &&
         s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.") == std::string::npos;
}

// A project tool run in the project's root, as its documentation says.
// Its output goes to the daemon's log (script_assimilator keeps it on
// stderr) and is kept, for what the tool says about a failure.
struct Ran {
  int status = -1;
  std::string output;
};
Ran runtool(const std::string& project, const std::vector<std::string>& argv) {
  Ran ran;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return ran;
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return ran;
  }
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    if (chdir(project.c_str()) != 0) _exit(127);
    std::vector<char*> a;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    std::fprintf(stderr, "tcassimilate: can't run %s/%s: %s\n", project.c_str(), a[0], std::strerror(errno));
    _exit(127);
  }
  close(out[1]);
  char piece[4096];
  for (;;) {
    const ssize_t n = read(out[0], piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::fwrite(piece, 1, static_cast<size_t>(n), stderr);
    if (ran.output.size() < 65536) ran.output.append(piece, static_cast<size_t>(n));
  }
  close(out[0]);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0)
    if (errno != EINTR) return ran;
  ran.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return ran;
}

// The next part of a unit stopped on the work limit, registered once.
int nextpart(const std::string& dir, const std::string& project, const census::ResultUnit& u,
             const census::ResultFile& r) {
  const std::string& wuname = u.wuname;
  Record next;
  bool finished = false;
  if (const std::string why = census::nextunit(r.res, next, finished); !why.empty()) return fail(wuname + ": " + why);
  if (finished) {
    std::printf("%s: the continuation ends the unit's last head; the unit is complete\n", wuname.c_str());
    return 0;
  }
  std::string unit;
  int part = 0;
  census::splitpart(wuname, unit, part);
  const std::string name = census::partname(unit, part + 1);
  const std::string data = census::partpath(dir, name, u.fan());
  const std::string done = dir + "/parts/" + u.fan() + name + ".created";
  if (exists(done)) {
    std::printf("%s: next part %s registered before\n", wuname.c_str(), name.c_str());
    return 0;
  }
  if (const std::string e = makedirs(dir, "parts", u.fan()); !e.empty()) return fail(e);
  if (const int e = census::writeatomically(data, census::continuationtext(next)))
    return fail("can't write " + data + ": " + census::writefault(e));
  // The estimate follows the part's own work, the trees left at the mean
  // work of a tree, as wugen estimates a whole unit; a part stops at the
  // work limit, so the estimate never passes it, and the bound leaves the
  // same room as a first part's.  The credit follows the estimate (wugen's
  // create_work.sh: 200 for a day of a 1 GFLOPS core), fixed before any
  // host runs the part.
  const int64_t left = u.found.found->trees - r.res.rec.count;
  const double est = census::fpopsestimate(static_cast<int64_t>(left > 0 ? left : 0) * census::treeworkat(r.res.rec.node) +
                                           census::unitwork);
  char fpops[3][32];
  std::snprintf(fpops[0], sizeof fpops[0], "%.3g", est);
  std::snprintf(fpops[1], sizeof fpops[1], "%.3g", est * 20);
  std::snprintf(fpops[2], sizeof fpops[2], "%.4g", est * 200 / 86400e9);
  const std::string app = "treecensus";
  if (const Ran s = runtool(project, {"bin/stage_file", "--copy", data}); s.status != 0)
    return fail("bin/stage_file for " + name + " exited " + std::to_string(s.status));
  // The intent, marked before create_work runs, tells a later call that a
  // "Duplicate entry" is this part's own earlier registration; without it
  // the name belongs to some other unit of the project.
  const std::string intent = dir + "/parts/" + u.fan() + name + ".intent";
  const bool ours = exists(intent);
  if (const int e = census::writeatomically(intent, dir + "\n"))
    return fail("can't write " + intent + ": " + census::writefault(e));
  const Ran s = runtool(project, {"bin/create_work", "--appname", app, "--wu_name", name, "--wu_template",
                                  "templates/" + app + "_in.xml", "--result_template",
                                  "templates/" + app + "_out.xml", "--rsc_fpops_est", fpops[0],
                                  "--rsc_fpops_bound", fpops[1], "--credit", fpops[2], name + ".txt"});
  const bool duplicate = s.status != 0 && s.output.find("Duplicate entry") != std::string::npos;
  if (s.status != 0 && !(duplicate && ours)) {
    unlink(intent.c_str());
    if (duplicate)
      return fail("the name of the next part " + name + " is taken by another work unit of the project, not by "
                  "this census: nothing registered; the census's names must be its own (wugen --prefix)");
    return fail("bin/create_work for " + name + " exited " + std::to_string(s.status));
  }
  if (const int e = census::writeatomically(done, "")) return fail("can't write " + done + ": " + census::writefault(e));
  if (duplicate) {
    std::printf("%s: next part %s registered before (create_work: Duplicate entry)\n", wuname.c_str(), name.c_str());
    return 0;
  }
  std::printf("%s: next part %s with %lld heads after tree %s\n", wuname.c_str(), name.c_str(),
              static_cast<long long>(next.headcount), census::chars(next.layout, next.node).c_str());
  return 0;
}

bool numeric(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// Adds "<wu> <mask>" to errors.txt unless it is there.  Empty, or the fault.
// The file is every unit's, so it is replaced under the directory's lock
// (which an operator who edits it takes too), held only for this.
std::string listerror(const std::string& dir, const std::string& name, const std::string& mask) {
  census::CensusLock lock(dir);
  if (!lock.fault().empty()) return lock.fault();
  const std::string path = census::errorspath(dir);
  const std::string text = readtext(path);
  const std::string line = name + " " + mask + "\n";
  if (("\n" + text).find("\n" + line) != std::string::npos) return "";
  const std::string sep = text.empty() || text.back() == '\n' ? "" : "\n";
  if (const int e = census::writeatomically(path, text + sep + line)) return "can't write " + path + ": " + census::writefault(e);
  return "";
}

// A canonical result that no honest run gives is kept aside, not filed,
// and its unit listed as failed: the daemon goes on with the next unit.
int reject(const std::string& dir, const census::ResultUnit& u, const census::ResultFile& r,
           const std::vector<std::string>& why) {
  const std::string& wuname = u.wuname;
  for (const std::string& w : why) std::fprintf(stderr, "tcassimilate: %s: invalid: %s\n", wuname.c_str(), w.c_str());
  if (!r.bytes.empty()) {
    const std::string kept = dir + "/rejected/" + u.fan() + wuname + ".txt";
    if (const std::string e = makedirs(dir, "rejected", u.fan()); !e.empty()) return fail(e);
    if (const int e = census::writeatomically(kept, r.bytes)) return fail("can't write " + kept + ": " + census::writefault(e));
  }
  if (const std::string fault = listerror(dir, wuname, "invalid"); !fault.empty()) return fail(fault);
  std::printf("%s: canonical result refused, listed in %s\n", wuname.c_str(), census::errorspath(dir).c_str());
  return 0;
}

int assimilate(const std::string& dir, const std::string& project, const std::string& wuname,
               const std::string& path, const std::string& runtime) {
  char* end = nullptr;
  const double seconds = runtime.empty() ? 0 : std::strtod(runtime.c_str(), &end);
  if (!runtime.empty() && (end == runtime.c_str() || *end != '\0' || !(seconds >= 0) || !std::isfinite(seconds)))
    return fail("'" + runtime + "' is no run time in seconds", 2);
  if (!wuname.empty() && !plainname(wuname))
    return fail("'" + wuname + "' is no work-unit name (letters, digits, '_', '-', '.')");
  census::ResultUnit u;
  if (const std::string fault = census::findunit({dir}, wuname, path, u); !fault.empty())
    return fail(path + ": can't be assimilated: " + fault, operatorfault);
  if (const std::string fault = census::uploadpermission(path); !fault.empty()) return fail(fault, operatorfault);
  census::ResultFile r;
  if (const std::string fault = census::readupload(path, r); !fault.empty())
    return reject(dir, u, r, {path + ": " + fault});
  if (const std::vector<std::string> why = census::implausible(r, u.ref()); !why.empty())
    return reject(dir, u, r, why);
  if (const std::string e = makedirs(dir, "results", u.fan()); !e.empty()) return fail(e);
  // Filed once: calls for one unit that run at once cannot both file, and
  // the one that comes second compares, as a call after it would.
  const std::string filed = census::resultpath(dir, u.wuname, u.fan());
  int e = EEXIST;
  if (!exists(filed)) {
    census::AtomicWriter w;
    e = w.open(filed);
    if (!e) e = w.write(r.bytes);
    if (!e) e = w.commit(false);
  }
  if (e == EEXIST) {
    if (readtext(filed) != r.bytes)
      return fail(filed + " holds another result for " + u.wuname + "; left as it is");
  } else if (e) {
    return fail("can't write " + filed + ": " + census::writefault(e));
  }
  if (!runtime.empty()) {
    const std::string timed = census::runtimepath(dir, u.wuname, u.fan());
    if (const int te = census::writeatomically(timed, runtime + "\n"))
      return fail("can't write " + timed + ": " + census::writefault(te));
  }
  if (r.res.form == Form::continuation) return nextpart(dir, project, u, r);
  std::printf("%s: final result filed\n", u.wuname.c_str());
  return 0;
}

// Servers 1.6 give "wu_name wu_id batch_id", older ones only "wu_id".
std::string errorname(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (!numeric(a)) return a;
  return "";
}

// The operator's fault that keeps a unit in error from being listed.
std::string errorfault(const std::string& dir, const std::vector<std::string>& args) {
  const std::string name = errorname(args);
  if (name.empty() || !plainname(name)) return "";
  census::Lookup l;
  std::string wu;
  const std::string fault = census::lookupwu({dir}, name, l, wu);
  if (!fault.empty() || l.found) return fault;
  return "unit " + name + " in error can't be listed: " + census::notfound({dir}, "work unit " + name);
}

// The operator's fault that keeps a result from being assimilated.
std::string resultfault(const std::string& dir, const std::string& wuname, const std::string& path) {
  census::ResultUnit u;
  if (const std::string fault = census::findunit({dir}, wuname, path, u); !fault.empty())
    return path + ": can't be assimilated: " + fault;
  return census::uploadpermission(path);
}

// The unit is listed by its id when the server gives no name, which the
// project's database tells.
int errored(const std::string& dir, const std::string& mask, const std::vector<std::string>& args) {
  if (!numeric(mask)) return fail("--error takes the error mask, a number, not '" + mask + "'", 2);
  std::string name = errorname(args);
  if (name.empty()) {
    if (args.empty()) return fail("--error MASK needs the unit's name or id", 2);
    name = "id-" + args[0];
    std::fprintf(stderr, "tcassimilate: the server gives no unit name; listed by its id as %s\n", name.c_str());
  } else {
    if (!plainname(name)) return fail("'" + name + "' is no work-unit name (letters, digits, '_', '-', '.')");
    // A retry under a new name is listed as its unit, which the merge
    // follows.
    census::Lookup l;
    std::string wu;
    const std::string fault = census::lookupwu({dir}, name, l, wu);
    if (!fault.empty() || !l.found)
      return fail("unit " + name + " in error can't be listed: " +
                      (fault.empty() ? census::notfound({dir}, "work unit " + name) : fault),
                  operatorfault);
    name = wu;
  }
  if (const std::string fault = listerror(dir, name, mask); !fault.empty()) return fail(fault);
  std::printf("%s: ended in error (error mask %s), listed in %s\n", name.c_str(), mask.c_str(),
              census::errorspath(dir).c_str());
  return 0;
}

// Seconds since the program started.
const auto started = std::chrono::steady_clock::now();
double wallseconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); }

int rerununits(const std::string& dir, const census::SpotOptions& spot) {
  census::GridOutcomes g;
  if (const std::string fault = g.open(dir); !fault.empty()) return fail(fault, operatorfault);
  std::vector<census::SpotUnit> finished;
  for (census::UnitOutcome u; g.next(u);)
    if (u.finished && u.fault.empty()) finished.push_back({u.plan.name, u.plan.index, u.parts, u.end.count, u.work});
  if (!g.fault().empty()) return fail(g.fault(), operatorfault);
  std::string log;
  const std::string fault = census::spotrerun(dir, finished, g.fanned(), spot, log);
  std::fputs(log.c_str(), stdout);
  return fault.empty() ? 0 : fail("the re-run stopped, nothing merged: " + fault);
}

int mergecensus(const std::string& dir, const census::SolverLimits& limits, bool evidence, int jobs) {
  // A result that belongs to no unit means the directory is not the plan's:
  // nothing is merged until it is sorted out.
  std::vector<std::string> strays;
  if (const std::string fault = census::strayresults(dir, strays); !fault.empty()) return fail(fault);
  for (const std::string& s : strays) std::printf("%s: a result of no unit in the manifest\n", s.c_str());
  if (!strays.empty()) return 1;
  census::GridOutcomes g;
  if (const std::string fault = g.open(dir); !fault.empty()) return fail(fault);
  census::Checks checks;
  checks.limits = limits;
  checks.quorum = census::quorumtext(dir);
  checks.spot = census::spotdraws(dir);
  bool checked = false;
  if (evidence)
    checks.verify = [&](const census::Settled& s) {
      if (const std::string e = census::makedirs(dir + "/evidence"); !e.empty()) {
        census::EvidenceCheck c;
        c.asked = true;
        c.verdict = "NOT checked independently: can't make " + e;
        return c;
      }
      const census::EvidenceCheck c =
          evidence::check(dir + "/evidence", g.node(), s, jobs, census::selfdir() + "/treeverify");
      checked = c.passed;
      return c;
    };
  // The census's time is the grid's, as the server reported it; the time
  // of the merging runs is logged apart and never reported as the census's.
  census::Times grid;
  grid.grid = true;
  // Each unit's caterpillars are counted from its first and last tree, so
  // that a merge of part of the census reports those of its finished units.
  census::CaterpillarCount caterpillars(g.node());
  bool followed = true;
  // The plan is in the manifest's header, read whole once the last unit
  // is; the merge needs only the node count before.
  census::PlanOptions plan;
  plan.node = g.node();
  const census::UnitSource next = [&](census::UnitOutcome& u) {
    if (!g.next(u)) {
      grid.gridknown = grid.gridresults > 0 && grid.gridtimed == grid.gridresults;
      plan = census::headerplan(g.header(), g.node());
      return false;
    }
    int64_t cats = 0;
    followed = followed && caterpillars.count(u.plan, cats);
    u.plan.caterpillars = followed ? cats : 0;
    census::spotadd(dir, g.fanned(), u, checks.spot);
    if (u.finished && u.fault.empty()) {
      grid.gridresults += u.parts;
      grid.gridtimed += u.timedparts;
      grid.gridseconds += u.runtime;
    }
    return true;
  };
  census::Merged merged;
  std::string summary;
  // Once every unit is in, the census's count is the closed count (which the
  // units' counts add up to).
  const int64_t cats = census::censuscaterpillars(g.node());
  const std::string fault = census::writecensus(dir, plan, next, "tcassimilate --merge", wallseconds(),
                                                census::cpuseconds(), merged, summary, checks, &grid, cats);
  if (!g.fault().empty()) return fail(g.fault());
  if (!fault.empty()) return fail(fault);
  if (!followed)
    std::fprintf(stderr, "tcassimilate: the manifest's units do not follow the enumeration; caterpillars not counted\n");
  std::fputs(summary.c_str(), stdout);
  std::printf("written: %s/census.json, %s/summary.txt\n", dir.c_str(), dir.c_str());
  return merged.complete && merged.disputed.empty() && (!evidence || checked) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Files the grid's canonical results in the census directory, chains continuations, merges the census"};
  std::string census, project, mask;
  bool merge = false;
  std::vector<std::string> args;
  app.add_option("--census", census, "the census directory (default $TREECENSUS_CENSUS, else <project>/treecensus)");
  app.add_option("--project", project, "the project's root directory (default $TREECENSUS_PROJECT, else the parent "
                                        "of this program's directory)");
  auto* err = app.add_option("--error", mask, "the unit ended in error with this error mask; ARGS name it");
  auto* mrg = app.add_flag("--merge", merge, "merge the census from the manifest and the filed results");
  mrg->excludes(err);
  census::SpotOptions spot;
  spot.app = census::selfdir() + "/treecensus";
  spot.jobs = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  std::string seed;
  census::SolverLimits limits;
  app.add_option("--conflicts", limits.pertree, "with --merge: solver conflicts per hard tree before it is left open")
      ->needs(mrg)
      ->check(CLI::Range(int64_t{0}, int64_t{INT32_MAX}))
      ->capture_default_str();
  app.add_option("--total-conflicts", limits.percensus, "with --merge: solver conflicts over the census")
      ->needs(mrg)
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_option("--max-hard", limits.hardperunit, "with --merge: more hard trees in one unit is a fault")
      ->needs(mrg)
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  auto* rerun = app.add_option("--rerun", spot.amount, "with --merge: first re-run K units, or P% of them, on this machine");
  rerun->needs(mrg);
  app.add_option("--rerun-seed", seed, "the seed of the draw (default: from the system's random source)")
      ->needs(rerun)
      ->check(census::countcheck("the seed", 0, INT64_MAX));
  app.add_option("--app", spot.app, "the application for --rerun (default treecensus beside this program)")->needs(rerun);
  app.add_option("--jobs", spot.jobs, "runs at once for --rerun, and the verifier's threads (default: every core)")
      ->check(CLI::Range(1, 4096));
  bool evidence = false;
  app.add_flag("--evidence", evidence,
               "with --merge: check the evidence in evidence/ with treeverify (made by --rerun 100% --app treeevidence)")
      ->needs(mrg);
  app.add_option("args", args, "[WU_ID | WU_NAME] RESULT [RUNTIME] (script_assimilator: wu_id files, or wu_name files runtime)");
  if (const int status = cli::parse(app, argc, argv); status >= 0) return status;
  const std::vector<std::string> dirs = census::censusdirs(census);
  if (dirs.size() != 1) return fail("one census directory, please (" + std::to_string(dirs.size()) + " given)") + 1;
  // The project's tools run in the project's root, and are handed paths
  // in the census directory.
  std::string dir = dirs[0];
  if (dir[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) dir = std::string(cwd) + "/" + dir;
  }
  if (project.empty()) project = census::projectdir();
  if (merge && !args.empty()) return fail("--merge takes no other arguments", 2);
  if (!merge && mask.empty() && (args.empty() || args.size() > 3)) {
    std::fprintf(stderr, "%s", app.help().c_str());
    return 2;
  }
  // The daemon's wu_id tells nothing the file's name does not; a unit's
  // name is never a number alone.
  // The run time comes only after both, as the tokens "wu_name files
  // runtime" give it.
  const std::string wuname = args.size() >= 2 && !numeric(args[0]) ? args[0] : "";
  const std::string result = args.empty() ? "" : args.size() == 1 ? args[0] : args[1];
  const auto nodir = [&dir]() -> std::string {
    if (struct stat st; stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return "no census directory " + dir + ": give it with TREECENSUS_CENSUS or --census, or make it with wugen";
    return "";
  };
  if (merge) {
    if (const std::string fault = nodir(); !fault.empty()) return fail(fault, operatorfault);
  } else if (const std::string fault = census::waitformend("tcassimilate", [&] {
               std::string f = nodir();
               if (f.empty()) f = mask.empty() ? resultfault(dir, wuname, result) : errorfault(dir, args);
               return f;
             });
             !fault.empty()) {
    return fail(fault, operatorfault);
  }
  // The re-runs take as long as the units did on the grid: they read only
  // filed results, which never change, and write only their own files, so
  // assimilation goes on meanwhile.
  if (merge && !spot.amount.empty()) {
    // Each re-run starts in a directory of its own, so a relative path is
    // taken from here.
    if (!spot.app.empty() && spot.app[0] != '/') {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd)) spot.app = std::string(cwd) + "/" + spot.app;
    }
    spot.seeded = !seed.empty();
    if (spot.seeded) spot.seed = static_cast<uint64_t>(census::tocount(seed));
    if (const int status = rerununits(dir, spot)) return status;
  }
  // Assimilation takes no lock but errors.txt's, held for a moment, so that
  // the daemon never waits on a merge; merges wait for each other.
  if (merge) {
    census::CensusLock lock(dir, 86400, ".merge.lock");
    if (!lock.fault().empty()) return fail(lock.fault());
    return mergecensus(dir, limits, evidence, spot.jobs);
  }
  if (!mask.empty()) return errored(dir, mask, args);
  return assimilate(dir, project, wuname, result, args.size() == 3 ? args[2] : "");
}
