// The re-rooted walks' own state (label/reroot.cpp): the tree the cascade
// works on, kept while the walks rewrite layout with other rootings of it.
#pragma once

#include <cstdint>

#include "core/limits.h"

struct RerootScratch {
  int8_t oolayout[limits::cap] = {};  // the cascade's own tree, set by the cascade before each pass
};
