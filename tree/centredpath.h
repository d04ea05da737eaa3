#pragma once

#include <cstdint>

// The first tree of the enumeration: the path rooted at its centre,
// 0 1 .. node/2, then 1 .. (node-1)/2, and the zero byte after it.
inline void centredpath(int8_t (&layout)[40], int node) {
  if (node < 1 || node >= 40) return;
  int i = 0;
  for (int d = 0; d <= node / 2; ++d) layout[i++] = static_cast<int8_t>(d);
  for (int d = 1; d <= (node - 1) / 2; ++d) layout[i++] = static_cast<int8_t>(d);
  layout[node] = 0;
}
