// The per-tree cascade: cheapest strategy first, stopping at the first that
// yields a harmonious labelling.  layout is the same tree again on return.
#include <cassert>
#include <cstring>

#include "label/state.h"

using limits::firstbudget;

static void savelabelling(State& s) {
  std::memcpy(s.olabel, s.label, s.node + 1);
  std::memcpy(s.olayout, s.layout, s.node + 1);
  ++s.matchcount;
}

// The cascade's one body.  The instance with `allfail` runs the same steps
// with every strategy taken as failed, so that it ends in the hard-tree
// branch: no known unit has a hard tree, and that branch must still be run
// by the tests as the cascade runs it.  The application's instance is the
// other one, with no test of its own.
template <bool allfail>
[[gnu::always_inline]] static inline void cascade(State& s) {
  s.buildadj();
  if (!allfail && s.iscaterpillar()) {
    s.labelcaterpillar();
    s.stage = Stage::caterpillar;
    return;
  }
  if (!allfail && s.reuse()) {
    ++s.matchcount;
    s.stage = Stage::reuse;
    return;
  }
  s.DFSThreshold = firstbudget;
  for (int pass = 0; pass < limits::passes; ++pass, s.DFSThreshold *= 2) {
    std::memcpy(s.oolayout, s.layout, s.node);
    if (!allfail && (s.dfssolve(1) || s.dfssolve(1))) {
      s.stage = Stage::dfs;
      return;
    }
    if (!allfail && s.propsolve(limits::proptries) && s.checklabel()) {
      savelabelling(s);
      s.stage = Stage::prop;
      return;
    }
    if (!allfail && s.rerootwalks()) {
      s.stage = Stage::reroot;
      return;
    }
  }
  assert(s.DFSThreshold == limits::finalbudget);
  // The walks left adj describing a re-rooted sequence.
  s.buildadj();
  std::memcpy(s.labelm, s.label, s.node + 1);
  if (!allfail && s.propsolve(limits::finalproptries) && s.checklabel()) {
    savelabelling(s);
    s.stage = Stage::prop300;
    return;
  }
  s.sidenum = 0;
  std::memcpy(s.label, s.labelm, s.node + 1);
  const int c = allfail ? 1 : s.swapsolve();
  std::memcpy(s.label, s.labelm, s.node);
  if (c == 0 && s.checklabel()) {
    s.stage = Stage::swap;
    return;
  }
  // The search keeps no file: whoever runs it decides what becomes of a
  // hard tree (the application lists it in tree.txt before counting it).
  if (onhardtree) onhardtree(s);
  ++s.hardcount;
  s.stage = Stage::hard;
}

// Each instance is compiled into its entry, so that the walk's call of
// solvecascade reaches the cascade in one step.
void solvecascade(State& s) { cascade<false>(s); }
void solveashard(State& s) { cascade<true>(s); }
void State::solvetree() { solvecascade(*this); }
