// A whole census on this machine.
//
//   localcensus [options] [N]          N nodes, 3 to 39 (default 16)
//     -d, --dir DIR         working directory (default ./census-n<N>)
//     -W, --work W          units by expected work (the default): each takes
//                           1/S of the expected work still to plan, but at
//                           least W (default 25000000, about 0.25 s of a
//                           reference core); they are started largest first
//     --share S             S (default 64); 0: every unit about W
//     -H, --heads H         instead: H heads per unit
//     -T, --trees T         instead: whole heads until a unit covers T trees
//     -s, --seed S          seed S for every unit; or
//     -b, --base-seed B     seeds derived per unit from B (default, B = 1;
//                           the derivation is wugen's)
//     -j, --jobs J          units run at once (default: the cores usable)
//     -a, --app PATH        the application (default: treecensus beside
//                           this program)
//     -r, --retries R       runs more of a unit whose application died
//                           without a result (default 2)
//     -c, --checkpoint-period S
//                           seconds between the application's checkpoints
//                           (default 5; written to init_data.xml)
//     -e, --evidence        keep every tree's labelling: the units run
//                           treeevidence (beside this program, or --app) in
//                           place of the application, and the census ends
//                           with treeverify's independent check of them
//
// DIR holds manifest.txt (the plan, as wugen writes it) and one directory per
// unit, named as in the manifest, with data.txt, init_data.xml and whatever
// the application leaves there.  A unit stopped on the work limit goes on in
// DIR/<unit>/part-1, part-2, ... from its continuation.  At the end DIR holds
// census.json (the merged census), resolved.txt (the hard trees settled),
// runs.txt (the time of every run), results.sha256 (the SHA-256 of every
// unit's result.txt, by which summary.txt cites them) and summary.txt
// (printed too).  With
// --evidence each unit's directory (and part) holds evidence.zst, DIR holds
// settled.zst (the labellings no unit keeps) and evidence.sha256 (the
// SHA-256 of every evidence file's lines; the digest the summary gives is
// that of all their lines, the files in the listing's order).
//
// A unit is over once its result.txt is complete and valid: the next one
// starts then, while the finished process still sleeps in the runtime's
// finish; it is reaped later, and killed at the end of the census.
//
// Started again with the same arguments after an interruption, it keeps the
// finished units (their result.txt is a valid final form) and runs the
// others again in their directories, where the application resumes from its
// own checkpoint.
//
// Exit status: 0 the census is complete and its total agrees with A000055;
// 1 a unit failed, the total disagrees or the evidence asked for was
// refused; 2 bad arguments, DIR in use by another localcensus, output that
// can't be written, too little free space for the units' files, or a unit
// directory that can't be written (a full disk: the census stops at once,
// resumable); 128 + signal when
// stopped by SIGINT, SIGTERM or SIGHUP.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "record/record.h"
#include "tools/census/citation.h"
#include "tools/census/cli.h"
#include "tools/census/merge.h"
#include "tools/census/plan.h"
#include "tools/census/results.h"
#include "tools/evidence/check.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t stopsignal = 0;
int wakepipe[2] = {-1, -1};

void onstop(int sig) {
  stopsignal = sig;
  const int e = errno;
  [[maybe_unused]] ssize_t n = write(wakepipe[1], "s", 1);
  errno = e;
}

void onchild(int) {
  const int e = errno;
  [[maybe_unused]] ssize_t n = write(wakepipe[1], "c", 1);
  errno = e;
}

struct Options {
  census::PlanOptions plan;
  std::string dir;
  std::string app;
  int jobs = 0;
  int retries = 2;
  int ckptperiod = 5;
  bool evidence = false;
};

enum class Phase { pending, running, done, failed };

struct Run {
  census::UnitOutcome out;
  std::string dir;
  int part = 0;  // the part that runs next, or ran last
  Phase state = Phase::pending;
  int attempts = 0;
  int64_t progress = 0;  // trees known to be done
  pid_t pid = 0;         // while running
};

// A child that has written its result and lingers in the runtime's final
// wait; it no longer counts as a job.
std::vector<pid_t> lingering;

bool tty = false;
std::string barline;

void clearbar() {
  if (tty && !barline.empty()) std::fputs("\r\033[K", stdout);
}

void say(const std::string& text) {
  clearbar();
  std::fprintf(stdout, "%s\n", text.c_str());
  if (tty && !barline.empty()) std::fputs(barline.c_str(), stdout);
  std::fflush(stdout);
}

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "localcensus: %s\n", text.c_str());
  std::exit(2);
}

bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

std::string readtext(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const std::string& path, const std::string& text, bool durable = true) {
  if (const int e = census::writeatomically(path, text, durable))
    fatal("can't write " + path + ": " + census::writefault(e));
}

// Whether files can be written in `dir`: empty, or why not (a full disk, a
// directory this user may not write).  A unit that died for that would die
// again on every retry, and so would every other unit.
std::string writefault(const std::string& dir) {
  const std::string probe = dir + "/.localcensus-probe";
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::strerror(errno);
  static const char block[4096] = {};
  int e = 0;
  if (write(fd, block, sizeof block) != static_cast<ssize_t>(sizeof block) || fsync(fd) != 0) e = errno ? errno : ENOSPC;
  if (close(fd) != 0 && e == 0) e = errno;
  unlink(probe.c_str());
  if (e == 0) {
    struct statvfs fs;
    if (statvfs(dir.c_str(), &fs) == 0 && fs.f_bavail == 0) e = ENOSPC;
  }
  return e ? std::strerror(e) : "";
}

std::string partdir(const Run& r, int part) { return part == 0 ? r.dir : r.dir + "/part-" + std::to_string(part); }

// The input files of a part follow from the plan or from the result before,
// so they are compared and rewritten rather than trusted: one cut short by a
// power loss is repaired on the next start, and they need not wait for the
// disk one by one.
void ensurepart(const Options& o, const std::string& dir, const std::string& data) {
  if (const std::string e = census::makedirs(dir); !e.empty()) fatal("can't make directory " + e);
  if (readtext(dir + "/data.txt") != data) put(dir + "/data.txt", data, false);
  // The standalone runtime checkpoints every 300 s unless told otherwise.
  const std::string init = "<app_init_data>\n<checkpoint_period>" + std::to_string(o.ckptperiod) +
                           "</checkpoint_period>\n</app_init_data>\n";
  if (readtext(dir + "/init_data.xml") != init) put(dir + "/init_data.xml", init, false);
}

// Follows the unit's chain of results from its first part and sets its
// state: done, failed, or pending at the part that must run.  A malformed
// result found at the start of a run is set aside and its part runs again;
// one that a run has just written is a fault of the unit.
void settle(const Options& o, Run& r, bool atstart) {
  const int node = o.plan.node;
  census::UnitOutcome& u = r.out;
  u.hardtrees.clear();
  u.work = 0;
  u.finished = false;
  u.fault.clear();
  std::string data = census::plaintext(u.plan, node);
  for (int p = 0;; ++p) {
    const std::string dir = partdir(r, p);
    ensurepart(o, dir, data);
    const std::string path = dir + "/result.txt";
    r.part = p;
    r.state = Phase::pending;
    if (!exists(path)) return;
    census::ResultFile f;
    std::string fault = census::readresultfile(path, f);
    if (fault.empty() && f.res.rec.node != node)
      fault = "a result for " + std::to_string(f.res.rec.node) + " nodes";
    if (!fault.empty()) {
      if (atstart) {
        say(path + ": " + fault + "; set aside as result.txt.bad, the unit runs again");
        std::rename(path.c_str(), (path + ".bad").c_str());
        return;
      }
      u.fault = path + ": " + fault;
      r.state = Phase::failed;
      return;
    }
    u.parts = p + 1;
    u.hardtrees.insert(u.hardtrees.end(), f.hardtrees.begin(), f.hardtrees.end());
    u.work += f.res.rec.workpoint;
    u.end = f.res.rec;
    r.progress = f.res.rec.count;
    bool finished = f.res.form == Form::final;
    if (!finished) {
      Record next;
      census::nextunit(f.res, next, finished);
      if (finished) u.end.headcount = 0;
      data = census::continuationtext(next);
    }
    if (finished) {
      u.finished = true;
      const std::string d = census::checkagainstplan(u.plan, u.end, node);
      if (!d.empty()) u.fault = path + ": " + d;
      r.state = d.empty() ? Phase::done : Phase::failed;
      return;
    }
  }
}

std::string absolute(const std::string& p) {
  if (!p.empty() && p[0] == '/') return p;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return p;
  return std::string(cwd) + "/" + p;
}

int usablecores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

// Signals stay blocked from the fork until the child has dropped the
// runner's handlers: a stop signal that reached the child in between would
// run the runner's handler there, and the child would go on to start the
// application after all, orphaned, in the unit's directory.
pid_t start(const Options& o, const std::string& dir) {
  const pid_t parent = getpid();
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  const pid_t pid = fork();
  if (pid < 0) {
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return -1;
  }
  if (pid == 0) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) signal(sig, SIG_DFL);
    // Its own process group, so that a Ctrl-C reaches only the runner, which
    // stops its children itself; and it ends with the runner, however the
    // runner ends (a death signal that comes while signals are blocked is
    // taken when they are unblocked).
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
    execl(o.app.c_str(), o.app.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return pid;
}

std::string howended(int status) {
  if (WIFSIGNALED(status)) {
    const char* name = strsignal(WTERMSIG(status));
    return "was killed by signal " + std::to_string(WTERMSIG(status)) + (name ? std::string(" (") + name + ")" : "");
  }
  return "exited with status " + std::to_string(WEXITSTATUS(status));
}

// The application's last words: its output of every run is appended.
std::string lastline(const std::string& path) {
  std::string t = readtext(path);
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  const size_t nl = t.rfind('\n');
  if (nl != std::string::npos) t.erase(0, nl + 1);
  if (t.size() > 200) t.resize(200);
  return t;
}

std::string hms(double s) {
  if (!(s >= 0) || s > 360000) return "--:--";
  const long t = static_cast<long>(s + 0.5);
  char b[32];
  if (t >= 3600)
    std::snprintf(b, sizeof b, "%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
  else
    std::snprintf(b, sizeof b, "%ld:%02ld", t / 60, t % 60);
  return b;
}

int columns() {
  winsize w;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 20) return w.ws_col;
  return 80;
}

struct Progress {
  int64_t units = 0, unitsdone = 0, trees = 0, treesdone = 0, startdone = 0;
  Clock::time_point begun = Clock::now(), lastdraw{}, lastline = Clock::now();
};

void showprogress(Progress& p, bool force) {
  const auto now = Clock::now();
  const double secs = std::chrono::duration<double>(now - p.begun).count();
  const double rate = secs > 0 ? static_cast<double>(p.treesdone - p.startdone) / secs : 0;
  const double left = rate > 0 ? static_cast<double>(p.trees - p.treesdone) / rate : -1;
  const double frac = p.trees > 0 ? static_cast<double>(p.treesdone) / static_cast<double>(p.trees) : 1;
  char text[256];
  std::snprintf(text, sizeof text, "%lld/%lld units  %lld/%lld trees  %.0f trees/s  %s left",
                static_cast<long long>(p.unitsdone), static_cast<long long>(p.units),
                static_cast<long long>(p.treesdone), static_cast<long long>(p.trees), rate, hms(left).c_str());
  if (tty) {
    if (!force && now - p.lastdraw < std::chrono::milliseconds(200)) return;
    p.lastdraw = now;
    const int width = columns() - static_cast<int>(std::strlen(text)) - 10;
    std::string bar;
    if (width >= 10) {
      const int fill = static_cast<int>(frac * width);
      bar = "[" + std::string(static_cast<size_t>(fill), '#') + std::string(static_cast<size_t>(width - fill), '.') +
            "] ";
    }
    char pct[16];
    std::snprintf(pct, sizeof pct, "%3.0f%% ", 100 * frac);
    barline = "\r\033[K" + bar + pct + text;
    std::fputs(barline.c_str(), stdout);
    std::fflush(stdout);
  } else {
    if (!force && now - p.lastline < std::chrono::seconds(5)) return;
    p.lastline = now;
    std::printf("progress: %s (%.0f%%)\n", text, 100 * frac);
    std::fflush(stdout);
  }
}

int64_t checkpointcount(const std::string& dir) {
  FILE* f = std::fopen((dir + "/ckpt.txt").c_str(), "r");
  if (!f) return -1;
  Record r;
  const char* fault = readcheckpoint(f, r);
  std::fclose(f);
  return fault ? -1 : r.count;
}

// Each unit takes 1/64 of the expected work still to plan, but no less than
// about a quarter of a second of a reference core.
constexpr int64_t defaultshare = 64;
constexpr int64_t defaultwork = 25000000;

Options parse(int argc, char** argv) {
  Options o;
  std::string node = "16", heads, trees, work, share, seed, base, jobs, retries = "2", period = "5";
  CLI::App app("A whole census of the free trees with N nodes on this machine.  Started again with the same "
               "arguments, it resumes an interrupted census.",
               "localcensus");
  app.add_option("N", node, "nodes, 3 to 39 (default 16)")->type_name("N")->check(census::countcheck("the node count", 3, maxnode));
  app.add_option("-d,--dir", o.dir, "working directory (default ./census-n<N>)")->type_name("DIR");
  CLI::Option* h = app.add_option("-H,--heads", heads, "heads per unit")->type_name("H")
                       ->check(census::countcheck("the heads per unit", 1, INT64_MAX));
  CLI::Option* t = app.add_option("-T,--trees", trees, "instead: whole heads until a unit covers T trees")->type_name("T")
                       ->check(census::countcheck("the trees per unit", 1, INT64_MAX));
  CLI::Option* w = app.add_option("-W,--work", work,
                                  "instead: units by expected work (workpoints, about 1e-8 s of a reference core "
                                  "each), at least W (default 25000000)")->type_name("W")
                       ->check(census::countcheck("the work per unit", 1, INT64_MAX));
  CLI::Option* sh = app.add_option("--share", share,
                                   "each unit takes 1/S of the expected work still to plan (default 64; 0: every "
                                   "unit about --work)")->type_name("S")
                        ->check(census::countcheck("the share", 0, INT64_MAX));
  h->excludes(t)->excludes(w)->excludes(sh);
  t->excludes(w)->excludes(sh);
  CLI::Option* s = app.add_option("-s,--seed", seed, "seed S for every unit")->type_name("S")
                       ->check(census::countcheck("a seed", 0, UINT32_MAX));
  CLI::Option* b = app.add_option("-b,--base-seed", base, "a seed per unit derived from B (default, B = 1)")->type_name("B")
                       ->check(census::countcheck("a seed", 0, UINT32_MAX));
  s->excludes(b);
  app.add_option("-j,--jobs", jobs, "units run at once (default: every usable core)")->type_name("J")
      ->check(census::countcheck("the jobs", 1, 4096));
  app.add_option("-a,--app", o.app, "the application (default: treecensus beside localcensus)")->type_name("PATH");
  app.add_option("-r,--retries", retries, "runs more of a unit whose application died (default 2)")->type_name("R")
      ->check(census::countcheck("the retries", 0, 1000));
  app.add_option("-c,--checkpoint-period", period, "seconds between the application's checkpoints (default 5)")->type_name("S")
      ->check(census::countcheck("the checkpoint period", 1, 86400));
  app.add_flag("-e,--evidence", o.evidence,
               "keep every tree's labelling (the units run treeevidence, or --app) and check them independently "
               "with treeverify at the end");
  if (const int status = cli::parse(app, argc, argv); status >= 0) std::exit(status);

  o.plan.node = static_cast<int>(census::tocount(node));
  o.plan.heads = heads.empty() ? 0 : census::tocount(heads);
  o.plan.trees = trees.empty() ? 0 : census::tocount(trees);
  if (o.plan.heads == 0 && o.plan.trees == 0) {
    // Units by expected work, shrinking towards the end of the plan and
    // started largest first: the cores finish together, and a unit is
    // never so small that starting a process is a noticeable part of it.
    o.plan.work = work.empty() ? defaultwork : census::tocount(work);
    o.plan.share = share.empty() ? defaultshare : census::tocount(share);
  }
  if (!seed.empty() || !base.empty()) {
    o.plan.derived = seed.empty();
    o.plan.seed = static_cast<uint32_t>(census::tocount(seed.empty() ? base : seed));
  }
  o.jobs = jobs.empty() ? usablecores() : static_cast<int>(census::tocount(jobs));
  o.retries = static_cast<int>(census::tocount(retries));
  o.ckptperiod = static_cast<int>(census::tocount(period));
  o.plan.caterpillars = true;
  o.plan.threads = o.jobs;
  if (o.dir.empty()) o.dir = "census-n" + std::to_string(o.plan.node);
  if (o.app.empty()) o.app = census::selfdir() + (o.evidence ? "/treeevidence" : "/treecensus");
  o.app = absolute(o.app);
  if (access(o.app.c_str(), X_OK) != 0)
    fatal("the application " + o.app + " is missing or not executable (build it, or name it with --app)");
  return o;
}

void stopall(std::vector<Run>& runs, int sig) {
  for (Run& r : runs)
    if (r.state == Phase::running) kill(-r.pid, sig);
  for (pid_t p : lingering) kill(-p, sig);
}

// Waits for every child, running or lingering; after `patience` they are
// killed.
void reapall(std::vector<Run>& runs, double patience) {
  const auto until = Clock::now() + std::chrono::duration<double>(patience);
  bool killed = false;
  for (;;) {
    int st = 0;
    const pid_t p = waitpid(-1, &st, WNOHANG);
    if (p < 0 && errno == ECHILD) break;
    if (p > 0) continue;
    if (!killed && Clock::now() > until) {
      stopall(runs, SIGKILL);
      killed = true;
    }
    poll(nullptr, 0, 20);
  }
  lingering.clear();
}

// One runner per directory: two would run every unit twice and race on
// census.json.  The lock belongs to this process alone and ends with it: a
// child forked to start an application holds no share of it, so a runner
// started again at once after this one was killed finds the directory
// free.  Its file doubles as the test that DIR is writable.
void lockdir(const Options& o) {
  if (const std::string e = census::makedirs(o.dir); !e.empty()) fatal("can't make the directory " + e);
  static const census::FileLock lock(o.dir + "/.lock", census::FileLock::Kind::process, 0);
  switch (lock.fault()) {
    case census::FileLock::Fault::none: return;
    case census::FileLock::Fault::open: fatal("can't write in " + o.dir + ": " + std::strerror(lock.error()));
    case census::FileLock::Fault::busy:
      fatal(o.dir + " is in use by another localcensus; wait for it to end, or give another --dir");
    case census::FileLock::Fault::lock: fatal("can't lock " + o.dir + "/.lock: " + std::strerror(lock.error()));
  }
}

void catchsignals() {
  if (pipe2(wakepipe, O_NONBLOCK | O_CLOEXEC) != 0) fatal(std::string("pipe: ") + std::strerror(errno));
  struct sigaction sa = {};
  sa.sa_handler = onstop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sa.sa_handler = onchild;
  sa.sa_flags = SA_NOCLDSTOP;
  sigaction(SIGCHLD, &sa, nullptr);
}

// The census of one run of the runner: its units, the queue of parts to
// run, and the supervision of the applications started for them.
class Census {
 public:
  explicit Census(const Options& o) : o_(o) {}

  // The plan, checked against the manifest of an earlier run, and each
  // unit's state from the results already there; a directory that holds
  // another census is not touched.
  void layout();
  // Runs the pending parts until every unit is done or failed, or a stop
  // signal came.
  void supervise();
  // After a stop signal: the children stopped, the run's time (since
  // `started`) logged.
  int stopped(Clock::time_point started);
  // After a fault no retry mends (a full disk): the children stopped, the
  // fault told once.
  const std::string& halt() const { return halt_; }
  int halted(Clock::time_point started);
  // The merged census written, with the run's time, and its summary printed.
  int merge(Clock::time_point started);

 private:
  void tally();
  void startjobs();
  void harvest(Run& r, bool exited, int status);
  void reapexited();
  void lookforresults(bool progressdue);

  std::string halt_;  // why the census stopped at once, when it did
  const Options& o_;
  std::vector<Run> runs_;
  std::vector<size_t> queue_;
  size_t qi_ = 0;
  int running_ = 0;
  Progress prog_;
  bool evidenceok_ = false;
};

void Census::layout() {
  const int node = o_.plan.node;
  if (census::freetrees(node) > 50000000)
    say("laying out the units: an enumeration of the " + std::to_string(census::freetrees(node)) + " trees first");
  for (const census::Unit& u : census::planunits(o_.plan)) {
    Run r;
    r.out.plan = u;
    r.dir = o_.dir + "/" + u.name;
    runs_.push_back(r);
  }
  // The units' files (data, checkpoint, result, output, each a block or
  // two) must fit before the first is written.
  if (struct statvfs fs; statvfs(o_.dir.c_str(), &fs) == 0) {
    const double free = static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
    const double need = 32768.0 * static_cast<double>(runs_.size()) + 1048576;
    if (free < need)
      fatal(o_.dir + " has " + std::to_string(static_cast<long long>(free / 1024)) + " kB free; the census's " +
            std::to_string(runs_.size()) + " units need about " + std::to_string(static_cast<long long>(need / 1024)) +
            " kB: free some space or give another --dir");
  }
  int64_t heads = 0, trees = 0;
  std::string lines;
  for (const Run& r : runs_) {
    heads += r.out.plan.heads;
    trees += r.out.plan.trees;
    lines += census::manifestline(r.out.plan, node);
  }
  const std::string manifest =
      census::manifestheader(o_.plan, static_cast<int64_t>(runs_.size()), heads, trees) + lines;
  const std::string manifestpath = o_.dir + "/manifest.txt";
  const bool resumed = exists(manifestpath);
  if (resumed && readtext(manifestpath) != manifest)
    fatal(o_.dir + " holds a census made with other arguments (see its manifest.txt); "
                   "give the same arguments or another --dir");

  for (Run& r : runs_) {
    settle(o_, r, true);
    if (r.state == Phase::failed)
      say(r.out.plan.name + ": " + r.out.fault + " (not merged; remove " + r.dir + " to run the unit again)");
  }
  // The manifest last: its presence says that every unit was laid out.
  if (!resumed) put(manifestpath, manifest);

  prog_.units = static_cast<int64_t>(runs_.size());
  prog_.trees = trees;
  for (size_t i = 0; i < runs_.size(); ++i)
    if (runs_[i].state == Phase::pending) queue_.push_back(i);
  // Largest first, so that the units left for the end are the small ones.
  std::stable_sort(queue_.begin(), queue_.end(),
                   [&](size_t a, size_t b) { return runs_[a].out.plan.work > runs_[b].out.plan.work; });
  tally();
  prog_.startdone = prog_.treesdone;
  char line[256];
  std::snprintf(line, sizeof line, "census of %d nodes in %s: %zu units, %zu to run, %d jobs, %s", node,
                o_.dir.c_str(), runs_.size(), queue_.size(), o_.jobs, o_.app.c_str());
  say(line);
}

void Census::tally() {
  prog_.unitsdone = prog_.treesdone = 0;
  for (const Run& r : runs_) {
    if (r.state == Phase::done) ++prog_.unitsdone;
    prog_.treesdone += r.state == Phase::done ? r.out.plan.trees : std::min(r.progress, r.out.plan.trees);
  }
}

void Census::startjobs() {
  while (running_ < o_.jobs && qi_ < queue_.size() && !stopsignal) {
    Run& r = runs_[queue_[qi_++]];
    r.pid = start(o_, partdir(r, r.part));
    if (r.pid < 0) fatal(std::string("can't start the application: ") + std::strerror(errno));
    ++r.attempts;
    r.state = Phase::running;
    ++running_;
  }
}

// A part whose result is there is over, whether its process has exited or
// still waits inside the runtime's finish.
void Census::harvest(Run& r, bool exited, int status) {
  const int part = r.part;
  settle(o_, r, false);
  if (r.state == Phase::pending && r.part == part) {
    // No result: the application died or stopped before the end.
    if (!exited) {
      r.state = Phase::running;
      return;
    }
    std::string why = "the application " + howended(status);
    const std::string out = lastline(partdir(r, part) + "/stdout.txt");
    if (!out.empty()) why += " (" + out + ")";
    if (const std::string fault = writefault(partdir(r, part)); !fault.empty()) {
      halt_ = "can't write in " + partdir(r, part) + ": " + fault + "; " + r.out.plan.name + " stopped there (" + why +
              ").  Mend it (free space, or let this user write there) and run the same command again to resume";
      r.state = Phase::pending;
      --running_;
      r.pid = 0;
      return;
    }
    if (r.attempts <= o_.retries && !stopsignal) {
      say(r.out.plan.name + ": no result, " + why + "; running it again");
      queue_.push_back(static_cast<size_t>(&r - runs_.data()));
    } else {
      r.state = Phase::failed;
      r.out.fault = "no result in " + partdir(r, part) + ", " + why;
      say(r.out.plan.name + ": " + r.out.fault);
    }
  } else if (r.state == Phase::pending) {
    queue_.push_back(static_cast<size_t>(&r - runs_.data()));  // the next part
    r.attempts = 0;
  } else if (r.state == Phase::failed) {
    say(r.out.plan.name + ": " + r.out.fault + " (not merged)");
  }
  --running_;
  if (!exited) lingering.push_back(r.pid);
  r.pid = 0;
}

void Census::reapexited() {
  for (int st = 0;;) {
    const pid_t p = waitpid(-1, &st, WNOHANG);
    if (p <= 0) break;
    for (Run& r : runs_)
      if (r.state == Phase::running && r.pid == p) harvest(r, true, st);
    for (size_t i = 0; i < lingering.size(); ++i)
      if (lingering[i] == p) lingering.erase(lingering.begin() + static_cast<long>(i--));
  }
}

// A result written by a process that still waits in the runtime's finish
// sends no signal: the look into every running unit's directory finds it,
// and it comes often, since a core stays idle until then.  The checkpoints,
// read only for the progress display, are looked at less often.
void Census::lookforresults(bool progressdue) {
  for (Run& r : runs_) {
    if (r.state != Phase::running) continue;
    const std::string dir = partdir(r, r.part);
    if (exists(dir + "/result.txt")) {
      census::ResultFile f;
      if (census::readresultfile(dir + "/result.txt", f).empty()) harvest(r, false, 0);
    } else if (progressdue) {
      if (const int64_t c = checkpointcount(dir); c > r.progress) r.progress = c;
    }
  }
}

void Census::supervise() {
  Clock::time_point lastprogress{};
  while (!stopsignal && halt_.empty()) {
    startjobs();
    if (running_ == 0) break;
    // Woken by a child's end or a stop signal, or after a short wait.
    pollfd pf = {wakepipe[0], POLLIN, 0};
    poll(&pf, 1, 20);
    const bool progressdue = Clock::now() - lastprogress >= std::chrono::milliseconds(250);
    if (progressdue) lastprogress = Clock::now();
    char drain[4096];
    while (read(wakepipe[0], drain, sizeof drain) > 0) {
    }
    reapexited();
    lookforresults(progressdue);
    tally();
    showprogress(prog_, false);
  }
}

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int Census::stopped(Clock::time_point started) {
  stopall(runs_, SIGTERM);
  reapall(runs_, 10);
  tally();
  clearbar();
  barline.clear();
  census::logrun(o_.dir, "localcensus", since(started), census::cpuseconds());
  std::printf("stopped by signal %d: %lld of %lld units finished; run the same command again to resume\n",
              static_cast<int>(stopsignal), static_cast<long long>(prog_.unitsdone),
              static_cast<long long>(prog_.units));
  return 128 + stopsignal;
}

int Census::halted(Clock::time_point started) {
  stopall(runs_, SIGTERM);
  reapall(runs_, 10);
  clearbar();
  barline.clear();
  census::logrun(o_.dir, "localcensus", since(started), census::cpuseconds());
  std::fflush(stdout);
  std::fprintf(stderr, "localcensus: %s\n", halt_.c_str());
  return 2;
}

int Census::merge(Clock::time_point started) {
  tally();
  showprogress(prog_, true);
  if (tty) std::fputs("\n", stdout);
  barline.clear();

  // The lingering children have written their results and only sleep in
  // the runtime's finish: waiting for them would keep the census from
  // ending for that long.  Their CPU time counts once they are reaped.
  for (pid_t p : lingering) kill(-p, SIGKILL);
  reapall(runs_, 10);
  std::vector<census::UnitOutcome> outcomes;
  for (const Run& r : runs_) outcomes.push_back(r.out);
  census::Merged m;
  std::string summary;
  census::Checks checks;
  // Every result the census rests on, by its SHA-256: the units' files are
  // the same bytes on every machine, so a census made again lists the same.
  std::string listing;
  for (const Run& r : runs_)
    for (int part = 0; r.out.finished && part < r.out.parts; ++part) {
      const std::string name = r.out.plan.name + (part ? "/part-" + std::to_string(part) : "") + "/result.txt";
      listing += census::sha256file(o_.dir + "/" + name) + "  " + name + "\n";
    }
  put(o_.dir + "/results.sha256", listing);
  checks.resultslisting = "results.sha256";
  checks.resultsdigest = census::sha256hex(listing);
  if (o_.evidence)
    checks.verify = [this](const census::Settled& s) {
      const census::EvidenceCheck c =
          evidence::check(o_.dir, o_.plan.node, s, o_.jobs, census::selfdir() + "/treeverify");
      evidenceok_ = c.passed;
      return c;
    };
  if (const std::string e = census::writecensus(o_.dir, o_.plan, outcomes, "localcensus", since(started),
                                                census::cpuseconds(), m, summary, checks);
      !e.empty())
    fatal(e);
  std::fputs(summary.c_str(), stdout);
  std::printf("written: %s/census.json, %s/resolved.txt, %s/results.sha256, %s/summary.txt\n", o_.dir.c_str(),
              o_.dir.c_str(), o_.dir.c_str(), o_.dir.c_str());
  std::fflush(stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "localcensus: can't write the standard output: %s\n", std::strerror(errno));
    return 2;
  }
  return m.complete && (!o_.evidence || evidenceok_) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = Clock::now();
  const Options o = parse(argc, argv);
  tty = isatty(STDOUT_FILENO);
  lockdir(o);
  Census c(o);
  c.layout();
  catchsignals();
  c.supervise();
  if (!c.halt().empty()) return c.halted(started);
  return stopsignal ? c.stopped(started) : c.merge(started);
}
