#include <boinc/boinc_api.h>
#include <boinc/diagnostics.h>
#include <boinc/filesys.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "app/runtime.h"

namespace runtime {
// The diagnostics (which point stderr at stderr.txt) are started here, as
// boinc_init would start them, so that on Windows the stream can be put in
// binary mode before the library writes its first line: the log then has
// the same line ends as on Linux, with no CR.
void init() {
  boinc_init_diagnostics(BOINC_DIAG_DEFAULTS);
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  boinc_init();
}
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
