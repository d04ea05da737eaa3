// The leaf propagation's own state (label/leafprop.h, label/propsearch.cpp):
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
#include <type_traits>

#include "core/limits.h"
#include "label/isa.h"

struct Propagation {
  // --- Per call: the table.  The counters are bytes, 16-aligned with room
  // for 48, so that the rules that pick the next pair read every group or
  // label at once.
  alignas(16) int8_t lvalid[64] = {};   // per free label: open entries that may take it; -1 once given
  // Per edge label e, at e and again at e + q, so that the edge labels of
  // a group's labels are one run from its parent's label on: open entries
  // producing it; -1 once produced.
  alignas(16) int8_t svalid[128] = {};
  alignas(16) int8_t nvalid[64] = {};   // per group: open labels; 0 once every leaf has one
  alignas(16) int8_t wait[64] = {};     // per group: leaves not yet given a label
  alignas(16) uint8_t rowgap[limits::cap][48] = {};  // per open group: 0 at each label of its row, 0xff elsewhere
  uint64_t row[limits::cap] = {};   // per group: bit l while its leaves may take free label l
  uint64_t col[limits::cap] = {};   // per free label: bit g per group that may take it
  uint64_t side[limits::cap] = {};  // per edge label: bit g while g's pair producing it is open
  uint64_t freeedges = 0;           // the free edge labels as a mask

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
  // x mod (n - 1) for x below 2 (n - 1): the sweeps turn a parent's label
  // plus a label into an edge label by a load, where a compare would be a
  // branch taken about every other time.
  uint8_t modq[2 * limits::cap] = {};

  // --- Per call: the rest.
  int pl[limits::cap] = {};         // per group: the parent's label
  int assign[limits::cap] = {};     // per entry: the label committed to it
  int queue[limits::maxpending] = {};  // stack of forced pairs, entry then label
  int unreachable = 0;              // free edge labels with no open pair left
  int spare[4] = {};            // keeps the object free of padding

  // The per-tree part, from the adjacency lists and degrees of the n nodes.
  void buildleaves(const int (*adj)[limits::cap], const int* cnt, int n);
  // The templates below are label/leafprop.h's, one instance per form.
  // Commits (entry k, label l); 0 when the table then shows a contradiction.
  template <Isa isa>
  int commit(int k, int l, int q);
  // The pair to commit next, into k and l: the stack first, then a group
  // that must take all its labels, a label or an edge label left with one
  // entry, and else the most constrained pair.  0 when there is none or a
  // group has fewer labels than leaves.
  template <Isa isa>
  int pick(int& top, uint64_t opengroups, uint64_t openlabels, uint64_t openedges, int q, int n, int& k, int& l);
  // Over the labels l of group g's row, the least lvalid[l] + svalid[lp + l],
  // and into ll the first label with it.
  template <Isa isa>
  int cheapest(int g, int lp, int q, int& ll) const;
  template <Isa isa>
  int cheapestplain(int g, int lp, int& ll) const;
  // The least of those sums alone, over 16 * blocks labels.
  template <Isa isa, int blocks>
  int leastsum(int g, int lp) const;
  template <Isa isa>
  int leastsumplain(int g, int lp) const;
  // Over the open groups, the least key score << 6 | group, or none.
  template <Isa isa, int blocks>
  int mostconstrained(uint64_t opengroups, int none) const;
  // The checked build's consistency check of the table (label/propsearch.cpp:
  // one form is enough for a check).
  void check(uint64_t freelabels, int q) const;
};
// The tests compare states byte for byte.
static_assert(std::has_unique_object_representations<Propagation>::value, "Propagation has padding");
