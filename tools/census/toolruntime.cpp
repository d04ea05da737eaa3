// The runtime under the cascade when a census tool runs it in its own
// process, as the planner's pilot does: no grid client, no checkpoints, and
// the files the cascade would write (a hard tree's line) go nowhere, so that
// a pilot never leaves a file behind.
#include <cstdio>
#include <cstdlib>

#include "app/runtime.h"
#include "app/state/state.h"

// The pilot only measures the cascade's work; a hard tree it meets is
// dropped, and nothing may reach tree.txt.  Set before main, so before any
// thread runs the cascade.
static const bool hardtreesdropped = (onhardtree = [](const State&) {}, true);

namespace runtime {
void init() {}
int resolve(const char*, char*, int) { return -1; }
FILE* open(const char*, const char* mode) { return std::fopen("/dev/null", mode); }
int timetocheckpoint() { return 0; }
void checkpointcompleted() {}
void checkpointfailed() {}
void fractiondone(double) {}
void finish(int status) {
  std::fprintf(stderr, "the cascade ended a census tool with status %d\n", status);
  std::exit(2);
}
}  // namespace runtime
