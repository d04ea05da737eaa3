// The search state: every global of the census, in one object.
//
// All operations of the application read and write this one instance; none
// passes a tree or a labelling as an argument.  The byte arrays hold `node`
// values followed by a zero byte at index `node`, which is why trees are
// limited to 39 nodes with 40-entry arrays.  Entries beyond the current tree
// keep whatever an earlier tree left there.
//
// Members are grouped by the file that owns them (the one that writes them
// for every tree or every unit); other files may read them.  The operations
// are members too, declared below in blocks named after their files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/state/limits.h"
#include "label/propagate.h"

using limits::cap;
using limits::maxnode;

// Which stage of the cascade settled the last tree; kept only so that the
// diagnostic tools can report it.
enum class Stage : int8_t { none, caterpillar, reuse, dfs, prop, reroot, prop300, swap, hard };
const char* stagename(Stage s);

// Where the walk of a unit stands when a step of app/ returns: heads left
// to compute, or the way the unit ends.  Only appmain acts on an end.
enum class Outcome {
  computing,     // the state is loaded, or a head finished, and heads are left
  final,         // every head is done or the enumeration ran out: the final result
  continuation,  // the work limit was passed at a batch end: the continuation record
  complete,      // a complete result of this unit is already there: nothing to write
};

struct State {
  // --- app/input.cpp, app/driver.cpp: the work unit's counters.  Saved in
  // every checkpoint and continuation record except totalheadcount.
  int node = 0;                 // nodes of every tree of the unit, 3 to 39
  int nodem1 = 0;               // node - 1: edges, and the modulus of edge labels
  int64_t headcount = 0;        // heads still to finish
  int64_t totalheadcount = 0;   // heads the unit asks for: the progress denominator
  int64_t count = 0;            // trees handed to the cascade, cumulative over continuations
  int64_t matchcount = 0;       // trees settled by reuse or a propagation stage (label/cascade.cpp)
  int64_t dfscount = 0;         // successes of the depth-first search (label/dfs.cpp)
  int hardcount = 0;            // trees that defeated every strategy (label/cascade.cpp)
  uint32_t rnum = 0;            // state of the one generator, nextrand
  int64_t workpoint = 0;        // work spent by the strategies, against the work limit

  // --- tree/enumerate.cpp: the current tree.
  int8_t layout[cap] = {};      // level sequence: depth per node in preorder, root 0
  int hl = 0;                   // length of the head: the root and its first principal subtree
  int headheight = 0;           // height of the first principal subtree, found with hl

  // --- tree/adjacency.cpp: the current tree as adjacency lists.
  int adj[cap][cap] = {};       // row v: v's parent first (v >= 1), then its children in preorder
  int cnt[cap] = {};            // degree of v, the entries of row v

  // --- tree/isonodes.cpp
  int isonode[cap] = {};        // the sibling before v when both carry one subtree, else node

  // --- tree/adjacency.cpp, tree/isonodes.cpp: the layout (and node count
  // + 1; 0 for none) that adj/cnt and isonode were last built for, so that a
  // search of the same sequence skips the rebuild and a build for another
  // one redoes only what follows the first position where the two differ.
  // Only the builders write adj, cnt and isonode; whoever changes
  // them by hand clears adjforn or isoforn.
  int8_t adjfor[cap] = {};
  int adjforn = 0;
  int8_t isofor[cap] = {};
  int isoforn = 0;

  // --- label/: the labellings.
  int8_t label[cap] = {};       // the working labelling; -1 for unlabelled in propagation
  int8_t labelm[cap] = {};      // the pair-swap search's labelling (label/swap.cpp, cascade.cpp)
  int8_t olabel[cap] = {};      // the last saved labelling, offered for reuse to the next tree
  int8_t olayout[cap] = {};     // the tree olabel belongs to; -1s when nothing is saved
  int8_t oolayout[cap] = {};    // the cascade's own tree while the walks rewrite layout (label/reroot.cpp)
  int sideused[cap] = {};       // 1 for each edge label already produced
  int labelused[cap] = {};      // 1 for each label already given (label/propsearch.cpp)

  // --- label/dfs.cpp, label/propsearch.cpp, label/cascade.cpp: search control.
  int tricount = 0;             // tries of the current search
  int DFSThreshold = 0;         // the try budget of the current pass, set by the cascade

  // --- label/swap.cpp: the exchangeable pairs, built once per tree.
  int side[limits::maxpairs] = {};  // pair i, j of non-root nodes packed as i * pairbase + j
  int sidenum = 0;              // pairs listed; 0 until built for this tree

  // --- label/caterpillar.cpp
  int firstleaf = 0;            // the first leaf, fixed by iscaterpillar for labelcaterpillar

  // --- label/cascade.cpp
  Stage stage = Stage::none;    // the stage that settled the last tree, for the tools
  // Fills the room up to the aligned member below: State has no padding of
  // its own, so that the tests' list of the members accounts for every byte
  // of it.
  int8_t spare[15] = {};

  // --- label/propagate.cpp, label/propsearch.cpp: the leaf propagation's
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

  // tree/enumerate.cpp
  void successor(int p);
  int checkcentre();
  int advancetree();
  void findhl();
  int advancetail();
  void settail();

  // tree/adjacency.cpp, tree/isonodes.cpp
  void buildadj();
  void findisonodes();
  bool builtfor(const int8_t (&key)[cap], int keyn) const;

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

  // label/propagate.cpp
  int propagate();
  // The same from the free labels and free edge labels below nodem1 as
  // masks, which must agree with labelused and sideused.
  int propagate(uint64_t freelabels, uint64_t freeedges);

  // label/propsearch.cpp
  int propsolve(int tries);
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

  // app/input.cpp
  Outcome readinput();

  // app/driver.cpp
  Outcome runheads();
  Outcome processhead();
  bool atend() const;

  // app/checkpoint.cpp
  void savecheckpoint();
  double fractiondone() const;

  // app/result.cpp
  void saveresult();
  void savecontinuation();
  // Writes what the outcome asks for and ends the process: the one way out
  // of a unit that did not fail.
  [[noreturn]] void endunit(Outcome end);

 private:
  // label/propagate.cpp
  int buildtable(uint64_t freelabels, uint64_t freeedges);
  // label/swap.cpp
  void swappair(int* ctr, int a, int b);
  // label/reroot.cpp
  int restoredwalk();
  // app/result.cpp
  void closeresult(FILE* out, const char* tmpname, const char* resolved);
};

// A 32-bit linear congruential step; the draw is bits 16 to 30 so that every
// platform gives the same 15-bit value from the same state.  The step and
// the draw stand apart for the searches that keep the state in a register
// or jump it ahead by many steps at once.
constexpr uint32_t randmul = 214013u;
constexpr uint32_t randinc = 2531011u;
constexpr uint32_t randstep(uint32_t x) { return x * randmul + randinc; }
constexpr int randdraw(uint32_t x) { return static_cast<int>((x >> 16) & 0x7fffu); }

inline int State::nextrand() {
  rnum = randstep(rnum);
  return randdraw(rnum);
}

// Residues modulo q of labels 0..q, and the sum of two residues, without a
// division or a branch.
inline int residue(int a, int q) { return a - (q & -static_cast<int>(a == q)); }
inline int sumresidue(int x, int y, int q) {
  const int e = x + y - q;
  return e + (q & -static_cast<int>(e < 0));
}

// Below this number of edges the sum of two labels of 0..q stays below 64,
// so that the labels and their sums fit one 64-bit mask each.
constexpr int foldedq = 32;
// The residues modulo q < foldedq of the values in a mask of 0..2q, each
// bit v + q or v + 2q moved down to v.
inline uint64_t foldresidues(uint64_t m, int q) {
  const uint64_t all = ~uint64_t{0} >> (64 - q);
  return (m & all) | ((m >> q) & all) | ((m >> 2 * q) & 1u);
}

// The first of positions 0 to n - 1 (n <= cap) at which a and b differ, n
// when none does, eight positions at a time: the arrays hold cap entries, a
// multiple of eight, so the last block read never passes their end, and a
// difference at or beyond n in it is not counted.  The lowest differing
// byte of a block is its first position on a little-endian machine; a
// big-endian one reverses the bytes first.
static_assert(cap % 8 == 0, "blocks of eight must end within the arrays");
inline int firstdiff(const int8_t (&a)[cap], const int8_t (&b)[cap], int n) {
  for (int i = 0; i < n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      x = __builtin_bswap64(x);
      y = __builtin_bswap64(y);
#endif
      const int j = i + __builtin_ctzll(x ^ y) / 8;
      return j < n ? j : n;
    }
  }
  return n;
}

// Entries 0 to n - 1 of a cap-entry array cleared eight at a time: blocks of
// a fixed size are a few stores in line, where a loop of n stores becomes a
// library call costing more than the stores for these short arrays.  The
// entries up to the next multiple of eight are cleared too; the callers
// never read them.
template <class T>
inline void clear8(T* a, int n) {
  for (int i = 0; i < n; i += 8) std::memset(a + i, 0, 8 * sizeof(T));
}

// tree/adjacency.cpp, tree/isonodes.cpp: whether the lists or marks kept for
// (key, keyn) describe the current layout.
inline bool State::builtfor(const int8_t (&key)[cap], int keyn) const {
  return keyn == node + 1 && firstdiff(key, layout, node) == node;
}

// tree/enumerate.cpp: State::checkcentre on any sequence, for the readers
// that check a starting tree without a state to put it in.
int checkcentre(const int8_t* layout, int node);

// The one shared instance.  Tests reset it with `S = State{}`.
extern State S;

// Called after every tree handed to the cascade; null in the application.
// The diagnostic and test builds use it to observe the walk.
extern void (*ontree)();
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
// Called when a checkpoint is due, before it is written; null in the
// application.  A tool that keeps a file of its own per tree makes it hold
// every tree up to this state, so that a run resumed from the checkpoint
// finds it complete.
extern void (*oncheckpoint)();
