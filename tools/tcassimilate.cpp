// The assimilator command for BOINC's script_assimilator, and the census
// merged from what it filed.
//
//   tcassimilate WU_NAME RESULT [RUNTIME]
//     files the canonical result of work unit WU_NAME as
//     results/WU_NAME.txt in the census directory, and RUNTIME, the run time
//     the server reported for it in seconds, as results/WU_NAME.runtime
//     (the census's time is known only when every result has one).  A continuation result
//     (the unit stopped on the work limit) becomes the unit's next part:
//     parts/<unit>_p<k>.txt, staged and registered in the project with
//     bin/stage_file and bin/create_work, so that every unit is finished.
//   tcassimilate --error MASK ARGS...
//     script_assimilator's call for a unit that ended without a canonical
//     result: ARGS holds its name (the first argument that is not a
//     number), which goes into errors.txt with the error mask.
//   tcassimilate --merge
//     merges the manifest and every filed result into census.json and
//     summary.txt in the census directory, with the checks localcensus
//     makes: every unit once, each against its manifest line, the total
//     against A000055.  Exit 0 only when the census is complete.
//
// The census directory: --census, else $TREECENSUS_CENSUS, else treecensus/
// in the project (the parent of this program's directory, the project's
// bin/).  The project: --project, else $TREECENSUS_PROJECT, else that parent.
//
// In the project's config.xml, with the program in the project's bin/:
//   script_assimilator --app treecensus --script "tcassimilate wu_name files"
//
// Filing the same result again changes nothing, and a next part already
// registered is not registered again, so a unit can be assimilated again
// after any failure.  Exit status: 0 done, 1 a fault (named on stderr),
// 2 bad arguments.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/census/gridcensus.h"
#include "tools/census/manifest.h"
#include "tools/census/merge.h"
#include "tools/census/results.h"
#include "tools/cli.h"

namespace {

bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

std::string readtext(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int fail(const std::string& what) {
  std::fprintf(stderr, "tcassimilate: %s\n", what.c_str());
  return 1;
}

bool makedir(const std::string& p) { return mkdir(p.c_str(), 0755) == 0 || errno == EEXIST; }

// Work-unit names become file names in the census directory.
bool plainname(const std::string& s) {
  return !s.empty() && s[0] != '.' &&
         s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.") == std::string::npos;
}

// A project tool run in the project's root, as its documentation says.
int runtool(const std::string& project, const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(project.c_str()) != 0) _exit(127);
    std::vector<char*> a;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    dup2(2, 1);  // script_assimilator keeps the daemon's log on stderr
    execv(a[0], a.data());
    std::fprintf(stderr, "tcassimilate: can't run %s/%s: %s\n", project.c_str(), a[0], std::strerror(errno));
    _exit(127);
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// The next part of a unit stopped on the work limit, registered once.
int nextpart(const std::string& dir, const std::string& project, const std::string& wuname,
             const census::ResultFile& r) {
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
  const std::string data = census::partpath(dir, name);
  const std::string done = dir + "/parts/" + name + ".created";
  if (exists(done)) {
    std::printf("%s: next part %s registered before\n", wuname.c_str(), name.c_str());
    return 0;
  }
  if (!makedir(dir + "/parts")) return fail("can't make " + dir + "/parts: " + std::strerror(errno));
  if (const int e = census::writeatomically(data, census::continuationtext(next)))
    return fail("can't write " + data + ": " + std::strerror(e));
  // The estimate follows the trees left, as wugen estimates a whole unit.
  census::Lookup l;
  census::lookup({dir}, wuname, l);
  const int64_t left = l.found ? l.found->trees - r.res.rec.count : 0;
  const double est = 2e5 * static_cast<double>(left > 0 ? left : 0) + 1e9;
  char fpops[2][32];
  std::snprintf(fpops[0], sizeof fpops[0], "%.3g", est);
  std::snprintf(fpops[1], sizeof fpops[1], "%.3g", est * 1000);
  const std::string app = "treecensus";
  if (const int s = runtool(project, {"bin/stage_file", "--copy", data}); s != 0)
    return fail("bin/stage_file for " + name + " exited " + std::to_string(s));
  if (const int s = runtool(project, {"bin/create_work", "--appname", app, "--wu_name", name, "--wu_template",
                                      "templates/" + app + "_in.xml", "--result_template",
                                      "templates/" + app + "_out.xml", "--rsc_fpops_est", fpops[0],
                                      "--rsc_fpops_bound", fpops[1], name + ".txt"});
      s != 0)
    return fail("bin/create_work for " + name + " exited " + std::to_string(s));
  if (const int e = census::writeatomically(done, "")) return fail("can't write " + done + ": " + std::strerror(e));
  std::printf("%s: next part %s with %lld heads after tree %s\n", wuname.c_str(), name.c_str(),
              static_cast<long long>(next.headcount), census::chars(next.layout, next.node).c_str());
  return 0;
}

int assimilate(const std::string& dir, const std::string& project, const std::string& wuname,
               const std::string& path, const std::string& runtime) {
  char* end = nullptr;
  const double seconds = runtime.empty() ? 0 : std::strtod(runtime.c_str(), &end);
  if (!runtime.empty() && (end == runtime.c_str() || *end != '\0' || !(seconds >= 0) || !std::isfinite(seconds)))
    return fail("'" + runtime + "' is no run time in seconds");
  if (!plainname(wuname)) return fail("'" + wuname + "' is no work-unit name (letters, digits, '_', '-', '.')");
  census::ResultFile r;
  if (const std::string fault = census::readresultfile(path, r); !fault.empty())
    return fail(path + ": " + fault);
  if (!makedir(dir + "/results")) return fail("can't make " + dir + "/results: " + std::strerror(errno));
  const std::string filed = census::resultpath(dir, wuname);
  if (exists(filed)) {
    if (readtext(filed) != r.bytes)
      return fail(filed + " holds another result for " + wuname + "; left as it is");
  } else if (const int e = census::writeatomically(filed, r.bytes)) {
    return fail("can't write " + filed + ": " + std::strerror(e));
  }
  if (!runtime.empty()) {
    const std::string timed = census::runtimepath(dir, wuname);
    if (const int e = census::writeatomically(timed, runtime + "\n"))
      return fail("can't write " + timed + ": " + std::strerror(e));
  }
  if (r.res.form == Form::continuation) return nextpart(dir, project, wuname, r);
  std::printf("%s: final result filed\n", wuname.c_str());
  return 0;
}

bool numeric(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

int errored(const std::string& dir, const std::string& mask, const std::vector<std::string>& args) {
  std::string name;
  for (const std::string& a : args)
    if (!numeric(a)) {
      name = a;
      break;
    }
  if (name.empty()) name = args.empty() ? "?" : "id-" + args[0];
  if (!plainname(name) && name != "?") return fail("'" + name + "' is no work-unit name (letters, digits, '_', '-', '.')");
  const std::string path = census::errorspath(dir);
  std::string text = readtext(path);
  const std::string line = name + " " + mask + "\n";
  if (("\n" + text).find("\n" + line) == std::string::npos) {
    if (const int e = census::writeatomically(path, text + line)) return fail("can't write " + path + ": " + std::strerror(e));
  }
  std::printf("%s: ended in error (error mask %s), listed in %s\n", name.c_str(), mask.c_str(), path.c_str());
  return 0;
}

// Seconds since the program started.
const auto started = std::chrono::steady_clock::now();
double wallseconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); }

// The plan as wugen wrote it into the manifest's header: "unit size "
// and one of "H heads per unit", "at least T trees per unit", "1/K of the
// expected work still to plan per unit, at least W" or "expected work W per
// unit[, measured on one fresh tree in P]"; then "; seeds derived from B"
// or "; seed S for every unit".
census::PlanOptions planof(const census::Manifest& m) {
  census::PlanOptions o;
  o.node = m.node;
  for (const std::string& h : m.header) {
    const char* t = h.c_str();
    long long a = 0, b = 0;
    if (std::sscanf(t, " unit size %lld heads per unit", &a) == 1)
      o.heads = a;
    else if (std::sscanf(t, " unit size at least %lld trees per unit", &a) == 1)
      o.trees = a;
    else if (std::sscanf(t, " unit size 1/%lld of the expected work still to plan per unit, at least %lld", &a, &b) == 2)
      o.share = a, o.work = b;
    else if (std::sscanf(t, " unit size expected work %lld per unit, measured on one fresh tree in %lld", &a, &b) >= 1)
      o.work = a, o.pilot = b;
    else
      continue;
    const size_t semi = h.find(';');
    if (semi == std::string::npos) continue;
    long long seed = 0;
    if (std::sscanf(t + semi, "; seeds derived from %lld", &seed) == 1) {
      o.derived = true;
      o.seed = static_cast<uint32_t>(seed);
    } else if (std::sscanf(t + semi, "; seed %lld for every unit", &seed) == 1) {
      o.derived = false;
      o.seed = static_cast<uint32_t>(seed);
    }
  }
  return o;
}

int mergecensus(const std::string& dir) {
  census::Manifest m;
  if (const std::string fault = census::readmanifest(dir + "/manifest.txt", m); !fault.empty()) return fail(fault);
  std::vector<std::string> strays;
  std::vector<census::UnitOutcome> units = census::gridoutcomes(dir, m, strays);
  if (!census::countcaterpillars(m, units))
    std::fprintf(stderr, "tcassimilate: the manifest's units do not follow the enumeration; caterpillars not counted\n");
  // A result that belongs to no unit means the directory is not the plan's:
  // nothing is merged until it is sorted out.
  for (const std::string& s : strays) std::printf("%s: a result of no unit in the manifest\n", s.c_str());
  if (!strays.empty()) return 1;
  census::Merged merged;
  std::string summary;
  // The census's time is the grid's, as the server reported it; the time
  // of the merging runs is logged apart and never reported as the census's.
  const census::Times grid = census::gridtime(units);
  const std::string fault = census::writecensus(dir, planof(m), units, "tcassimilate --merge", wallseconds(),
                                                census::cpuseconds(), merged, summary, &grid);
  if (!fault.empty()) return fail(fault);
  std::fputs(summary.c_str(), stdout);
  std::printf("written: %s/census.json, %s/summary.txt\n", dir.c_str(), dir.c_str());
  return merged.complete ? 0 : 1;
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
  app.add_option("args", args, "WU_NAME RESULT [RUNTIME] (script_assimilator: wu_name files runtime)");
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
  if (merge) {
    if (!args.empty()) return fail("--merge takes no other arguments") + 1;
    return mergecensus(dir);
  }
  if (!mask.empty()) return errored(dir, mask, args);
  if (args.size() != 2 && args.size() != 3) {
    std::fprintf(stderr, "%s", app.help().c_str());
    return 2;
  }
  return assimilate(dir, project, args[0], args[1], args.size() == 3 ? args[2] : "");
}
