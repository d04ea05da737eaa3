// Checkpoint and progress.  The runtime decides when a checkpoint is due; the
// application offers one at head boundaries and after every batch.
#include <cerrno>
#include <cstdio>

#include "app/files.h"
#include "app/record.h"
#include "app/state/state.h"
#include "app/runtime.h"

using limits::worklimit;
constexpr const char* ckptname = files::checkpoint;
constexpr const char* ckpttemp = files::checkpointtemp;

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
void State::savecheckpoint() {
  static int lastfault = 0;
  if (runtime::timetocheckpoint()) {
    if (oncheckpoint) oncheckpoint();
    const int err = writeckpt(*this);
    if (err == 0) {
      runtime::checkpointcompleted();
    } else {
      if (err != lastfault) appfiles::note("can't write %s: %s", ckptname, appfiles::errtext(err));
      runtime::checkpointfailed();
    }
    lastfault = err;
  }
  runtime::fractiondone(fractiondone());
}

// The larger of the heads done and the work spent; without a head count to
// divide by, the work part alone.
double State::fractiondone() const {
  const double work = static_cast<double>(workpoint) / worklimit;
  if (totalheadcount <= 0) return work;
  const double heads = 1.0 - static_cast<double>(headcount) / static_cast<double>(totalheadcount);
  return work > heads ? work : heads;
}
