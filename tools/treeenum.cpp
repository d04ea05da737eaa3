// Prints the enumeration of free trees with N nodes in the census order.
//   treeenum [--chars] [--count] [--heads] N
// One level sequence per line, as digits separated by spaces or, with
// --chars, in the character form of the work-unit files.  --count prints
// only the number of trees; --heads groups the trees by head (a line
// "head <sequence> <trees>" before each group, or only the head lines
// with --count).  Exit 0, 2 on a wrong command line, 1 when the output
// cannot be written.
#include <cstdio>
#include <cstring>

#include "record/record.h"
#include "tools/census/commandline.h"
#include "tree/centredpath.h"
#include "tree/enumerator.h"

// False once the output fails, so that a full disk or a closed pipe ends
// the walk instead of running it to the end unseen.
static bool print(const Enumerator& s, bool chars) {
  char line[4 * cap];
  if (chars) {
    tochars(s.layout, s.node, line);
  } else {
    int n = 0;
    for (int i = 0; i < s.node; ++i) n += std::snprintf(line + n, sizeof line - n, i ? " %d" : "%d", s.layout[i]);
  }
  return std::puts(line) >= 0;
}

static bool printhead(const Enumerator& s, long long trees) {
  char line[cap];
  tochars(s.layout, s.hl, line);
  return std::printf("head %s %lld\n", line, trees) >= 0;
}

// Head by head, as the work-unit driver walks them.
static bool walkheads(Enumerator& e, bool chars, bool countonly, long long& total) {
  for (;;) {
    e.findhl();
    int8_t first[cap];
    std::memcpy(first, e.layout, cap);
    long long trees = 1;
    while (e.advancetail()) ++trees;
    e.settail();
    int8_t last[cap];
    std::memcpy(last, e.layout, cap);
    std::memcpy(e.layout, first, cap);
    if (!printhead(e, trees)) return false;
    total += trees;
    if (!countonly) {
      if (!print(e, chars)) return false;
      while (e.advancetail())
        if (!print(e, chars)) return false;
    }
    std::memcpy(e.layout, last, cap);
    if (!e.advancetree()) return true;
  }
}

static bool walk(Enumerator& e, bool chars, bool countonly, long long& total) {
  do {
    ++total;
    if (!countonly && !print(e, chars)) return false;
  } while (e.advancetree());
  return true;
}

int main(int argc, char** argv) {
  bool chars = false, countonly = false, heads = false;
  int n = 0;
  CLI::App app("Prints the free trees with N nodes in the census order, one level sequence per line.",
               "treeenum");
  app.add_flag("--chars", chars, "each tree in the character form of the work-unit files");
  app.add_flag("--count", countonly, "only the number of trees (with --heads: the head lines and the number)");
  app.add_flag("--heads", heads, "a line \"head <sequence> <trees>\" before the trees of each head");
  app.add_option("N", n, "the node count")->required()->check(CLI::Range(3, maxnode));
  if (const int status = cli::parse(app, argc, argv); status >= 0) return status;

  Enumerator e;
  e.node = n;
  e.nodem1 = e.node - 1;
  centredpath(e.layout, e.node);
  long long total = 0;
  bool ok = heads ? walkheads(e, chars, countonly, total) : walk(e, chars, countonly, total);
  if (ok && countonly) ok = std::printf("%lld\n", total) >= 0;
  return cli::flushed(stdout, "treeenum", "the output") && ok ? 0 : 1;
}
