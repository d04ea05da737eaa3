#include <cstdio>
#include <cstring>

#include "app/driver.h"

// The client starts the application with no argument; only "--help" or
// "-h" alone is answered, before the runtime starts or anything is
// written, so that a real unit runs as ever whatever else it is given.
int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(
        "usage: treecensus   (no arguments; run in the work unit's directory)\n"
        "Runs one work unit of the census of free trees in the current directory: reads the\n"
        "work unit data.txt, keeps its checkpoint in ckpt.txt and the hard trees it finds in\n"
        "tree.txt, and writes the result to result.txt.  A BOINC client starts it in a slot\n"
        "directory; run by hand it works the same, with BOINC's messages in stderr.txt.\n"
        "The files are described in docs/formats.md.\n",
        stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  appmain();
}
