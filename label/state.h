// The search state: every global of the census, in one object, made of
// typed parts by owner: the enumeration (tree/enumerator.h), the unit's
// counters, the working labelling the stages hand on, the labelling saved
// for reuse, and each strategy's own scratch beside its code.
//
// All operations of the search read and write this one instance; none
// passes a tree or a labelling as an argument.  The parts and members are
// headed by the file that owns them (the one that writes them for every
// tree or every unit); other files may read them.  The operations are
// members, declared below in blocks named after their files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/bits.h"
#include "core/limits.h"
#include "label/caterpillar.h"
#include "label/isa.h"
#include "label/propagate.h"
#include "label/stages.h"
#include "label/reroot.h"
#include "label/swap.h"
#include "tree/enumerator.h"

using limits::cap;
using limits::maxnode;


// The unit's counters, the census record the result and every checkpoint
// carry (all but totalheadcount): app/input.cpp and app/driver.cpp load
// and count the heads and trees, the strategies the rest.
struct Counters {
  int64_t headcount = 0;        // heads still to finish
  int64_t totalheadcount = 0;   // heads the unit asks for: the progress denominator
  int64_t count = 0;            // trees handed to the cascade, cumulative over continuations
  int64_t matchcount = 0;       // trees settled by reuse or a propagation stage (label/cascade.cpp)
  int64_t dfscount = 0;         // successes of the depth-first search (label/dfs.cpp)
  int hardcount = 0;            // trees that defeated every strategy (label/cascade.cpp)
  uint32_t rnum = 0;            // state of the one generator, nextrand
  int64_t workpoint = 0;        // work spent by the strategies, against the work limit
};

// The working labelling: what each stage labels, and what a stage that
// fails leaves for the next (the depth-first search's last labelling is
// where the propagation and the pair-swap stage start).  A success leaves
// the tree's harmonious labelling here.
struct Labelling {
  int8_t label[cap] = {};       // the labels; -1 for unlabelled in propagation
  int sideused[cap] = {};       // 1 for each edge label already produced
  int labelused[cap] = {};      // 1 for each label already given (label/propsearch.cpp)
};

// The last saved labelling, offered for reuse to the next tree
// (label/reuse.cpp); saved by the stages that succeed with a search.
struct SavedLabelling {
  int8_t olabel[cap] = {};      // the labelling
  int8_t olayout[cap] = {};     // the tree it belongs to; -1s when nothing is saved
};

struct State : Enumerator, Counters, Labelling, SavedLabelling, SwapScratch, RerootScratch, CaterpillarScratch {
  // --- label/dfs.cpp, label/propsearch.cpp, label/cascade.cpp: search control.
  int tricount = 0;             // tries of the current search
  int DFSThreshold = 0;         // the try budget of the current pass, set by the cascade

  // --- label/cascade.cpp
  Stage stage = Stage::none;    // the stage that settled the last tree, for the tools
  // Fills the room up to the aligned member below: State has no padding of
  // its own, so that the tests' list of the members accounts for every byte
  // of it.
  int8_t spare[15] = {};

  // --- label/leafprop.h, label/propsearch.cpp: the leaf propagation's
  // waiting leaves and its table.
  Propagation prop;

  // --- app/input.cpp: where the unit ends.  A unit may end inside a head,
  // on the tree in endlayout (hasend 1); the walk stops once it has handed
  // that tree over.  startlayout is the tree the unit (or this part of it)
  // started after, the origin of its progress.  After the search's own
  // members, so that their places do not move.
  int8_t endlayout[cap] = {};
  int8_t startlayout[cap] = {};
  int hasend = 0;
  int8_t endspare[12] = {};      // keeps the object free of padding

  // The generator, inline below.
  int nextrand();

  // label/check.cpp
  int checklabel();
  void labellast();

  // label/caterpillar.cpp
  int iscaterpillar();
  void labelcaterpillar();

  // label/dfs.cpp
  int dfssolve(int save);
  int dfsassign(int d);

  // label/reroot.cpp
  int rerootfirst();
  int rerootwalks();

  // label/propsearch.cpp; each in the form searchisa names.
  int propagate();
  // The same from the free labels and free edge labels below nodem1 as
  // masks, which must agree with labelused and sideused.
  int propagate(uint64_t freelabels, uint64_t freeedges);
  int propsolve(int tries);
  int propstep(int a, uint64_t lused, uint64_t sused);
  // label/leafprop.h: the same in one form.
  template <Isa isa>
  int propagate(uint64_t freelabels, uint64_t freeedges);
  template <Isa isa>
  int propstep(int a, uint64_t lused, uint64_t sused);

  // label/reuse.cpp
  int reuse();

  // label/swap.cpp
  void buildsides();
  int swapsearch(int step);
  int swapsolve();
  void swaprestart();

  // label/cascade.cpp
  void solvetree();

 private:
  // label/leafprop.h
  template <Isa isa>
  int buildtable(uint64_t freelabels, uint64_t freeedges);
  // label/swap.cpp
  void swappair(int* ctr, int a, int b);
  // label/reroot.cpp
  int restoredwalk();
};

inline int State::nextrand() {
  rnum = randstep(rnum);
  return randdraw(rnum);
}

// The one shared instance.  Tests reset it with `S = State{}`.
extern State S;

// Called at every entry of dfssolve; null in the application.
extern void (*ondfssolve)(int save);
// Takes each hard tree before the cascade counts it.  The search writes no
// file: the application sets it to list the tree in tree.txt; left null (a
// census tool running the cascade in its own process, on several threads),
// the tree is only counted.
extern void (*onhardtree)(const State& s);

// label/cascade.cpp: the cascade on the current tree, and the same steps
// with every strategy taken as failed, which end in the hard-tree branch.
void solvecascade(State& s);
void solveashard(State& s);
