/*
 * Draws finished units at random from a seed, runs the application again on each of their parts,
 * and compares the new results byte for byte with the filed ones. spotrerun prepares a scratch
 * directory for every part before runjobs starts the first process, then appends the draw to
 * spotcheck.txt. Nothing but files links that half to the reporting half: spotdraws and spotadd
 * read spotcheck.txt and spot/ again and compare afresh with the results filed at that moment.
 * quorumtext stands apart and words the quorum found in the census directory.
 */
#include "tools/census/spotcheck.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "tools/census/cli.h"
#include "tools/census/gridcensus.h"

namespace census {

namespace {

// A file that can't be opened reads as an empty string, just like an empty file. The first draw
// relies on this when spotcheck.txt does not exist yet; where absence matters, callers ask
// exists() first.
std::string readtext(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

// Advances the caller's state and returns a mixed copy of it, so successive calls on one variable
// give the sequence. The unsigned arithmetic wraps by design.
uint64_t splitmix64(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// The fan is joined to the name without a separator, so it must be empty or end in a slash.
std::string spotpath(const std::string& dir, const std::string& wu, const std::string& fan) {
  return dir + "/spot/" + fan + wu + ".txt";
}

// The input of part k of a unit: wugen's data file for the first, the file
// the assimilator made from the continuation before for the others.
std::string inputpath(const std::string& dir, bool fanned, const SpotUnit& u, int part) {
  return part == 0 ? unitfile(dir, fanned, u.index, u.name) : partpath(dir, partname(u.name, part), fan(fanned, u.index));
}

struct Job {
  std::string wu, input, scratch, fan;
};

// Returns the child's pid, or -1 when fork failed; the child itself never returns from here. The
// application gets no arguments: it finds its input as data.txt in the scratch directory it is
// started in.
pid_t startjob(const std::string& app, const Job& j) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int in = open("/dev/null", O_RDONLY);
  // Must come before stdout.txt is opened, since that relative name has to land in the job's own
  // scratch directory.
  if (chdir(j.scratch.c_str()) != 0) _exit(127);
  const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
  execl(app.c_str(), app.c_str(), static_cast<char*>(nullptr));
  // _exit, not exit: the child holds copies of the parent's stdio buffers and exit handlers, which
  // must not run twice. runjobs reads 127 as "could not be started".
  _exit(127);
}

// Runs the jobs, `jobs` at a time; the result of each goes to spot/<wu>.txt.
std::string runjobs(const std::string& dir, const std::string& app, int jobs, const std::vector<Job>& all,
                    std::string& log) {
  // Points into `all`, which must stay unchanged while jobs run.
  std::map<pid_t, const Job*> running;
  std::string fault;
  size_t next = 0;
  while (next < all.size() || !running.empty()) {
    // After the first fault no further job starts, but those already running are still waited for
    // and their results kept. `jobs` must be at least 1, or the loop would end with nothing run;
    // spotrerun sees to that.
    while (fault.empty() && next < all.size() && static_cast<int>(running.size()) < jobs) {
      const pid_t pid = startjob(app, all[next]);
      if (pid < 0) return "can't start " + app + ": " + std::strerror(errno);
      running[pid] = &all[next++];
    }
    // Reached when a fault held back the remaining jobs and the last running one has been reaped;
    // waitpid would have no child to wait for.
    if (running.empty()) break;
    int st = 0;
    const pid_t pid = waitpid(-1, &st, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      return std::string("waiting for the application: ") + std::strerror(errno);
    }
    const auto it = running.find(pid);
    if (it == running.end()) continue;
    const Job& j = *it->second;
    running.erase(it);
    const std::string result = j.scratch + "/result.txt";
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0 || !exists(result)) {
      // The first fault is the one reported. Skipping the rest of the loop body also leaves the
      // scratch directory in place, so that the messages named here can be read.
      if (fault.empty())
        fault = j.wu + ": the application " + app +
                (WIFEXITED(st) && WEXITSTATUS(st) == 127 ? " could not be started"
                 : WIFEXITED(st) ? " exited " + std::to_string(WEXITSTATUS(st))
                                 : " was killed by signal " + std::to_string(WTERMSIG(st))) +
                " without a result (its messages: " + j.scratch + "/stderr.txt and stdout.txt)";
      continue;
    }
    const std::string spot = spotpath(dir, j.wu, j.fan);
    if (const int e = writeatomically(spot, readtext(result))) return "can't write " + spot + ": " + std::strerror(e);
    // A difference is logged but is no fault: the other jobs go on, and spotadd finds it again
    // from the kept file.
    const bool same = readtext(spot) == readtext(resultpath(dir, j.wu, j.fan));
    log += j.wu + (same ? ": identical\n" : ": DIFFERENT from the filed result\n");
    std::error_code ec;
    // An application that keeps evidence (treeevidence) left it beside the
    // result: kept as the part's, for tcassimilate --merge --evidence.
    if (exists(j.scratch + "/evidence.zst")) {
      if (const std::string e = makedirs(dir + "/evidence/" + j.fan); !e.empty()) return "can't make " + e;
      std::filesystem::rename(j.scratch + "/evidence.zst", dir + "/evidence/" + j.fan + j.wu + ".zst", ec);
      if (ec) return "can't keep the evidence of " + j.wu + ": " + ec.message();
    }
    std::filesystem::remove_all(j.scratch, ec);
  }
  return fault;
}

}  // namespace

int64_t spotcount(const std::string& amount, int64_t units) {
  if (amount.empty()) return -1;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(amount.c_str(), &end);
  // Written as !(v >= 0) so that NaN is refused along with negative numbers.
  if (errno || end == amount.c_str() || !(v >= 0)) return -1;
  const std::string rest = end;
  if (rest == "%") {
    if (v > 100) return -1;
    // Rounded up, less what decimal shares lose in binary: 7% of 100 is 7.
    const double share = v * static_cast<double>(units) / 100;
    // A share that is not whole draws one unit more: 2.5% of 130 is 3.25, so 4 units.
    return std::min<int64_t>(units, static_cast<int64_t>(std::ceil(share - 1e-9 * (1 + share))));
  }
  // "1e3" passes as 1000, "12.5" is refused. The bound keeps the conversion to an integer exact
  // and turns away infinity. Asking 500 of 40 units gives 40.
  if (!rest.empty() || v != std::floor(v) || v > 1e15) return -1;
  return std::min<int64_t>(units, static_cast<int64_t>(v));
}

// With the same seed and number of units, a larger count draws the smaller draw's units and more,
// because step i no longer touches the places before i.
std::vector<int64_t> spotdraw(uint64_t seed, int64_t count, int64_t units) {
  std::vector<int64_t> pool(static_cast<size_t>(units));
  for (int64_t i = 0; i < units; ++i) pool[static_cast<size_t>(i)] = i;
  uint64_t state = seed;
  for (int64_t i = 0; i < count && i < units; ++i) {
    const uint64_t range = static_cast<uint64_t>(units - i);
    // The high half of the 128-bit product scales the random number to 0..range-1 without a
    // division: with range 10, a number halfway through the 64-bit range gives 5.
    const uint64_t pick = static_cast<uint64_t>((static_cast<unsigned __int128>(splitmix64(state)) * range) >> 64);
    std::swap(pool[static_cast<size_t>(i)], pool[static_cast<size_t>(i) + pick]);
  }
  pool.resize(static_cast<size_t>(std::min(count, units)));
  std::sort(pool.begin(), pool.end());
  return pool;
}

std::string spotrerun(const std::string& dir, const std::vector<SpotUnit>& finished, bool fanned,
                      const SpotOptions& o, std::string& log) {
  if (access(o.app.c_str(), X_OK) != 0) return "can't run the application " + o.app + ": " + std::strerror(errno);
  const int64_t count = spotcount(o.amount, static_cast<int64_t>(finished.size()));
  if (count < 0) return "'" + o.amount + "' is neither a number of units nor a share such as 2%";
  uint64_t seed = o.seed;
  if (!o.seeded) {
    std::random_device rd;
    // Clearing the top bit keeps the seed within int64_t. It goes into the draw's record, so the
    // same draw can be made again by passing it as a given seed.
    seed = ((static_cast<uint64_t>(rd()) << 32) ^ rd()) & INT64_MAX;  // given back as a count
  }
  if (const std::string e = makedirs(dir + "/spot"); !e.empty()) return "can't make " + e;
  // The re-runs write and delete in spot/: a symlink there would lead them
  // out of the census directory.
  if (struct stat st; lstat((dir + "/spot").c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return dir + "/spot is not a directory of the census directory's own (a symlink?); move it away";
  std::vector<Job> jobs;
  int64_t trees = 0, work = 0;
  for (const int64_t i : spotdraw(seed, count, static_cast<int64_t>(finished.size()))) {
    const SpotUnit& u = finished[static_cast<size_t>(i)];
    trees += u.trees;
    work += u.work;
    const std::string f = fan(fanned, u.index);
    if (!f.empty())
      if (const std::string e = makedirs(dir + "/spot/" + f); !e.empty()) return "can't make " + e;
    // Each part starts from its own input file, so the parts of one unit need not wait for each
    // other and may run at the same time.
    for (int part = 0; part < u.parts; ++part) {
      Job j{partname(u.name, part), inputpath(dir, fanned, u, part), dir + "/spot/run-" + partname(u.name, part), f};
      if (!exists(j.input)) return j.wu + ": its input " + j.input + " is missing";
      std::error_code ec;
      // Leftovers of an earlier failed run must go: an old result.txt would otherwise pass for the
      // new one.
      std::filesystem::remove_all(j.scratch, ec);
      if (const std::string e = makedirs(j.scratch); !e.empty()) return "can't make " + e;
      if (const int e = writeatomically(j.scratch + "/data.txt", readtext(j.input), false))
        return "can't write " + j.scratch + "/data.txt: " + std::strerror(e);
      jobs.push_back(j);
    }
  }
  const std::string draw = std::to_string(count) + " of " + std::to_string(finished.size()) + " units, asked " + o.amount +
                           ", seed " + std::to_string(seed);
  // The cost in the plan's terms: the drawn units' work as their results
  // count it, in hours of a reference core (plan.h), spread over the cores.
  char cost[256];
  // Both terms are seconds until the division by 3600. A billion trees with no work come to 3800
  // seconds, about 1.06 hours, or 0.264 hours on 4 cores.
  const double hours = (static_cast<double>(work) * secondsperwork + 3.8e-6 * static_cast<double>(trees)) / 3600;
  std::snprintf(cost, sizeof cost, "%lld trees, work %lld: about %.3g reference-core hours, %.3g hours on %d cores",
                static_cast<long long>(trees), static_cast<long long>(work), hours, hours / std::max(o.jobs, 1),
                std::max(o.jobs, 1));
  log += "re-running " + draw + ": " + std::to_string(jobs.size()) + " work units on " + std::to_string(o.jobs) +
         " cores\n" + "cost: " + cost + "\n";
  // The draw is recorded once its re-runs are over, with what became of
  // them: a draw that was stopped or failed compared nothing.
  const std::string fault = runjobs(dir, o.app, o.jobs < 1 ? 1 : o.jobs, jobs, log);
  // The whole file is written again with the new line at its end, so earlier draws stay.
  const std::string record = readtext(dir + "/spotcheck.txt") + draw + (fault.empty() ? "" : ": failed, not all compared") + "\n";
  if (const int e = writeatomically(dir + "/spotcheck.txt", record))
    return "can't write " + dir + "/spotcheck.txt: " + std::strerror(e);
  return fault;
}

SpotReport spotdraws(const std::string& dir) {
  SpotReport r;
  std::istringstream draws(readtext(dir + "/spotcheck.txt"));
  for (std::string line; std::getline(draws, line);)
    if (!line.empty()) r.draws.push_back(line);
  return r;
}

// Adds one unit to the running totals, so a caller can pass units one by one after spotdraws.
// Unfinished or faulty units count nowhere.
void spotadd(const std::string& dir, bool fanned, const UnitOutcome& u, SpotReport& r) {
  if (!u.finished || !u.fault.empty()) return;
  ++r.units;
  const std::string f = fan(fanned, u.plan.index);
  bool all = u.parts > 0;
  for (int part = 0; part < u.parts; ++part) {
    const std::string wu = partname(u.plan.name, part), spot = spotpath(dir, wu, f);
    if (!exists(spot)) {
      // A part without a kept result is no difference, but it keeps the unit from being covered:
      // with parts 0 and 1 identical and part 2 not re-run, `identical` grows by two and `covered`
      // stays.
      all = false;
      continue;
    }
    const std::string filed = resultpath(dir, wu, f);
    if (readtext(spot) == readtext(filed)) {
      r.identical.push_back(wu);
      continue;
    }
    all = false;
    r.different.push_back(wu + ": the server's re-run " + spot + " differs from the filed result " + filed +
                          ", which the hosts of work unit " + wu + " returned (the project's database lists them)");
  }
  if (all) ++r.covered;
}

SpotReport spotreport(const std::string& dir, const std::vector<UnitOutcome>& units, bool fanned) {
  SpotReport r = spotdraws(dir);
  for (const UnitOutcome& u : units) spotadd(dir, fanned, u, r);
  return r;
}

std::string quorumtext(const std::string& dir) {
  // The quorum as the server registered the units: create_work.sh notes
  // it for every batch (batches/<first unit>.done).
  std::set<std::string> registered;
  if (DIR* d = opendir((dir + "/batches").c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() < 6 || name.compare(name.size() - 5, 5, ".done") != 0) continue;
      std::istringstream in(readtext(dir + "/batches/" + name));
      // Only the first word of the note counts. The set drops repeats, so several values appear
      // only when batches were registered with different quorums.
      if (std::string q; in >> q) registered.insert(q);
    }
    closedir(d);
  }
  if (!registered.empty()) {
    std::string qs;
    for (const std::string& q : registered) qs += (qs.empty() ? "" : " or ") + q;
    return "each result the project's validator accepted, with min_quorum " + qs +
           " (as create_work.sh registered the units)";
  }
  std::string q;
  if (DIR* d = opendir((dir + "/templates").c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() < 7 || name.compare(name.size() - 7, 7, "_in.xml") != 0) continue;
      const std::string t = readtext(dir + "/templates/" + name);
      const size_t a = t.find("<min_quorum>"), b = t.find("</min_quorum>");
      // 12 is the length of the opening tag, so the value starts at a + 12; an empty element is
      // passed over.
      if (a != std::string::npos && b != std::string::npos && b > a + 12)
        q = "each result the project's validator accepted, with min_quorum " + t.substr(a + 12, b - a - 12) +
            " (templates/" + name + ")";
    }
    closedir(d);
  }
  return q.empty() ? "each result the project's validator accepted (min_quorum not known)" : q;
}

}  // namespace census
