// The per-tree cascade: cheapest strategy first, stopping at the first that
// yields a harmonious labelling.  layout is the same tree again on return.
#include <cassert>
#include <cstring>

#include "app/state/state.h"

using limits::firstbudget;
using limits::pairbase;

// The saved labelling fits every edge but the last one when the saved tree
// agrees with this one up to the last node; the last label is recomputed.
static int reuse(State& s) {
  for (int i = s.node - 2; i >= 1; --i)
    if (s.olayout[i] != s.layout[i]) return 0;
  const int q = s.nodem1;
  for (int i = 0; i < q; ++i) {
    s.label[i] = s.olabel[i];
    s.sideused[i] = 0;
  }
  for (int i = 1; i < q; ++i) s.sideused[(s.label[i] + s.label[s.adj[i][0]]) % q] = 1;
  s.labellast();
  return s.checklabel();
}

static void savelabelling(State& s) {
  std::memcpy(s.olabel, s.label, s.node + 1);
  std::memcpy(s.olayout, s.layout, s.node + 1);
  ++s.matchcount;
}

// A fresh start for the pair-swap search: labels 0 to nodem1 - 1 on nodes 1
// to nodem1, a random repeated label on the root, shuffled by random swaps.
static void restart(State& s) {
  s.labelm[0] = static_cast<int8_t>(s.nextrand() % s.nodem1);
  for (int j = 1; j <= s.nodem1; ++j) s.labelm[j] = static_cast<int8_t>(j - 1);
  if (s.sidenum == 0) return;
  for (int t = 0; t < s.node; ++t) {
    const int p = s.side[s.nextrand() % s.sidenum];
    const int8_t x = s.labelm[p % pairbase];
    s.labelm[p % pairbase] = s.labelm[p / pairbase];
    s.labelm[p / pairbase] = x;
  }
}

void State::solvetree() {
  buildadj();
  if (iscaterpillar()) {
    labelcaterpillar();
    stage = Stage::caterpillar;
    return;
  }
  if (reuse(*this)) {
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
  int c = 0;
  for (int k = 0;;) {
    c = swapsearch(limits::swapstep);
    if (c == 0) break;
    if (++k == limits::swapcalls) break;
    restart(*this);
  }
  std::memcpy(label, labelm, node);
  if (c == 0 && checklabel()) {
    stage = Stage::swap;
    return;
  }
  savehardtree();
  ++hardcount;
  stage = Stage::hard;
}
