// Checkpoint and progress.  The runtime decides when a checkpoint is due; the
// application offers one at head boundaries and after every batch.
#include <cerrno>
#include <cstdio>

#include "app/files.h"
#include "app/runtime.h"
#include "app/staterecord.h"
#include "app/unit.h"
#include "label/state.h"
#include "record/record.h"

using limits::worklimit;
constexpr const char* ckptname = files::checkpoint;
constexpr const char* ckpttemp = files::checkpointtemp;

void (*oncheckpoint)() = nullptr;

// Written beside the checkpoint and renamed over it once complete, so that a
// crash at any moment leaves either the old or the new checkpoint.  0, or
// the errno-like code of what failed.
static int writeckpt(State& s) {
  int err = 0;
  FILE* f = appfiles::openfresh(ckpttemp, err);
  if (!f) return err;
  errno = 0;
  const bool written = writecheckpoint(f, s) == 0;
  const int writeerr = errno;
  const bool closed = appfiles::closewritten(f);
  const int closeerr = errno;
  if (written && closed) {
    if (appfiles::replace(ckpttemp, ckptname)) return 0;
    err = errno;
  } else {
    err = !written ? writeerr : closeerr;
  }
  std::remove(ckpttemp);
  return err ? err : EIO;
}

// A failure is told once when it starts, not at every offer: a directory
// that has become read-only or full would otherwise flood the log that the
// client returns.  The unit goes on; the next due offer tries again.
void savecheckpoint(State& s) {
  static int lastfault = 0;
  if (runtime::timetocheckpoint()) {
    if (oncheckpoint) oncheckpoint();
    const int err = writeckpt(s);
    if (err == 0) {
      runtime::checkpointcompleted();
    } else {
      if (err != lastfault) appfiles::note("can't write %s: %s", ckptname, appfiles::errtext(err));
      runtime::checkpointfailed();
    }
    lastfault = err;
  }
  runtime::fractiondone(fractiondone(s));
}

// Where a tree lies between the start and the end of a unit, 0 to 1.  The
// enumeration runs in decreasing lexicographic order, so the sequences read
// as numbers (digits below cap) from the first place where start and end
// differ fall from start to end; twelve digits are as many as a double
// tells apart.  The measure follows the order, not the number of trees
// between, but it grows with every head and inside one, where the heads
// part stands still.
static double position(const State& s) {
  int p = 0;
  while (p < s.node && s.startlayout[p] == s.endlayout[p]) ++p;
  double a = 0, x = 0, b = 0;
  for (int i = p; i < p + 12; ++i) {
    const bool in = i < s.node;
    a = a * cap + (in ? s.startlayout[i] : 0);
    x = x * cap + (in ? s.layout[i] : 0);
    b = b * cap + (in ? s.endlayout[i] : 0);
  }
  const double f = a > b ? (a - x) / (a - b) : 1.0;
  return f < 0 ? 0 : (f > 1 ? 1 : f);
}

// The larger of the heads done and the work spent; without a head count to
// divide by, the work part alone.  A unit with an end counts its position
// toward the end as well.
double fractiondone(const State& s) {
  double work = static_cast<double>(s.workpoint) / worklimit;
  if (s.hasend) {
    const double at = position(s);
    if (at > work) work = at;
  }
  if (s.totalheadcount <= 0) return work;
  const double heads = 1.0 - static_cast<double>(s.headcount) / static_cast<double>(s.totalheadcount);
  return work > heads ? work : heads;
}
