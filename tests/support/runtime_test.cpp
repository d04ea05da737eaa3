// A scripted stand-in for the grid runtime, linked into test and diagnostic
// builds in place of the BOINC library.  Driven by the environment:
//   TCR_CKPT   never (default), always, or N: a checkpoint is due at every
//              N-th offer
//   TCR_KILL   K: the process kills itself with SIGKILL right after the
//              K-th progress report (every offer reports progress)
//   TCR_LOG    a file that receives one line per runtime call
//   TCR_HARD   N,M,...: the trees handed over as tree number N, M, ... of
//              the unit (the value of count) go through the cascade as if
//              every strategy had failed on them, so that they end in its
//              hard-tree branch, since no known unit has a hard tree
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/driver.h"
#include "app/runtime.h"
#include "label/state.h"

namespace {
long offers = 0;
long reports = 0;

long envnum(const char* name, long dflt) {
  const char* v = std::getenv(name);
  if (!v || !*v) return dflt;
  if (std::strcmp(v, "always") == 0) return 1;
  if (std::strcmp(v, "never") == 0) return 0;
  return std::strtol(v, nullptr, 10);
}

void logline(const char* fmt, double x = 0) {
  const char* path = std::getenv("TCR_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, fmt, x);
    std::fputc('\n', f);
    std::fclose(f);
  }
}
long hard[64];
int hards = 0;

// The walk's cascade, or for a planted tree the cascade's steps with
// every strategy failing.
void plantedcascade(State& s) {
  for (int i = 0; i < hards; ++i)
    if (s.count == hard[i]) return solveashard(s);
  solvecascade(s);
}

void readhard() {
  const char* v = std::getenv("TCR_HARD");
  for (char* end = nullptr; v && *v && hards < 64; v = *end ? end + 1 : end) {
    hard[hards++] = std::strtol(v, &end, 10);
    if (end == v) break;
  }
  if (hards) treesolver = plantedcascade;
}
}  // namespace

namespace runtime {
void init() {
  logline("init");
  readhard();
}
int resolve(const char* logical, char* physical, int len) {
  const char* fail = std::getenv("TCR_UNRESOLVED");
  if (fail && std::strcmp(fail, logical) == 0) return -1;
  std::snprintf(physical, static_cast<size_t>(len), "%s", logical);
  return 0;
}
FILE* open(const char* path, const char* mode) { return std::fopen(path, mode); }
int timetocheckpoint() {
  ++offers;
  const long every = envnum("TCR_CKPT", 0);
  const int due = every > 0 && offers % every == 0;
  logline(due ? "offer due" : "offer");
  return due;
}
void checkpointcompleted() { logline("checkpoint"); }
void checkpointfailed() { logline("checkpoint failed"); }
void fractiondone(double fraction) {
  logline("fraction %.17g", fraction);
  const long kill = envnum("TCR_KILL", 0);
  if (kill > 0 && ++reports == kill) std::raise(SIGKILL);
}
void finish(int status) {
  logline("finish %g", status);
  std::fflush(stdout);
  std::exit(status);
}
}  // namespace runtime
