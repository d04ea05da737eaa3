#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#ifdef _WIN32
#include <malloc.h>
#else
#include <alloca.h>
#endif

#include "app/driver.h"
#include "label/state.h"

// The distance, modulo a page, from this frame down to the state at which
// the unit runs: of the distances a multiple of 64 bytes apart, one of the
// fastest for 39-node samples and censuses of 20 nodes alike, and after the
// search's wider forms and new count levels still within the machine's
// scatter of the fastest.  Where the state's members or the search's frames
// move, another may be fastest: bench/distance_sweep.sh times one build per
// distance (cmake -DSTATEDISTANCE=...); a build without it, as every build
// shipped, has the one below.
constexpr uintptr_t pagebytes = 4096;
#ifdef TREECENSUS_STATEDISTANCE
constexpr uintptr_t statedistance = TREECENSUS_STATEDISTANCE;
#else
constexpr uintptr_t statedistance = 816;
#endif
static_assert(statedistance < pagebytes && statedistance % 16 == 0,
              "the stack moves in steps of 16 bytes within a page");

// The client starts the application with no argument; only "--help" or
// "-h" alone is answered, before the runtime starts or anything is
// written, so that a real unit runs as ever whatever else it is given.
// Apart from main, whose frame places the unit's stack (below).
[[gnu::noinline]] static bool helped(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "-h") != 0)) return false;
  std::fputs(
      "usage: treecensus   (no arguments; run in the work unit's directory)\n"
      "Runs one work unit of the census of free trees in the current directory: reads the\n"
      "work unit data.txt, keeps its checkpoint in ckpt.txt and the hard trees it finds in\n"
      "tree.txt, and writes the result to result.txt.  A BOINC client starts it in a slot\n"
      "directory; run by hand it works the same, with BOINC's messages in stderr.txt.\n"
      "The files are described in docs/formats.md.\n",
      stdout);
  std::fflush(stdout);
  return true;
}

int main(int argc, char** argv) {
  if (helped(argc, argv)) return std::ferror(stdout) ? 1 : 0;
  // Where the stack begins moves with the program's path, the size of its
  // environment and the system's address randomisation, in steps of 16
  // bytes within a page, so the search's arrays on the stack and the
  // state's arrays stand at another distance modulo 4 KiB in every run.  The
  // processor matches loads against earlier stores by the low 12 bits of
  // their addresses first, and at some distances it stalls loads that a
  // store does not touch: a census of 20 nodes ran 5 to 8 % slower from
  // one start in eight.  Moving the stack down to one distance from the
  // state before the unit starts lays out every run the same way.
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const auto state = reinterpret_cast<uintptr_t>(&S);
  void* gap = alloca((here - state - statedistance) & (pagebytes - 1));
  // The gap is never read: keep the compiler from dropping it.
  asm volatile("" : : "r"(gap) : "memory");
  appmain();
}
