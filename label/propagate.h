// The leaf propagation's own state (label/propagate.cpp, label/propsearch.cpp):
// what it knows of the current tree, built once per search, and the table it
// keeps while it completes one labelling.
//
// The waiting leaves (entries) are grouped by parent.  Leaves of one parent
// are interchangeable: they may take the same labels, each through the same
// edge label, so a group has one row of the table, and a label given to one
// of its leaves leaves its siblings alike.  Entries are numbered group by
// group in the order of the groups' first leaves, which for the census's
// sequences is the order of the nodes (a parent's leaves follow its other
// children there).
#pragma once

#include <cstdint>

#include "app/state/limits.h"

struct Propagation {
  // --- Per tree, from the adjacency lists (buildleaves).
  int groups = 0;               // parents with waiting leaves
  int entries = 0;              // waiting leaves
  int parent[limits::cap] = {};     // per group: the parent node
  int first[limits::cap + 1] = {};  // per group: its first entry; first[groups] = entries
  int leaf[limits::cap] = {};       // per entry: the node
  int group[limits::cap] = {};      // per entry: its group
  // The search over inner nodes passes the leaves by: from node a it goes on
  // at skipto[a], the first node from a on that is not a leaf (node when
  // none is), counting skiptries[a] tries on the way.
  int skipto[limits::cap + 1] = {};
  int skiptries[limits::cap + 1] = {};

  // --- Per call: the table of groups against free labels, as bit sets.
  uint64_t row[limits::cap] = {};   // per group: bit l while its leaves may take free label l
  uint64_t col[limits::cap] = {};   // per free label: bit g per group that may take it
  uint64_t side[limits::cap] = {};  // per edge label: bit g while g's pair producing it is open
  uint64_t freeedges = 0;           // the free edge labels as a mask
  int pl[limits::cap] = {};         // per group: the parent's label
  int wait[limits::cap] = {};       // per group: leaves not yet given a label
  int nvalid[limits::cap] = {};     // per group: open labels; 0 once every leaf has one
  int lvalid[limits::cap] = {};     // per free label: open entries that may take it; -1 once given
  int svalid[limits::cap] = {};     // per edge label: open entries producing it; -1 once produced
  int assign[limits::cap] = {};     // per entry: the label committed to it
  int queue[limits::maxpending] = {};  // stack of forced pairs, entry then label
  int unreachable = 0;              // free edge labels with no open pair left
  int spare = 0;                    // keeps the object free of padding

  // The per-tree part, from the adjacency lists and degrees of the n nodes.
  void buildleaves(const int (*adj)[limits::cap], const int* cnt, int n);
  // Commits (entry k, label l); 0 when the table then shows a contradiction.
  int commit(int k, int l, int q);
  // The pair to commit next, into k and l: the stack first, then a group
  // that must take all its labels, a label or an edge label left with one
  // entry, and else the most constrained pair.  0 when there is none or a
  // group has fewer labels than leaves.
  int pick(int& top, uint64_t opengroups, uint64_t openlabels, uint64_t openedges, int q, int n, int& k, int& l);
  // The checked build's consistency check of the table.
  void check(uint64_t freelabels, int q) const;
};
