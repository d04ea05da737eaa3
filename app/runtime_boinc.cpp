#include <boinc/boinc_api.h>
#include <boinc/filesys.h>

#include "app/runtime.h"

namespace runtime {
void init() { boinc_init(); }
int resolve(const char* logical, char* physical, int len) {
  return boinc_resolve_filename(logical, physical, len);
}
FILE* open(const char* path, const char* mode) { return boinc_fopen(path, mode); }
int timetocheckpoint() { return boinc_time_to_checkpoint(); }
void checkpointcompleted() { boinc_checkpoint_completed(); }
// boinc_time_to_checkpoint entered a critical section; leave it without
// telling the client that a checkpoint exists.
void checkpointfailed() { boinc_end_critical_section(); }
void fractiondone(double fraction) { boinc_fraction_done(fraction); }
void finish(int status) {
  boinc_finish(status);
  __builtin_unreachable();
}
}  // namespace runtime
