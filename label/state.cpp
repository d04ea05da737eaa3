#include "label/state.h"

State S;
void (*ondfssolve)(int) = nullptr;
void (*onhardtree)(const State&) = nullptr;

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
    case Stage::none: break;
  }
  return "none";
}
