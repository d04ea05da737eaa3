// Reads and checks the results of work units, for the people who run a
// census and as the grid's validator logic.
//
//   resultcheck [-q] RESULT...
//     reads each result.txt (final or continuation form) with every field
//     checked and reports it; exit 0 when all are valid, 2 when one is
//     malformed or unreadable (the fault is named with the file).
//   resultcheck --compare [--exact] A B
//     whether two results of the same unit agree on what must agree between
//     machines: the form, the node count, the trees, the heads left and the
//     last tree.  With --exact, for two uninterrupted runs of the same unit,
//     on every field, every hard-tree line and every byte.  Exit 0 when
//     they agree, 1 when not (each difference is printed), 2 when a file is
//     malformed.
//
// Not for BOINC's script_validator, which drops the literal words of its
// commands (so "--compare" would never arrive): that is tcvalidate_init and
// tcvalidate_compare.
#include <getopt.h>

#include <cstdio>
#include <string>

#include "tools/census/results.h"

namespace {
int usage() {
  std::fprintf(stderr, "usage: resultcheck [-q] RESULT...\n       resultcheck --compare [--exact] [-q] A B\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  bool compare = false, exact = false, quiet = false;
  static const option opts[] = {{"compare", no_argument, nullptr, 'c'},
                                {"exact", no_argument, nullptr, 'e'},
                                {"quiet", no_argument, nullptr, 'q'},
                                {nullptr, 0, nullptr, 0}};
  for (int c; (c = getopt_long(argc, argv, "ceq", opts, nullptr)) != -1;) {
    if (c == 'c') compare = true;
    else if (c == 'e') exact = true;
    else if (c == 'q') quiet = true;
    else return usage();
  }
  const int files = argc - optind;
  if (files < 1 || (compare && files != 2) || (exact && !compare)) return usage();

  std::vector<census::ResultFile> r(static_cast<size_t>(files));
  int status = 0;
  for (int i = 0; i < files; ++i) {
    const char* path = argv[optind + i];
    const std::string fault = census::readresultfile(path, r[i]);
    if (!fault.empty()) {
      std::fprintf(stderr, "%s: %s\n", path, fault.c_str());
      status = 2;
    } else if (!compare && !quiet) {
      std::printf("%s: %s", path, census::describe(r[i]).c_str());
    }
  }
  if (status || !compare) return status;
  const auto d = census::differences(r[0], r[1], exact);
  if (!quiet || !d.empty()) {
    if (d.empty())
      std::printf("%s and %s agree%s\n", argv[optind], argv[optind + 1], exact ? " exactly" : "");
    for (const std::string& s : d) std::printf("%s and %s differ in %s\n", argv[optind], argv[optind + 1], s.c_str());
  }
  return d.empty() ? 0 : 1;
}
