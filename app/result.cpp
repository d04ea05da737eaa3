// The hard-tree list and the two result writers.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "app/driver.h"
#include "app/files.h"
#include "app/runtime.h"
#include "app/staterecord.h"
#include "app/unit.h"
#include "label/state.h"
#include "record/record.h"
#include "record/streams.h"

using appfiles::stop;

// A hard tree is the rarest and most valuable thing a unit finds, and its
// only record is this line: when it can't be made durable the unit stops
// rather than report a result without it.  The last checkpoint stays, so a
// run started again finds the tree again.
void savehardtree(const State& s) {
  const int node = s.node;
  char line[cap + 1];
  tochars(s.layout, node, line);
  line[node] = '\n';
  int err = 0;
  FILE* f = appfiles::openappend(files::hardtrees, err);
  if (!f) stop("can't write", files::hardtrees, appfiles::errtext(err));
  errno = 0;
  const size_t len = static_cast<size_t>(node) + 1;
  const bool written = std::fwrite(line, 1, len, f) == len;
  const int writeerr = errno;
  const bool closed = appfiles::closewritten(f);
  if (!written || !closed) {
    err = !written ? writeerr : errno;
    stop("can't write", files::hardtrees, appfiles::errtext(err ? err : EIO));
  }
}

// The result is written beside its resolved name and renamed over it, so
// that the file is always either absent or one complete block, whenever the
// process is stopped.
static FILE* openresult(char* resolved, char* temp, size_t tempsize) {
  if (runtime::resolve(files::result, resolved, files::pathsize) != 0) {
    std::printf("can't resolve filename result.txt");
    std::fflush(stdout);
    runtime::finish(-1);
  }
  std::snprintf(temp, tempsize, "%s.new", resolved);
  int err = 0;
  FILE* f = appfiles::openfresh(temp, err);
  if (!f) stop("can't write", files::result, appfiles::errtext(err));
  return f;
}

// Appends the hard trees and makes the result durable (below).
static void closeresult(FILE* out, const char* temp, const char* resolved);

void saveresult(const State& s) {
  char resolved[files::pathsize], temp[files::pathsize + 100];
  FILE* f = openresult(resolved, temp, sizeof temp);
  // A failed write shows in the stream's error, which closeresult checks.
  writefinal(f, staterecord(s));
  closeresult(f, temp, resolved);
}

void savecontinuation(const State& s) {
  char resolved[files::pathsize], temp[files::pathsize + 100];
  FILE* f = openresult(resolved, temp, sizeof temp);
  writestaterecord(f, s, -s.node);
  closeresult(f, temp, resolved);
}

// Copies tree.txt into the result, each line once: a tree found hard again
// after a resume was appended a second time (tree.txt is only ever
// appended to), but it is one hard tree, counted once in hardcount.  Lines
// are copied whole and unchanged, however long.  No tree.txt means no hard
// tree; a tree.txt that can't be read is an error, not an empty list.
static void copyhardtrees(FILE* out, const char* temp) {
  int err = 0;
  FILE* in = appfiles::openread(files::hardtrees, err);
  if (!in) {
    if (err == ENOENT) return;
    std::remove(temp);
    stop("can't read", files::hardtrees, appfiles::errtext(err));
  }
  std::unordered_set<std::string> seen;
  char* line = nullptr;
  size_t room = 0;
  errno = 0;
  for (ptrdiff_t n; (n = appfiles::readline(&line, &room, in)) >= 0;) {
    std::string key(line, static_cast<size_t>(n));
    if (!key.empty() && key.back() == '\n') key.pop_back();
    if (seen.insert(key).second) std::fwrite(line, 1, static_cast<size_t>(n), out);
  }
  err = std::ferror(in) ? (errno ? errno : EIO) : 0;
  std::free(line);
  std::fclose(in);
  if (err) {
    std::remove(temp);
    stop("can't read", files::hardtrees, appfiles::errtext(err));
  }
}

// Appends the hard trees and makes the result durable.  On a failure the
// checkpoint stays, so that the unit can be run again.
static void closeresult(FILE* out, const char* temp, const char* resolved) {
  copyhardtrees(out, temp);
  const bool ok = appfiles::closewritten(out);
  // A complete result tells whoever supervises the unit that it is over,
  // and a supervisor may end the process then, before the runtime's finish
  // flushes anything: every line the unit printed (a tracer's, for one) is
  // written out before the result appears.
  std::fflush(nullptr);
  if (!ok || !appfiles::replace(temp, resolved)) {
    const int err = errno;
    std::remove(temp);
    stop("can't write", files::result, std::strerror(err));
  }
}

// No checkpoint is offered once the result is written: one holding the
// finished state could outlive the removal below and make a restart run on
// past the unit's end.
void endunit(const State& s, Outcome end) {
  if (end == Outcome::final) saveresult(s);
  if (end == Outcome::continuation) savecontinuation(s);
  if (end != Outcome::complete) runtime::fractiondone(fractiondone(s));
  std::remove(files::checkpoint);
  runtime::finish(0);
}
