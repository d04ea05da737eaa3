// The validator commands for BOINC's script_validator, each a program of
// its own, since the daemon runs a command with nothing but the arguments
// it substitutes.
//
//   tcvalidate_init [WU_NAME] RESULT
//     whether RESULT can come from an honest run of its work unit: read
//     with the application's reader, then checked against its unit in the
//     census manifest (see --census) and, for the unit's part k (WU_NAME
//     <unit>_p<k>), against the state its work unit parts/<unit>_p<k>.txt
//     gave it.  Without WU_NAME the unit is told by RESULT's file name,
//     which BOINC makes from the work unit's name (see lookupfile).
//   tcvalidate_compare A B
//     whether two results of one unit (told by their file names) agree in
//     every field, every hard-tree line and every byte.
//
// Exit status: 0 valid / matching; 1 invalid / different, also for an
// upload that is missing, unreadable, no regular file or too large (a
// volunteer's fault, which retrying does not mend); 2 bad arguments; 3 the
// operator's fault (no manifest, no unit of it for the result, a part's
// work unit missing, an upload this user may not read), answered only after
// waiting for it to be mended (operatorwait.h): on server 1.6.2 the answer
// 3 orders another replica.
//
// In the project's config.xml, with the programs in the project's bin/:
//   script_validator --app treecensus --init_script tcvalidate_init
//                    --compare_script tcvalidate_compare
// (the daemon passes the result's file, and for the comparison both files).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/census/operatorwait.h"
#include "tools/census/results.h"
#include "tools/census/validate.h"
#include "tools/census/commandline.h"

namespace {

#ifdef TCVALIDATE_COMPARE
constexpr bool comparemode = true;
#else
constexpr bool comparemode = false;
#endif

constexpr int valid = 0, invalid = 1, badargs = 2, transient = 3;

// The unit of each result, once no fault of the operator's stands in the
// way (see operatorwait.h); else that fault on stderr.
bool unitsof(const std::string& census, const std::string& wuname, const std::vector<std::string>& paths,
             std::vector<census::ResultUnit>& units) {
  units.assign(paths.size(), census::ResultUnit{});
  const std::string fault = census::waitformend(comparemode ? "tcvalidate_compare" : "tcvalidate_init", [&] {
    for (size_t i = 0; i < paths.size(); ++i) {
      units[i] = census::ResultUnit{};
      if (std::string f = census::findunit(census::censusdirs(census), wuname, paths[i], units[i]); !f.empty())
        return paths[i] + ": " + f;
      if (std::string f = census::uploadpermission(paths[i]); !f.empty()) return f;
    }
    return std::string();
  });
  if (!fault.empty()) std::fprintf(stderr, "can't be checked: %s\n", fault.c_str());
  return fault.empty();
}

bool readable(const std::string& path, census::ResultFile& r) {
  if (const std::string fault = census::readupload(path, r); !fault.empty()) {
    std::fprintf(stderr, "%s: invalid: %s\n", path.c_str(), fault.c_str());
    return false;
  }
  return true;
}

int initcheck(const std::vector<std::string>& args, const std::string& census, bool quiet) {
  const std::string path = args.back();
  std::vector<census::ResultUnit> units;
  if (!unitsof(census, args.size() == 2 ? args[0] : "", {path}, units)) return transient;
  const census::ResultUnit& u = units[0];
  census::ResultFile r;
  if (!readable(path, r)) return invalid;
  const std::vector<std::string> why = census::implausible(r, u.ref());
  for (const std::string& w : why) std::fprintf(stderr, "%s: invalid: %s\n", path.c_str(), w.c_str());
  if (why.empty() && !quiet) std::printf("%s: valid for %s\n", path.c_str(), u.wuname.c_str());
  return why.empty() ? valid : invalid;
}

int comparecheck(const std::vector<std::string>& args, const std::string& census, bool quiet) {
  std::vector<census::ResultUnit> units;
  if (!unitsof(census, "", args, units)) return transient;
  const census::ResultUnit &ua = units[0], &ub = units[1];
  if (ua.wuname != ub.wuname) {
    std::fprintf(stderr, "%s and %s are results of different work units, %s and %s\n", args[0].c_str(),
                 args[1].c_str(), ua.wuname.c_str(), ub.wuname.c_str());
    return invalid;
  }
  census::ResultFile x, y;
  if (!readable(args[0], x) || !readable(args[1], y)) return invalid;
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
    app.add_option("args", args, "[WU_NAME] RESULT (script_validator: files)")->required()->expected(1, 2);
  }
  app.add_option("--census", census,
                 "census directories holding manifest.txt, ':' between several (default $TREECENSUS_CENSUS, "
                 "else treecensus/ in the project above this program's directory)");
  if (const int status = cli::parse(app, argc, argv); status >= 0) return status == 0 ? 0 : badargs;
  return comparemode ? comparecheck(args, census, quiet) : initcheck(args, census, quiet);
}
