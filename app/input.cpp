// Loads the search state from the checkpoint, when there is a sound one, or
// else from the work unit.
#include <unistd.h>

#include "app/record.h"
#include "app/runtime.h"

// A fault in the work unit stops the unit before anything is written.
// The message goes to standard output like the resolution failures, and to
// standard error, which the grid client returns with the failed task.
[[noreturn]] static void stop(const char* what, const char* file, const char* fault) {
  std::printf("%s %s%s%s", what, file, fault ? ": " : "", fault ? fault : "");
  std::fflush(stdout);
  std::fprintf(stderr, "%s %s%s%s\n", what, file, fault ? ": " : "", fault ? fault : "");
  runtime::finish(-1);
}

// A checkpoint cut short by a crash or power loss, or damaged otherwise,
// must not end the unit: it is ignored and the unit starts afresh.
static bool readckpt(State& s, Record& r) {
  if (access(files::checkpoint, F_OK) != 0) return false;
  FILE* f = runtime::open(files::checkpoint, "r");
  if (!f) return false;
  s.fio = f;
  const char* fault = readcheckpoint(f, r);
  std::fclose(f);
  s.fio = nullptr;
  return fault == nullptr;
}

void State::readinput() {
  Record ck;
  const bool resumed = readckpt(*this, ck);

  char path[files::pathsize];
  if (runtime::resolve(files::data, path, sizeof path) != 0) {
    std::printf("can't resolve filename data.txt");
    std::fflush(stdout);
    runtime::finish(-1);
  }
  FILE* f = runtime::open(path, "r");
  if (!f) stop("can't open", "data.txt", nullptr);
  fio = f;
  Record wu;
  Form form = Form::plain;
  const char* fault = readworkunit(f, wu, form);
  std::fclose(f);
  fio = nullptr;
  if (fault) stop("malformed", "data.txt", fault);

  // The progress denominator is the unit's own head count, on every start.
  totalheadcount = wu.headcount;
  // A plain work unit's record has every counter at 0 and an all-zero saved
  // labelling; a continuation starts with a fresh work budget.
  loadrecord(*this, resumed ? ck : wu);
  if (!resumed) workpoint = 0;
  for (int i = 0; i < node; ++i) olayout[i] = -1;
}
