// The depth-first search depends on the rooting; these walks hand it the same
// free tree rooted along the first paths of the root's first two children.
#include <cstring>

#include "label/state.h"

// Node 1 becomes the root: its subtrees move up a level and left by one,
// then comes the old root, with its other subtrees one level deeper.
int State::rerootfirst() {
  int i = 2;
  while (i < node && layout[i] != 1) {
    layout[i - 1] = static_cast<int8_t>(layout[i] - 1);
    ++i;
  }
  if (i == node) return 0;
  layout[i - 1] = 1;
  for (int j = i; j < node; ++j) layout[j] = static_cast<int8_t>(layout[j] + 1);
  return 1;
}

// One walk from the sequence now in layout; layout is restored from oolayout
// whatever the outcome.
int State::restoredwalk() {
  int found = 0;
  while (rerootfirst())
    if (dfssolve(0)) {
      found = 1;
      break;
    }
  std::memcpy(layout, oolayout, node);
  return found;
}

static void swapfirsttwo(State& s) {
  int second = 2;
  while (second < s.node && s.oolayout[second] != 1) ++second;
  int third = second + 1;
  while (third < s.node && s.oolayout[third] != 1) ++third;
  int at = 0;
  s.layout[at++] = 0;
  for (int i = second; i < third; ++i) s.layout[at++] = s.oolayout[i];
  for (int i = 1; i < second; ++i) s.layout[at++] = s.oolayout[i];
  for (int i = third; i < s.node; ++i) s.layout[at++] = s.oolayout[i];
}

int State::rerootwalks() {
  const bool afirst = node >= 2 * (hl - 1);
  for (int w = 0; w < 2; ++w) {
    const bool walka = (w == 0) == afirst;
    if (walka)
      swapfirsttwo(*this);
    else
      std::memcpy(layout, oolayout, node);
    if (restoredwalk()) return 1;
  }
  return 0;
}
