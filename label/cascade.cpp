// The per-tree cascade: cheapest strategy first, stopping at the first that
// yields a harmonious labelling.  layout is the same tree again on return.
#include <cassert>
#include <cstring>

#include "app/state/state.h"

using limits::firstbudget;

static void savelabelling(State& s) {
  std::memcpy(s.olabel, s.label, s.node + 1);
  std::memcpy(s.olayout, s.layout, s.node + 1);
  ++s.matchcount;
}

void State::solvetree() {
  buildadj();
  if (iscaterpillar()) {
    labelcaterpillar();
    stage = Stage::caterpillar;
    return;
  }
  if (reuse()) {
    ++matchcount;
    stage = Stage::reuse;
    return;
  }
  DFSThreshold = firstbudget;
  for (int pass = 0; pass < limits::passes; ++pass, DFSThreshold *= 2) {
    std::memcpy(oolayout, layout, node);
    if (dfssolve(1) || dfssolve(1)) {
      stage = Stage::dfs;
      return;
    }
    if (propsolve(limits::proptries) && checklabel()) {
      savelabelling(*this);
      stage = Stage::prop;
      return;
    }
    if (rerootwalks()) {
      stage = Stage::reroot;
      return;
    }
  }
  assert(DFSThreshold == limits::finalbudget);
  // The walks left adj describing a re-rooted sequence.
  buildadj();
  std::memcpy(labelm, label, node + 1);
  if (propsolve(limits::finalproptries) && checklabel()) {
    savelabelling(*this);
    stage = Stage::prop300;
    return;
  }
  sidenum = 0;
  std::memcpy(label, labelm, node + 1);
  const int c = swapsolve();
  std::memcpy(label, labelm, node);
  if (c == 0 && checklabel()) {
    stage = Stage::swap;
    return;
  }
  savehardtree();
  ++hardcount;
  stage = Stage::hard;
}
