// Runs the work unit in a directory exactly as the application does, with a
// runtime that never asks for a checkpoint, and writes one line per tree
// handed to the cascade: the tree in character form, the stage that settled
// it, then the generator state and the work counter after the tree.
//   treetrace [-o FILE] [DIR]
// The result.txt it writes is the application's.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/driver.h"
#include "app/record.h"
#include "app/state/state.h"

static FILE* out = stdout;

static void traceline() {
  char seq[cap];
  tochars(S.layout, S.node, seq);
  std::fprintf(out, "%s %s %u %lld\n", seq, stagename(S.stage), static_cast<unsigned>(S.rnum),
               static_cast<long long>(S.workpoint));
}

int main(int argc, char** argv) {
  const char* outname = nullptr;
  int c;
  while ((c = getopt(argc, argv, "o:")) != -1) {
    if (c != 'o') {
      std::fprintf(stderr, "usage: treetrace [-o FILE] [DIR]\n");
      return 2;
    }
    outname = optarg;
  }
  if (outname && !(out = std::fopen(outname, "w"))) {
    std::perror(outname);
    return 2;
  }
  if (optind < argc && chdir(argv[optind]) != 0) {
    std::perror(argv[optind]);
    return 2;
  }
  // Never checkpoint: the trace must be of one uninterrupted run.
  setenv("TCR_CKPT", "never", 1);
  std::atexit([] { std::fflush(out); });
  ontree = traceline;
  appmain();
}
