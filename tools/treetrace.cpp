// Runs the work unit in a directory exactly as the application does, with a
// runtime that never asks for a checkpoint, and writes one line per tree
// handed to the cascade: the tree in character form, the stage that settled
// it, then the generator state and the work counter after the tree.
//   treetrace [-o FILE] [DIR]
// The result.txt it writes is the application's, and so is the exit status,
// except that a trace that cannot be written all exits 1, a unit whose
// result.txt was already complete (nothing traced) exits 1 with a word on
// how to trace it again, and a wrong command line 2.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/driver.h"
#include "record/record.h"
#include "label/state.h"
#include "tools/census/commandline.h"

static FILE* out = stdout;
static long long traced = 0;
static bool hadresult = false;

static void traceline() {
  ++traced;
  char seq[cap];
  tochars(S.layout, S.node, seq);
  std::fprintf(out, "%s %s %u %lld\n", seq, stagename(S.stage), static_cast<unsigned>(S.rnum),
               static_cast<long long>(S.workpoint));
}

// The application ends the process with exit(); the trace is checked on
// the way out, and a trace cut short turns any status into a failure.
static void closetrace() {
  if (!cli::flushed(out, "treetrace", "the trace")) _exit(1);
  // The application does not compute a unit again whose result is there:
  // an empty trace would read as a unit of no trees.
  if (hadresult && traced == 0) {
    std::fprintf(stderr,
                 "treetrace: nothing traced: result.txt already holds this unit's result; to trace the unit "
                 "again, remove result.txt, ckpt.txt and tree.txt from its directory (or copy data.txt to an "
                 "empty one)\n");
    _exit(1);
  }
}

int main(int argc, char** argv) {
  std::string outname, dir;
  CLI::App app("Runs the work unit in DIR (default: the current directory) as the application does and "
               "writes one line per tree: sequence, settling stage, generator state, work counter.",
               "treetrace");
  app.add_option("-o,--output", outname, "write the trace to FILE instead of standard output")->option_text("FILE");
  app.add_option("DIR", dir, "the working directory of the unit");
  if (const int status = cli::parse(app, argc, argv); status >= 0) return status;

  if (!outname.empty() && !(out = std::fopen(outname.c_str(), "w"))) {
    std::perror(outname.c_str());
    return 2;
  }
  if (!dir.empty() && chdir(dir.c_str()) != 0) {
    std::perror(dir.c_str());
    return 2;
  }
  hadresult = access("result.txt", F_OK) == 0;
  if (access("ckpt.txt", F_OK) == 0)
    std::fprintf(stderr, "treetrace: ckpt.txt is there: the run resumes from it, so the trace starts after its tree\n");
  // Never checkpoint: the trace must be of one uninterrupted run.
  setenv("TCR_CKPT", "never", 1);
  std::atexit(closetrace);
  ontree = traceline;
  appmain();
}
