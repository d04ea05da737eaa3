// The stage groups of the cascade (label/stages.h) in the words the
// census's texts use for the groups of several stages.
#pragma once

#include <string>

#include "label/stages.h"

namespace census {

// "dfs with reroot", "reuse with prop and prop300": the first stage of the
// group with the others.
inline std::string groupwords(StageGroup g) {
  std::string first, rest;
  for (const StageInfo& s : stagetable) {
    if (s.group != g) continue;
    if (first.empty()) first = s.name;
    else rest += (rest.empty() ? "" : " and ") + std::string(s.name);
  }
  return rest.empty() ? first : first + " with " + rest;
}

// The groups of several stages in words, joined by " and ": what a
// result counts as one.
inline std::string countedtogether() {
  std::string t;
  for (size_t g = 0; g < stagegroupcount; ++g)
    if (const std::string w = groupwords(static_cast<StageGroup>(g)); w.find(" with ") != std::string::npos)
      t += (t.empty() ? "" : " and ") + w;
  return t;
}

}  // namespace census
