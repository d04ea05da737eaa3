// The walk over the heads of a work unit.
#include <cstring>

#include "app/driver.h"
#include "app/runtime.h"
#include "app/unit.h"
#include "label/state.h"

using limits::batch;
using limits::worklimit;

void (*treesolver)(State&) = solvecascade;
void (*ontree)() = nullptr;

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
bool atend(const State& s) {
  return s.hasend && std::memcmp(s.layout, s.endlayout, static_cast<size_t>(s.node)) == 0;
}

// Reaching the end finishes the head it is in, as far as the unit goes: it
// is counted like any finished head, so that a unit that names as many
// heads as its trees touch ends with none left.
Outcome runheads(State& s) {
  for (;;) {
    const Outcome end = processhead(s);
    if (end != Outcome::computing) return end;
    if (--s.headcount == 0 || atend(s)) return Outcome::final;
    savecheckpoint(s);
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
Outcome processhead(State& s) {
  s.findhl();
  bool endhere = false;
  if (headgoeson(s)) {
    s.findhl();
    endhere = endinhead(s);
  } else {
    if (!s.advancetree()) return Outcome::final;
    s.findhl();
    endhere = endinhead(s);
    handtree(s);
    if (endhere && atend(s)) return Outcome::computing;
  }
  for (;;) {
    for (int b = 0; b < batch; ++b) {
      if (!s.advancetail()) {
        s.settail();
        return Outcome::computing;
      }
      handtree(s);
      if (endhere && atend(s)) return Outcome::computing;
    }
    // A batch that ends on the last tree of its head offers no checkpoint:
    // one written here would hold the finished head still counted, and a
    // run resumed from it would take one head too many.  The head boundary
    // that follows at once offers it instead.  Progress is reported as
    // ever, and the work limit is tested here whichever way.
    if (headgoeson(s))
      savecheckpoint(s);
    else
      runtime::fractiondone(fractiondone(s));
    if (static_cast<double>(s.workpoint) > worklimit) return Outcome::continuation;
  }
}

Outcome rununit() {
  onhardtree = savehardtree;
  runtime::init();
  const Outcome end = readinput(S);
  return end == Outcome::computing ? runheads(S) : end;
}

void appmain() { endunit(S, rununit()); }
