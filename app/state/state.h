// The search state: every global of the census, in one object.
//
// All operations of the application read and write this one instance; none
// passes a tree or a labelling as an argument.  The byte arrays hold `node`
// values followed by a zero byte at index `node`, which is why trees are
// limited to 39 nodes with 40-entry arrays.  Entries beyond the current tree
// keep whatever an earlier tree left there.
//
// Operations are members, spread over one file per concern:
//   tree/enumerate.cpp   checkcentre, advancetree, findhl, advancetail, settail
//   tree/adjacency.cpp   buildadj
//   tree/isonodes.cpp    findisonodes
//   label/check.cpp      checklabel
//   label/caterpillar.cpp, label/dfs.cpp, label/reroot.cpp,
//   label/propagate.cpp, label/propsearch.cpp, label/swap.cpp,
//   label/cascade.cpp    the strategies and the per-tree cascade
//   app/input.cpp, app/checkpoint.cpp, app/result.cpp, app/driver.cpp
//                        work unit, checkpoint, result files, head loop
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int maxnode = 39;
constexpr int cap = 40;

// Which stage of the cascade settled the last tree; kept only so that the
// diagnostic tools can report it.
enum class Stage : int8_t { none, caterpillar, reuse, dfs, prop, reroot, prop300, swap, hard };
const char* stagename(Stage s);

struct State {
  // Work-unit counters and generator state (saved in checkpoints).
  int node = 0;
  int nodem1 = 0;
  int64_t headcount = 0;
  int64_t totalheadcount = 0;
  int64_t count = 0;
  int64_t matchcount = 0;
  int64_t dfscount = 0;
  int hardcount = 0;
  int64_t workpoint = 0;
  uint32_t rnum = 0;
  FILE* fio = nullptr;

  // Current tree.
  int8_t layout[cap] = {};
  int hl = 0;
  int adj[cap][cap] = {};
  int cnt[cap] = {};
  int tmpcts[cap] = {};
  int isonode[cap] = {};
  // The layout (and node count + 1; 0 for none) that adj/cnt and isonode
  // were last built for, so that a search of the same sequence skips the
  // rebuild.
  int8_t adjfor[cap] = {};
  int adjforn = 0;
  int8_t isofor[cap] = {};
  int isoforn = 0;

  // Labellings.
  int8_t label[cap] = {};
  int8_t labelm[cap] = {};
  int8_t olabel[cap] = {};
  int8_t olayout[cap] = {};
  int8_t oolayout[cap] = {};
  int sideused[cap] = {};
  int labelused[cap] = {};

  // Search control.
  int tricount = 0;
  int DFSThreshold = 0;
  int side[800] = {};
  int sidenum = 0;

  // Work arrays of the leaf-label propagation.
  // matrix[k]: bit l set while entry k may still take free label l;
  // matrixcol[l]: the same cells by label, bit k per entry; sideset[e]:
  // bit k set while entry k's pair producing edge label e is possible.
  uint64_t matrix[cap] = {};
  uint64_t matrixcol[cap] = {};
  uint64_t sideset[cap] = {};
  int lindex[cap] = {};  // index j in lset of each free label
  uint64_t freeedges = 0;  // the free edge labels of sset as a mask
  int unreachable = 0;  // free edge labels with no possible pair left
  int queue[80] = {};
  int nset[cap] = {};
  int fcnt[cap] = {};
  int lset[cap] = {};
  int sset[cap] = {};
  int nvalidcnt[cap] = {};
  int lvalidcnt[cap] = {};
  int svalidcnt[cap] = {};
  int nassign[cap] = {};

  // Index of the first leaf, fixed by iscaterpillar for labelcaterpillar.
  int firstleaf = 0;
  Stage stage = Stage::none;

  // Generator.
  int nextrand();

  // Enumeration.
  void successor(int p);
  int checkcentre();
  int advancetree();
  void findhl();
  int advancetail();
  void settail();

  // Structure.
  void buildadj();
  void findisonodes();
  bool builtfor(const int8_t* key, int keyn) const;

  // Labelling.
  int checklabel();
  void labellast();
  int iscaterpillar();
  void labelcaterpillar();
  int dfssolve(int save);
  int dfsassign(int d);
  int rerootfirst();
  int rerootwalks();
  int propagate();
  int propsolve(int tries);
  int propsearch(int a);
  int propstep(int a, uint64_t lused, uint64_t sused);
  void buildsides();
  int swapsearch(int step);
  void solvetree();

  // Driver and files.
  void readinput();
  int runheads();
  int processhead();
  void savecheckpoint();
  double fractiondone() const;
  void savehardtree();
  [[noreturn]] void saveresult();
  [[noreturn]] void savecontinuation();

 private:
  void dropcode(int e, int k);
  void checkpropagation(int nent, int nlab, int nside) const;
  void swappair(int* ctr, int a, int b);
  int restoredwalk();
  [[noreturn]] void closeresult(const char* tmpname, const char* resolved);
};

// A 32-bit linear congruential step; the draw is bits 16 to 30 so that every
// platform gives the same 15-bit value from the same state.
inline int State::nextrand() {
  rnum = rnum * 214013u + 2531011u;
  return static_cast<int>((rnum >> 16) & 0x7fffu);
}

// The one shared instance.  Tests reset it with `S = State{}`.
extern State S;

// Called after every tree handed to the cascade; null in the application.
// The diagnostic and test builds use it to observe the walk.
extern void (*ontree)();
// Called at every entry of dfssolve; null in the application.
extern void (*ondfssolve)(int save);
