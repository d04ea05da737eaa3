// Checkpoint and progress.  The runtime decides when a checkpoint is due; the
// application offers one at head boundaries and after every batch.
#include <unistd.h>

#include <cstdio>

#include "app/record.h"
#include "app/runtime.h"

using limits::worklimit;
constexpr const char* ckptname = files::checkpoint;
constexpr const char* ckpttemp = files::checkpointtemp;

// Written beside the checkpoint and renamed over it once complete, so that a
// crash at any moment leaves either the old or the new checkpoint.
static bool writeckpt(State& s) {
  FILE* f = runtime::open(ckpttemp, "w");
  if (!f) return false;
  s.fio = f;
  bool ok = writestaterecord(f, s, s.node) == 0;
  ok = std::fflush(f) == 0 && ok && !std::ferror(f);
  ok = fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  s.fio = nullptr;
  if (ok && std::rename(ckpttemp, ckptname) == 0) return true;
  std::remove(ckpttemp);
  return false;
}

void State::savecheckpoint() {
  if (runtime::timetocheckpoint()) {
    if (writeckpt(*this))
      runtime::checkpointcompleted();
    else
      runtime::checkpointfailed();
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
