// The walk over the heads of a work unit.
#include <cstring>

#include "app/driver.h"
#include "app/runtime.h"
#include "app/state/state.h"

using limits::batch;
using limits::worklimit;

void (*treesolver)(State&) = solvecascade;

static inline void handtree(State& s) {
  ++s.count;
  treesolver(s);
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

// Whether the walk has handed over the unit's end tree.
bool State::atend() const { return hasend && std::memcmp(layout, endlayout, static_cast<size_t>(node)) == 0; }

// Reaching the end finishes the head it is in, as far as the unit goes: it
// is counted like any finished head, so that a unit that names as many
// heads as its trees touch ends with none left.
Outcome State::runheads() {
  for (;;) {
    const Outcome end = processhead();
    if (end != Outcome::computing) return end;
    if (--headcount == 0 || atend()) return Outcome::final;
    savecheckpoint();
  }
}

// Whether the end tree is in the head of the tree in layout (hl set): the
// two share the head, and the end's first principal subtree ends where
// this one's does.
static bool endinhead(const State& s) {
  return s.hasend && std::memcmp(s.layout, s.endlayout, static_cast<size_t>(s.hl)) == 0 && s.endlayout[s.hl] == 1;
}

// Computing when the head is finished or the end tree handed over; final
// when the enumeration has no head left.  Only in the end's head is each
// tree compared with the end.
Outcome State::processhead() {
  findhl();
  bool endhere = false;
  if (headgoeson(*this)) {
    findhl();
    endhere = endinhead(*this);
  } else {
    if (!advancetree()) return Outcome::final;
    findhl();
    endhere = endinhead(*this);
    handtree(*this);
    if (endhere && atend()) return Outcome::computing;
  }
  for (;;) {
    for (int b = 0; b < batch; ++b) {
      if (!advancetail()) {
        settail();
        return Outcome::computing;
      }
      handtree(*this);
      if (endhere && atend()) return Outcome::computing;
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
  onhardtree = savehardtree;
  runtime::init();
  const Outcome end = S.readinput();
  return end == Outcome::computing ? S.runheads() : end;
}

void appmain() { S.endunit(rununit()); }
