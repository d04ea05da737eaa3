#include "state.h"

State S;
void (*ontree)() = nullptr;
void (*ondfssolve)(int) = nullptr;

const char* stagename(Stage s) {
  switch (s) {
    case Stage::caterpillar: return "caterpillar";
    case Stage::reuse: return "reuse";
    case Stage::dfs: return "dfs";
    case Stage::prop: return "prop";
    case Stage::reroot: return "reroot";
    case Stage::prop300: return "prop300";
    case Stage::swap: return "swap";
    case Stage::hard: return "hard";
    // Breaks to the final return, which also gives "none" for a value outside the enumeration.
    case Stage::none: break;
  }
  return "none";
}

// A 32-bit linear congruential step; the draw is bits 16 to 30 so that every
// platform gives the same 15-bit value from the same state.
int State::nextrand() {
  rnum = rnum * 214013u + 2531011u;
  return static_cast<int>((rnum >> 16) & 0x7fffu);
}
