// The walk over the heads of a work unit.
#include <cstring>

#include "app/driver.h"
#include "app/runtime.h"
#include "app/state/state.h"

using limits::batch;
using limits::worklimit;

static inline void handtree(State& s) {
  ++s.count;
  s.solvetree();
  if (ontree) ontree();
}

// Whether the current head has a tree after the one in layout; the probe's
// changes to the tail are undone.
static bool headgoeson(State& s) {
  int8_t save[cap];
  std::memcpy(save, s.layout, s.node + 1);
  const int r = s.advancetail();
  std::memcpy(s.layout, save, s.node + 1);
  return r != 0;
}

Outcome State::runheads() {
  for (;;) {
    const Outcome end = processhead();
    if (end != Outcome::computing) return end;
    if (--headcount == 0) return Outcome::final;
    savecheckpoint();
  }
}

// Computing when the head is finished; final when the enumeration has no
// head left.
Outcome State::processhead() {
  findhl();
  if (headgoeson(*this)) {
    findhl();
  } else {
    if (!advancetree()) return Outcome::final;
    findhl();
    handtree(*this);
  }
  for (;;) {
    for (int b = 0; b < batch; ++b) {
      if (!advancetail()) {
        settail();
        return Outcome::computing;
      }
      handtree(*this);
    }
    // A batch that ends on the last tree of its head offers no checkpoint:
    // one written here would hold the finished head still counted, and a
    // run resumed from it would take one head too many.  The head boundary
    // that follows at once offers it instead.  Progress is reported as
    // ever, and the work limit is tested here whichever way.
    if (headgoeson(*this))
      savecheckpoint();
    else
      runtime::fractiondone(fractiondone());
    if (static_cast<double>(workpoint) > worklimit) return Outcome::continuation;
  }
}

Outcome rununit() {
  runtime::init();
  const Outcome end = S.readinput();
  return end == Outcome::computing ? S.runheads() : end;
}

void appmain() { S.endunit(rununit()); }
