// The state's entry points to the depth-first search (label/search.h): a
// fresh search from the identity labelling, and a search from a given level.
#include <cstring>

#include "label/isa.h"
#include "label/search.h"

int State::dfssolve(int save) {
  if (ondfssolve) ondfssolve(save);
  // The cascade runs the search twice per pass on one tree: the lists and
  // marks of the last build still describe it then.
  if (!builtfor(adjfor, adjforn)) buildadj();
  if (!builtfor(isofor, isoforn)) findisonodes();
  tricount = 0;
  for (int i = 0; i < node; ++i) {
    label[i] = static_cast<int8_t>(i);
    sideused[i] = 0;
  }
  if (dfsassign(1) == 1 && checklabel()) {
    if (save == 1) {
      std::memcpy(olayout, layout, node + 1);
      std::memcpy(olabel, label, node + 1);
    }
    workpoint += tricount;
    ++dfscount;
    return 1;
  }
  workpoint += tricount;
  return 0;
}

int State::dfsassign(int d0) {
  const int q = nodem1;
  if (d0 == q) {
    labellast();
    return 1;
  }
  if (d0 > q) {
    ++tricount;
    nextrand();
    return 0;
  }
  if (searchisa != Isa::baseline) return searchbmi2(*this, d0);
  if (q < deepfrom) return search<true, countshallow>(*this, d0);
  return q <= 32 ? searchdeep(*this, d0) : search<false, countwide>(*this, d0);
}
