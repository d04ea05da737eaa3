/*
 * Reads back what a grid run has left in the census directory and turns it into one outcome per
 * planned unit. gridoutcomes loads the error list, then follows each unit through its chain of
 * parts, adding up work, run time and hard trees until a part is finished, missing or at fault.
 * The names used on the way are remembered, so that leftover result files can be told from strays.
 * countcaterpillars and gridtime work on the outcomes afterwards. CensusLock is separate: nothing
 * here takes it, so holding it is up to the caller.
 */
#include "tools/census/gridcensus.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace census {

std::string resultpath(const std::string& dir, const std::string& wuname) {
  return dir + "/results/" + wuname + ".txt";
}
std::string runtimepath(const std::string& dir, const std::string& wuname) {
  return dir + "/results/" + wuname + ".runtime";
}
std::string partpath(const std::string& dir, const std::string& wuname) { return dir + "/parts/" + wuname + ".txt"; }
std::string errorspath(const std::string& dir) { return dir + "/errors.txt"; }

CensusLock::CensusLock(const std::string& dir, double patience) {
  const std::string path = dir + "/.lock";
  // The lock file is created if absent and never removed: a writer that deleted it would let two
  // others lock different files under the same name. O_NOFOLLOW refuses a symbolic link, and
  // O_CLOEXEC keeps a program started later from inheriting the lock.
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    fault_ = "can't open the census directory's lock " + path + ": " + std::strerror(errno);
    return;
  }
  // Polled, so that a writer that hangs makes the others fail with a
  // message instead of waiting without end.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience);
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // A lock held elsewhere (EWOULDBLOCK) or an interrupted call (EINTR) is tried again until the
    // deadline; another error ends the wait at once.
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > until) {
      fault_ = errno == EWOULDBLOCK ? path + " is held by another writer of the census directory for over " +
                                          std::to_string(static_cast<int>(patience)) + " s; try again later"
                                    : "can't lock " + path + ": " + std::strerror(errno);
      close(fd_);
      fd_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

CensusLock::~CensusLock() {
  // Closing the descriptor releases the flock. After a failed constructor fd_ is -1 and there is
  // nothing to close.
  if (fd_ >= 0) close(fd_);
}

namespace {
// A missing errors.txt gives an empty map. A name without a mask gets "?", and a later line for
// the same name replaces the earlier one.
std::map<std::string, std::string> errors(const std::string& dir) {
  std::map<std::string, std::string> e;
  std::ifstream in(errorspath(dir));
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string name, mask;
    if (f >> name) e[name] = (f >> mask) ? mask : "?";
  }
  return e;
}

void follow(const std::string& dir, const std::map<std::string, std::string>& errs, UnitOutcome& u,
            std::set<std::string>& used) {
  for (int part = 0;; ++part) {
    const std::string wu = partname(u.plan.name, part);
    // Errors are looked up before results, so a part listed there is a fault even when its result
    // file exists.
    if (auto e = errs.find(wu); e != errs.end()) {
      u.fault = e->second == "invalid" ? wu + "'s canonical result was refused as invalid (kept in rejected/)"
                                       : wu + " ended in error (error mask " + e->second + ")";
      return;
    }
    const std::string path = resultpath(dir, wu);
    if (access(path.c_str(), F_OK) != 0) return;  // not in yet
    // Marked before it is read, so that an unreadable result is a fault of its unit and not a
    // stray as well.
    used.insert(wu);
    ResultFile f;
    if (const std::string fault = readresultfile(path, f); !fault.empty()) {
      u.fault = path + ": " + fault;
      return;
    }
    u.parts = part + 1;
    // A run time that is missing, unreadable or negative leaves timedparts behind parts, which
    // makes gridtime report the total as not known.
    double seconds = -1;
    if (std::ifstream rt(runtimepath(dir, wu)); rt >> seconds && seconds >= 0) {
      u.runtime += seconds;
      ++u.timedparts;
    }
    u.hardtrees.insert(u.hardtrees.end(), f.hardtrees.begin(), f.hardtrees.end());
    // Each part's work is below 2^63; their sum may not be.
    if (__builtin_add_overflow(u.work, f.res.rec.workpoint, &u.work)) {
      u.fault = path + ": work beyond a 64-bit count over the unit's parts";
      return;
    }
    // Overwritten by each part, so the record checked against the plan is that of the last part
    // read.
    u.end = f.res.rec;
    // A result that is not final may still leave nothing to continue. nextunit tells this through
    // finished; the next record it fills is not used here.
    bool finished = f.res.form == Form::final;
    if (!finished) {
      Record next;
      nextunit(f.res, next, finished);
      if (finished) u.end.headcount = 0;
    }
    if (finished) {
      u.finished = true;
      return;
    }
  }
}
}  // namespace

std::vector<UnitOutcome> gridoutcomes(const std::string& dir, const Manifest& m, std::vector<std::string>& strays) {
  const auto errs = errors(dir);
  std::vector<UnitOutcome> out;
  std::set<std::string> used;
  for (const Unit& plan : m.units) {
    UnitOutcome u;
    u.plan = plan;
    follow(dir, errs, u, used);
    // A unit still waiting for parts has neither finished nor a fault set, and is not compared
    // with its plan yet.
    if (u.finished && u.fault.empty()) u.fault = checkagainstplan(u.plan, u.end, m.node);
    out.push_back(u);
  }
  strays.clear();
  // Without a results directory there are simply no strays.
  if (DIR* d = opendir((dir + "/results").c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() < 5 || name.compare(name.size() - 4, 4, ".txt") != 0) continue;
      const std::string wu = name.substr(0, name.size() - 4);
      // A result left unused behind a unit's error still belongs to the plan;
      // only one of no unit (or part of one) is a stray.
      const size_t part = wu.rfind("_p");
      // For example, an unused "u7_p2" is cut at "_p" to "u7"; if the manifest has u7, the file is
      // not a stray.
      if (!used.count(wu) && !m.find(wu) && (part == std::string::npos || !m.find(wu.substr(0, part))))
        strays.push_back(wu);
    }
    closedir(d);
  }
  return out;
}

// The planner is set to one head per step, so a unit of 3 heads takes three steps and gets the sum
// of their counts. units must be in manifest order, since the planner only moves forward.
bool countcaterpillars(const Manifest& m, std::vector<UnitOutcome>& units) {
  PlanOptions o;
  o.node = m.node;
  o.heads = 1;
  o.caterpillars = true;
  Planner p(o);
  std::vector<int64_t> counts;
  Unit head;
  for (const UnitOutcome& u : units) {
    int64_t cats = 0;
    for (int64_t h = 0; h < u.plan.heads; ++h) {
      if (!p.next(head)) return false;
      cats += head.caterpillars;
    }
    // The last tree must agree at each unit's end, which shows a plan that has drifted from the
    // enumeration.
    if (chars(head.last, m.node) != chars(u.plan.last, m.node)) return false;
    counts.push_back(cats);
  }
  // Stored only after all units have matched, so a false return leaves them untouched.
  for (size_t i = 0; i < units.size(); ++i) units[i].plan.caterpillars = counts[i];
  return true;
}

Times gridtime(const std::vector<UnitOutcome>& units) {
  Times t;
  t.grid = true;
  for (const UnitOutcome& u : units) {
    if (!u.finished || !u.fault.empty()) continue;
    t.gridresults += u.parts;
    t.gridtimed += u.timedparts;
    t.gridseconds += u.runtime;
  }
  // With 3 results and 2 run times the total is not known; with no results at all it is not known
  // either.
  t.gridknown = t.gridresults > 0 && t.gridtimed == t.gridresults;
  return t;
}

}  // namespace census
