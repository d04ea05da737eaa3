// Prints the enumeration of free trees with N nodes in the census order.
//   treeenum [--chars] [--count] [--heads] N
// One level sequence per line, as digits separated by spaces or, with
// --chars, in the character form of the work-unit files.  --count prints
// only the number of trees; --heads groups the trees by head (a line
// "head <sequence> <trees>" before each group, or only the head lines
// with --count).
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/record.h"
#include "app/state/state.h"
#include "tree/centredpath.h"

static void print(const State& s, bool chars) {
  char line[4 * cap];
  if (chars) {
    tochars(s.layout, s.node, line);
  } else {
    int n = 0;
    for (int i = 0; i < s.node; ++i) n += std::snprintf(line + n, sizeof line - n, i ? " %d" : "%d", s.layout[i]);
  }
  std::puts(line);
}

static void printhead(const State& s, long long trees) {
  char line[cap];
  tochars(s.layout, s.hl, line);
  std::printf("head %s %lld\n", line, trees);
}

static int usage() {
  std::fprintf(stderr, "usage: treeenum [--chars] [--count] [--heads] N   (N from 3 to 39)\n");
  return 2;
}

int main(int argc, char** argv) {
  bool chars = false, countonly = false, heads = false;
  static const option opts[] = {{"chars", no_argument, nullptr, 'c'},
                                {"count", no_argument, nullptr, 'n'},
                                {"heads", no_argument, nullptr, 'h'},
                                {nullptr, 0, nullptr, 0}};
  for (int c; (c = getopt_long(argc, argv, "cnh", opts, nullptr)) != -1;) {
    if (c == 'c') chars = true;
    else if (c == 'n') countonly = true;
    else if (c == 'h') heads = true;
    else return usage();
  }
  if (optind + 1 != argc) return usage();
  char* end = nullptr;
  const long n = std::strtol(argv[optind], &end, 10);
  if (*end || n < 3 || n > maxnode) return usage();

  S = State{};
  S.node = static_cast<int>(n);
  S.nodem1 = S.node - 1;
  centredpath(S.layout, S.node);
  long long total = 0;
  if (!heads) {
    do {
      ++total;
      if (!countonly) print(S, chars);
    } while (S.advancetree());
    if (countonly) std::printf("%lld\n", total);
    return 0;
  }
  // Head by head, as the work-unit driver walks them.
  for (;;) {
    S.findhl();
    int8_t first[cap];
    std::memcpy(first, S.layout, cap);
    long long trees = 1;
    while (S.advancetail()) ++trees;
    S.settail();
    int8_t last[cap];
    std::memcpy(last, S.layout, cap);
    std::memcpy(S.layout, first, cap);
    printhead(S, trees);
    total += trees;
    if (!countonly) {
      print(S, chars);
      while (S.advancetail()) print(S, chars);
    }
    std::memcpy(S.layout, last, cap);
    if (!S.advancetree()) break;
  }
  if (countonly) std::printf("%lld\n", total);
  return 0;
}
