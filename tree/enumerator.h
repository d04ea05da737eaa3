// The enumeration's state: the current tree as a level sequence, its head,
// and the structures built from it for the search (adjacency lists and the
// equivalent siblings).  A walk of the enumeration needs this alone; the
// search state is one of it and more (label/state.h).
//
// The byte arrays hold `node` values followed by a zero byte at index
// `node`, which is why trees are limited to 39 nodes with 40-entry arrays.
// Entries beyond the current tree keep whatever an earlier tree left there.
#pragma once

#include <cstdint>

#include "core/bits.h"
#include "core/limits.h"

using limits::cap;
using limits::maxnode;

struct Enumerator {
  int node = 0;                 // nodes of every tree of the unit, 3 to 39
  int nodem1 = 0;               // node - 1: edges, and the modulus of edge labels

  // --- tree/enumerate.cpp: the current tree.
  int hl = 0;                   // length of the head: the root and its first principal subtree
  int headheight = 0;           // height of the first principal subtree, found with hl
  int8_t layout[cap] = {};      // level sequence: depth per node in preorder, root 0

  // --- tree/adjacency.cpp, tree/isonodes.cpp: the layout (adjfor, isofor)
  // and node count + 1 (adjforn, isoforn; 0 for none) that adj/cnt and
  // isonode were last built for, so that a search of the same sequence
  // skips the rebuild and a build for another one redoes only what follows
  // the first position where the two differ.  Only the builders write adj,
  // cnt and isonode; whoever changes them by hand clears adjforn or isoforn.
  // (adjfor stands here so that adj starts 16-aligned.)
  int8_t adjfor[cap] = {};

  // --- tree/adjacency.cpp: the current tree as adjacency lists.
  int adj[cap][cap] = {};       // row v: v's parent first (v >= 1), then its children in preorder
  int cnt[cap] = {};            // degree of v, the entries of row v

  // --- tree/isonodes.cpp
  int isonode[cap] = {};        // the sibling before v when both carry one subtree, else node

  // --- tree/adjacency.cpp, tree/isonodes.cpp: see adjfor.
  int adjforn = 0;
  int8_t isofor[cap] = {};
  int isoforn = 0;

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
};

// tree/adjacency.cpp, tree/isonodes.cpp: whether the lists or marks kept for
// (key, keyn) describe the current layout.
inline bool Enumerator::builtfor(const int8_t (&key)[cap], int keyn) const {
  return keyn == node + 1 && firstdiff(key, layout, node) == node;
}

// tree/enumerate.cpp: Enumerator::checkcentre on any sequence, for the
// readers that check a starting tree without a state to put it in.
int checkcentre(const int8_t* layout, int node);
