// The pair-swap stage's own state (label/swap.cpp): its labelling, which
// the cascade fills from the working labelling before the stage, and the
// exchangeable pairs, built once per tree.
#pragma once

#include <cstdint>

#include "core/limits.h"

struct SwapScratch {
  int8_t labelm[limits::cap] = {};  // the pair-swap search's labelling
  int side[limits::maxpairs] = {};  // pair i, j of non-root nodes packed as i * pairbase + j
  int sidenum = 0;                  // pairs listed; 0 until built for this tree
};
