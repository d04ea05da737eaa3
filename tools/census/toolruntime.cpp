// The runtime the application's code links against when a census tool
// links it too: no grid client, no checkpoints, and no file opened through
// it goes anywhere.  The cascade itself reaches no runtime and writes no
// file (a hard tree goes to onhardtree, which the tools leave unset).
#include <cstdio>
#include <cstdlib>

#include "app/runtime.h"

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
