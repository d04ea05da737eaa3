// The runtime of the fuzz targets: files in the current directory, a
// checkpoint due when the target says so, and a finish that returns to the
// target instead of ending the process, so that one process can run
// millions of inputs through the application's own start and end paths.
#include "runtime_fuzz.h"

#include <cstdio>

#include "app/runtime.h"

namespace fuzzrt {
std::jmp_buf* finishpoint = nullptr;
int status = 0;
int ckptdue = 0;
}  // namespace fuzzrt

namespace runtime {
void init() {}
int resolve(const char* logical, char* physical, int len) {
  std::snprintf(physical, static_cast<size_t>(len), "%s", logical);
  return 0;
}
FILE* open(const char* path, const char* mode) { return std::fopen(path, mode); }
int timetocheckpoint() { return fuzzrt::ckptdue; }
void checkpointcompleted() {}
void checkpointfailed() {}
void fractiondone(double) {}
void finish(int status) {
  fuzzrt::status = status;
  if (!fuzzrt::finishpoint) {
    std::fprintf(stderr, "finish(%d) outside a fuzzed call\n", status);
    std::abort();
  }
  std::longjmp(*fuzzrt::finishpoint, 1);
}
}  // namespace runtime
