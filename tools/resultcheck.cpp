// Reads and checks the results of work units, for the people who run a
// census and as the grid's validator logic.
//
//   resultcheck [-q] RESULT...
//     reads each result.txt (final or continuation form) with every field
//     checked and reports it; exit 0 when all are valid, 2 when one is
//     malformed, unreadable or larger than any result can be (the fault is
//     named with the file).
//   resultcheck --compare [--exact] A B
//     whether two results of the same unit agree on what must agree between
//     machines: the form, the node count, the trees, the heads left and the
//     last tree.  With --exact, for two uninterrupted runs of the same unit,
//     on every field, every hard-tree line and every byte.  Exit 0 when
//     they agree, 1 when not (each difference is printed), 2 when a file is
//     malformed.
// Either way, exit 3 when the report cannot be written, and 2 on a wrong
// command line.
//
// Not for BOINC's script_validator, which drops the literal words of its
// commands (so "--compare" would never arrive): that is tcvalidate_init and
// tcvalidate_compare.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/census/results.h"
#include "tools/census/commandline.h"

namespace {
// The exit status of the check, or 3 when its report was lost.
int reported(int status) { return cli::flushed(stdout, "resultcheck", "the report") ? status : 3; }
}  // namespace

int main(int argc, char** argv) {
  bool compare = false, exact = false, quiet = false;
  std::vector<std::string> paths;
  CLI::App app("Reads and checks result files of work units, or compares two results of one unit.", "resultcheck");
  auto* c = app.add_flag("-c,--compare", compare, "compare two results A B of the same unit");
  app.add_flag("-e,--exact", exact, "with --compare: every field, hard-tree line and byte must agree")->needs(c);
  app.add_flag("-q,--quiet", quiet, "print only faults and differences");
  app.add_option("RESULT", paths, "result files")->required();
  if (const int status = cli::parse(app, argc, argv); status >= 0) return status;
  if (compare && paths.size() != 2) {
    std::fprintf(stderr, "resultcheck: --compare takes two results\nusage: see resultcheck --help\n");
    return 2;
  }

  std::vector<census::ResultFile> r(paths.size());
  int status = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string fault = census::readresultfile(paths[i], r[i]);
    if (!fault.empty()) {
      std::fprintf(stderr, "%s: %s\n", paths[i].c_str(), fault.c_str());
      status = 2;
    } else if (!compare && !quiet) {
      std::printf("%s: %s", paths[i].c_str(), census::describe(r[i]).c_str());
    }
  }
  if (status || !compare) return reported(status);
  const auto d = census::differences(r[0], r[1], exact);
  const char *a = paths[0].c_str(), *b = paths[1].c_str();
  if (!quiet || !d.empty()) {
    if (d.empty()) std::printf("%s and %s agree%s\n", a, b, exact ? " exactly" : "");
    for (const std::string& s : d) std::printf("%s and %s differ in %s\n", a, b, s.c_str());
  }
  return reported(d.empty() ? 0 : 1);
}
