// The validator commands for BOINC's script_validator, which runs them with
// nothing but its keyword arguments (`files`, `files2`, `wu_name`, ...):
// every literal word in the command is dropped, so each mode is a program
// of its own.
//
//   tcvalidate_init [WU_NAME] RESULT
//     whether RESULT can come from an honest run: read with the
//     application's reader, then checked against the relations between its
//     counters, the form of its hard trees and, when WU_NAME is a unit of a
//     census manifest (see --census), against that unit, and for the unit's
//     part k (WU_NAME <unit>_p<k>) against the state its work unit
//     parts/<unit>_p<k>.txt gave it.
//   tcvalidate_compare A B
//     whether two results of one unit agree in every field, every hard-tree
//     line and every byte.
//
// Exit status: 0 valid / matching, 3 a transient error (a file that can't
// be read, a manifest that can't be read), 1 invalid / different, 2 bad
// arguments.
//
// In the project's config.xml, with the programs in the project's bin/:
//   script_validator --app treecensus --init_script "tcvalidate_init wu_name files"
//                    --compare_script "tcvalidate_compare files files2"
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/record.h"
#include "tools/census/gridcensus.h"
#include "tools/census/manifest.h"
#include "tools/census/results.h"
#include "tools/census/validate.h"
#include "tools/cli.h"

namespace {

#ifdef TCVALIDATE_COMPARE
constexpr bool comparemode = true;
#else
constexpr bool comparemode = false;
#endif

constexpr int valid = 0, invalid = 1, badargs = 2, transient = 3;

// The whole file, or false when it can't be opened or read: a fault of the
// server's disk, not of the result.
bool slurp(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: can't be opened: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) {
    std::fprintf(stderr, "%s: can't be read\n", path.c_str());
    return false;
  }
  text = s.str();
  return true;
}

int initcheck(const std::vector<std::string>& args, const std::string& census, bool quiet) {
  const std::string path = args.back();
  const std::string wuname = args.size() == 2 ? args[0] : "";
  std::string text;
  if (!slurp(path, text)) return transient;
  census::ResultFile r;
  if (const std::string fault = census::readresulttext(text, r); !fault.empty()) {
    std::fprintf(stderr, "%s: invalid: %s\n", path.c_str(), fault.c_str());
    return invalid;
  }
  census::UnitRef ref;
  census::Lookup l;
  Record begin;
  if (!wuname.empty()) {
    if (const std::string fault = census::lookup(census::censusdirs(census), wuname, l); !fault.empty()) {
      std::fprintf(stderr, "%s\n", fault.c_str());
      return transient;
    }
    if (l.found) {
      ref.unit = l.found;
      ref.node = l.manifest.node;
      ref.part = l.part;
      if (l.part > 0) {
        // The part's own work unit, as the assimilator made it.
        const std::string data = census::partpath(l.dir, wuname);
        if (FILE* f = std::fopen(data.c_str(), "r")) {
          Form form;
          const char* fault = readworkunit(f, begin, form);
          std::fclose(f);
          if (fault || form != Form::continuation) {
            std::fprintf(stderr, "%s: %s\n", data.c_str(), fault ? fault : "not a continuation");
            return transient;
          }
          ref.begin = &begin;
        } else if (!quiet) {
          std::fprintf(stderr, "%s: %s: %s; checked without it\n", path.c_str(), data.c_str(), std::strerror(errno));
        }
      }
    } else if (!quiet) {
      std::fprintf(stderr, "%s: unit %s is in no census manifest; checked without it\n", path.c_str(),
                   wuname.c_str());
    }
  }
  const std::vector<std::string> why = census::implausible(r, ref);
  for (const std::string& w : why) std::fprintf(stderr, "%s: invalid: %s\n", path.c_str(), w.c_str());
  if (why.empty() && !quiet)
    std::printf("%s: valid%s\n", path.c_str(), ref.unit ? (" for unit " + wuname).c_str() : "");
  return why.empty() ? valid : invalid;
}

int comparecheck(const std::vector<std::string>& args, bool quiet) {
  std::string a, b;
  if (!slurp(args[0], a) || !slurp(args[1], b)) return transient;
  census::ResultFile x, y;
  for (auto [text, file, path] : {std::tuple{&a, &x, &args[0]}, std::tuple{&b, &y, &args[1]}})
    if (const std::string fault = census::readresulttext(*text, *file); !fault.empty()) {
      std::fprintf(stderr, "%s: invalid: %s\n", path->c_str(), fault.c_str());
      return invalid;
    }
  const std::vector<std::string> d = census::differences(x, y, true);
  for (const std::string& s : d)
    std::fprintf(stderr, "%s and %s differ in %s\n", args[0].c_str(), args[1].c_str(), s.c_str());
  if (d.empty() && !quiet) std::printf("%s and %s agree\n", args[0].c_str(), args[1].c_str());
  return d.empty() ? valid : invalid;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{comparemode ? "Whether two results of one work unit agree in every field, hard-tree line and byte"
                           : "Whether a work unit's result can come from an honest run"};
  std::vector<std::string> args;
  std::string census;
  bool quiet = false;
  app.add_flag("-q,--quiet", quiet, "print nothing but faults");
  if (comparemode) {
    app.add_option("files", args, "the two result files (script_validator: files files2)")->required()->expected(2);
  } else {
    app.add_option("--census", census,
                   "census directories holding manifest.txt, ':' between several (default $TREECENSUS_CENSUS, "
                   "else treecensus/ in the project above this program's directory)");
    app.add_option("args", args, "[WU_NAME] RESULT (script_validator: wu_name files)")->required()->expected(1, 2);
  }
  if (const int status = cli::parse(app, argc, argv); status >= 0) return status == 0 ? 0 : badargs;
  return comparemode ? comparecheck(args, quiet) : initcheck(args, census, quiet);
}
