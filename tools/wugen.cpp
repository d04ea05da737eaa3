// Work units for a census on a BOINC project.
//
//   wugen [options] N OUTDIR
//     cuts the census of the free trees with N nodes into work units and
//     writes into OUTDIR:
//       <name>.txt           one plain-form data.txt per unit (names are
//                            wu_n<N>_00000, wu_n<N>_00001, ...)
//       manifest.txt         '#' header lines, then one line per unit:
//                            name, start tree, heads, seed, trees, last tree
//       templates/<app>_in.xml, templates/<app>_out.xml
//                            input template (data.txt) and output template
//                            (result.txt)
//       create_work.sh       stage_file and create_work for the units in
//                            batches, with rsc_fpops_est, rsc_fpops_bound
//                            and the credit from each unit's expected
//                            work; run it in the project's root directory
//       batches/             the script's marks of the batches it began to
//                            register and registered, so that it can be
//                            run again
//   options:
//     --seconds S         units by expected work: S seconds of a reference
//                         core each (the default, S = 1800; the work of a
//                         tree is treeworkat in tools/census/plan.h), cut
//                         by counting anywhere in the enumeration, inside
//                         heads too: each unit names its end tree on a
//                         fifth line; a plan of more than 1000 units puts
//                         its unit files into units/<k>/, k = unit / 1000
//     -W, --work W        instead: expected work W (workpoints) per unit
//     --pilot K           instead: units of whole heads by expected work,
//                         walked, the work of one fresh tree in K measured
//                         by the cascade, run in this process (16 gives
//                         units closer to their size at four times the
//                         pilot's cost; 0: the model's mean of a fresh tree)
//     --dry-run           with units cut by counting: print the plan's
//                         figures, write nothing
//     -H, --heads H       instead: H heads per unit (with --pilot K the
//                         pilot measures the units' estimates and credit
//                         in create_work.sh, not their size)
//     -T, --trees T       instead: a unit takes whole heads until it covers
//                         at least T trees
//     -s, --seed S        seed S for every unit
//     -b, --base-seed B   a seed per unit derived from B (the default, B = 1):
//                         seed(k) = fmix32(B + k * 0x9E3779B9 mod 2^32), where
//                         fmix32 is MurmurHash3's finaliser:
//                         h ^= h>>16; h *= 0x85EBCA6B; h ^= h>>13;
//                         h *= 0xC2B2AE35; h ^= h>>16
//     -a, --app NAME      application name in the script and the templates
//                         (default treecensus)
//     -p, --prefix P      unit names P_00000, ... (default wu_n<N>)
//     --force             write a plan of more than 100000 units (each a
//                         file, and a work unit in the project's database)
//   Before it writes anything it prints the plan: units, heads, trees and
//   the expected work; a plan of more than 100000 units is refused without
//   --force, and nothing is written (a plan cut by counting knows its size
//   before it cuts any unit).
//
//   wugen --next RESULT DATA
//     from the continuation-form result of a unit stopped on the work limit,
//     writes the work unit for the rest of its heads: the eleven-line state
//     record, checked by the application's reader, without the hard-tree
//     lines that follow it in the result (those belong to the result of the
//     first part).  When the continuation fell on the last tree of the unit's
//     last head, the unit is complete and the continuation is its end (the
//     assimilator registers no next part, the merge counts the unit
//     finished): DATA is written all the same, a unit for which the
//     application writes the final result at once, and the exit status is 3,
//     so that a script registers nothing for it.
//   Only a regular file (or none) is replaced as DATA or as any file wugen
//   writes; a symlink, FIFO or device in its place is left as it is.
//
// Exit status: 0 done, 2 bad arguments, unwritable output or a plan refused,
// 3 see above.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/census/cli.h"
#include "tools/census/layout.h"
#include "tools/census/plan.h"
#include "tools/census/results.h"

namespace {

// The result is read as the application reads it, a character at a time,
// and its hard-tree lines only counted: a result of any size (or an endless
// one) takes no more memory than its record.  Only a regular file is read,
// since a FIFO or a device could hold the reader forever.
std::string readcontinuation(const char* path, Result& res) {
  // Opened without waiting, since opening a FIFO waits for a writer.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::string("can't be opened: ") + std::strerror(errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return "not a regular file";
  }
  FILE* f = fdopen(fd, "r");
  if (!f) {
    close(fd);
    return std::string("can't be read: ") + std::strerror(errno);
  }
  std::string fault;
  if (const char* why = readresult(f, res))
    fault = why;
  else if (std::ferror(f))
    fault = "can't be read";
  std::fclose(f);
  return fault;
}

int next(const char* resultpath, const char* datapath) {
  Result res;
  const std::string fault = readcontinuation(resultpath, res);
  if (!fault.empty()) {
    std::fprintf(stderr, "wugen: %s: %s\n", resultpath, fault.c_str());
    return 2;
  }
  Record rec;
  bool finished = false;
  const std::string why = census::nextunit(res, rec, finished);
  if (!why.empty()) {
    std::fprintf(stderr, "wugen: %s: %s\n", resultpath, why.c_str());
    return 2;
  }
  if (const int e = census::writeatomically(datapath, census::continuationtext(rec))) {
    std::fprintf(stderr, "wugen: %s: %s\n", datapath, census::writefault(e).c_str());
    return 2;
  }
  if (finished) {
    std::printf("%s: the unit is complete (its last head ended on the last tree): its final result at once, "
                "nothing to register\n",
                datapath);
    return 3;
  }
  std::printf("%s: %lld heads after tree %s\n", datapath, static_cast<long long>(rec.headcount),
              census::chars(rec.layout, rec.node).c_str());
  return 0;
}

std::string intemplate() {
  return "<file_info>\n"
         "    <number>0</number>\n"
         "</file_info>\n"
         "<workunit>\n"
         "    <file_ref>\n"
         "        <file_number>0</file_number>\n"
         "        <open_name>data.txt</open_name>\n"
         "    </file_ref>\n"
         "    <min_quorum>2</min_quorum>\n"
         "    <target_nresults>2</target_nresults>\n"
         "    <max_error_results>4</max_error_results>\n"
         "    <max_total_results>8</max_total_results>\n"
         "    <max_success_results>6</max_success_results>\n"
         "    <delay_bound>1209600</delay_bound>\n"
         "</workunit>\n";
}

std::string outtemplate() {
  return "<file_info>\n"
         "    <name><OUTFILE_0/></name>\n"
         "    <generated_locally/>\n"
         "    <upload_when_present/>\n"
         "    <max_nbytes>" + std::to_string(census::maxuploadbytes) + "</max_nbytes>\n"
         "    <url><UPLOAD_URL/></url>\n"
         "</file_info>\n"
         "<result>\n"
         "    <file_ref>\n"
         "        <file_name><OUTFILE_0/></file_name>\n"
         "        <open_name>result.txt</open_name>\n"
         "    </file_ref>\n"
         "</result>\n";
}

// What the tool says on stdout is part of its output: a failed write (a
// full disk under a redirection) is a failure of the run.
int flushed(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "wugen: can't write the standard output: %s\n", std::strerror(errno));
    return 2;
  }
  return status;
}

// The client's estimate of a unit's run time is rsc_fpops_est over the
// host's measured speed, and a task that passes rsc_fpops_bound is aborted.
// The estimate follows from the unit's expected work, counted on a core of
// `referenceflops`; a part never goes far beyond the work limit, so neither
// does the estimate.  The bound leaves room for the estimate's errors (a
// unit's actual work is within a factor 2 of it on the censuses measured)
// and for hosts whose speed is misjudged.
struct Fpops {
  double est, bound;
};

Fpops fpops(const census::Unit& u) {
  const double est = census::fpopsestimate(u.work);
  return {est, 20 * est};
}

// A directory that holds a plan is written again only with the same plan:
// the same node count, unit size, seeds and names, which the manifest's
// header and first unit line tell.  Any other content would leave stale,
// overlapping unit files beside the new ones.  Empty when OUTDIR may be
// written, else why not.
std::string otherplan(const std::string& out, const census::PlanOptions& o) {
  DIR* d = opendir(out.c_str());
  if (!d) return "";
  bool empty = true;
  while (const dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
  closedir(d);
  if (empty) return "";
  // The header's lines up to the first unit: the census's line, the
  // unit size's, and those a later wugen adds.
  std::ifstream in(out + "/manifest.txt");
  std::string unit;
  std::vector<std::string> header;
  while (std::getline(in, unit) && !unit.empty() && unit[0] == '#') header.push_back(unit);
  if (header.size() < 3 || unit.empty() || unit[0] == '#')
    return out + " is not empty and holds no plan of wugen; give an empty or new directory";
  const std::string& first = header[0];
  const std::string sizes = census::sizeline(o);
  const std::string prefix = (o.prefix.empty() ? "wu_n" + std::to_string(o.node) : o.prefix) + "_";
  const std::string nodes = "# census of free trees with " + std::to_string(o.node) + " nodes:";
  const size_t space = unit.find(' ');
  if (first.compare(0, nodes.size(), nodes) != 0 || std::find(header.begin(), header.end(), sizes) == header.end() ||
      unit.compare(0, prefix.size(), prefix) != 0 || space == std::string::npos || space <= prefix.size() ||
      unit.find_first_not_of("0123456789", prefix.size()) != space)
    return out + " holds another plan (see its manifest.txt); give the same arguments or another directory";
  return "";
}

// A crash while generating is repaired by generating again, so the files
// need not wait for the disk one by one.
bool put(const std::string& path, const std::string& text) {
  if (const int e = census::writeatomically(path, text, false)) {
    std::fprintf(stderr, "wugen: can't write %s: %s\n", path.c_str(), census::writefault(e).c_str());
    return false;
  }
  return true;
}

// A unit file where there is none yet is created in place, with a third of
// the file system's calls of a replacement through a temporary (which a
// file already there still gets): a half-written file a crash leaves is
// replaced when wugen runs again, before the manifest says the plan is
// whole.
bool putnew(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return put(path, text);  // there already, or not to be made so: put says why
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (::close(fd) != 0 || !ok) {
    std::fprintf(stderr, "wugen: can't write %s: %s\n", path.c_str(), std::strerror(errno ? errno : EIO));
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

// More units than this is almost always a mistake in the unit size: each
// is a file here and a work unit in the project's database.
constexpr int64_t maxunits = 100000;

// The command line as given, read into a plan after the parse.
struct Args {
  std::string first, second, app = "treecensus", heads, trees, work, seconds, pilot, seed, base, prefix;
  bool next = false, force = false, dry = false;
};

// -1 to go on, else the exit status.
int parseargs(int argc, char** argv, Args& t) {
  CLI::App cli("Work units for a census on a BOINC project: cuts the census of the free trees with N nodes into "
               "units and writes into OUTDIR the units' data files, manifest.txt, the templates and create_work.sh.  "
               "Units by work (the default) are cut by counting, anywhere in the enumeration; --heads, --trees and "
               "--pilot walk it and cut whole heads.  With --next: from the continuation RESULT of a unit stopped on the work "
               "limit, the work unit DATA for the rest of its heads (exit 3: the unit is complete).  Plans of more than " +
                   std::to_string(maxunits) + " units need --force.",
               "wugen");
  cli.add_option("N", t.first, "nodes, 3 to 39 (with --next: RESULT)")->required()->type_name("N");
  cli.add_option("OUTDIR", t.second, "output directory (with --next: DATA)")->required()->type_name("OUTDIR");
  CLI::Option* w = cli.add_option("-W,--work", t.work,
                                  "units by the expected work W of the cascade (workpoints, about 1e-8 s of a "
                                  "reference core each)")
                       ->check(census::countcheck("the work per unit", 1, INT64_MAX))
                       ->type_name("W");
  CLI::Option* c = cli.add_option("--seconds", t.seconds,
                                  "units by expected work, S seconds of a reference core each (the default, "
                                  "S = 1800)")
                       ->check(census::countcheck("the seconds per unit", 1, 100000000))
                       ->type_name("S");
  CLI::Option* pi = cli.add_option("--pilot", t.pilot,
                                   "instead: whole heads by work, walked, estimated by solving one fresh tree in "
                                   "K with the cascade (0: by the mean of a fresh tree)")
                        ->check(census::countcheck("the pilot's share", 0, INT64_MAX))
                        ->type_name("K");
  CLI::Option* h = cli.add_option("-H,--heads", t.heads, "instead: H heads per unit")
                       ->check(census::countcheck("the heads per unit", 1, INT64_MAX))
                       ->type_name("H");
  CLI::Option* tr = cli.add_option("-T,--trees", t.trees, "instead: whole heads until a unit covers T trees")
                       ->check(census::countcheck("the trees per unit", 1, INT64_MAX))
                       ->type_name("T");
  h->excludes(tr)->excludes(w)->excludes(c);
  tr->excludes(w)->excludes(c)->excludes(pi);
  w->excludes(c);
  CLI::Option* s = cli.add_option("-s,--seed", t.seed, "seed S for every unit")
                       ->check(census::countcheck("a seed", 0, UINT32_MAX))
                       ->type_name("S");
  CLI::Option* b = cli.add_option("-b,--base-seed", t.base,
                                  "a seed per unit derived from B (the default, B = 1): seed(k) = fmix32(B + k * "
                                  "0x9E3779B9 mod 2^32), fmix32 being MurmurHash3's finaliser")
                       ->check(census::countcheck("a seed", 0, UINT32_MAX))
                       ->type_name("B");
  s->excludes(b);
  CLI::Option* a = cli.add_option("-a,--app", t.app, "application name in the script and the templates "
                                                    "(default treecensus)")
                       ->type_name("NAME");
  CLI::Option* p = cli.add_option("-p,--prefix", t.prefix, "unit names P_00000, ... (default wu_n<N>)")
                       ->type_name("P");
  CLI::Option* n = cli.add_flag("--next", t.next, "turn a continuation result into the next work unit");
  CLI::Option* f = cli.add_flag("--force", t.force, "write a plan of more than " + std::to_string(maxunits) + " units");
  n->excludes(h)->excludes(tr)->excludes(w)->excludes(c)->excludes(pi)->excludes(s)->excludes(b)->excludes(a)->excludes(p);
  CLI::Option* d = cli.add_flag("--dry-run", t.dry,
                                "with units by work: cut the plan and print its figures (units, their trees and "
                                "expected hours: least, median, most), but write nothing");
  n->excludes(f);
  n->excludes(d);
  h->excludes(d);
  tr->excludes(d);
  pi->excludes(d);
  return cli::parse(cli, argc, argv);
}

// The plan's options from the command line; 0, or 2 with the fault told.
int planoptions(const Args& t, census::PlanOptions& o) {
  std::string check = t.first;
  if (!census::countcheck("the node count", 3, maxnode)(check).empty()) {
    std::fprintf(stderr, "wugen: the node count must be 3 to 39, not '%s'\n", t.first.c_str());
    return 2;
  }
  o.node = static_cast<int>(census::tocount(t.first));
  o.heads = t.heads.empty() ? 0 : census::tocount(t.heads);
  o.trees = t.trees.empty() ? 0 : census::tocount(t.trees);
  o.prefix = t.prefix;
  if (!t.seed.empty() || !t.base.empty()) {
    o.derived = t.seed.empty();
    o.seed = static_cast<uint32_t>(census::tocount(t.seed.empty() ? t.base : t.seed));
  }
  for (const std::string* name : {&t.app, static_cast<const std::string*>(&o.prefix)})
    if (!census::plainname(*name) && !(name == &o.prefix && name->empty())) {
      std::fprintf(stderr, "wugen: names are letters, digits, '_' and '-', not '%s'\n", name->c_str());
      return 2;
    }
  if (!t.work.empty()) o.work = census::tocount(t.work);
  if (o.heads == 0 && o.trees == 0 && o.work == 0)
    o.work = static_cast<int64_t>(static_cast<double>(t.seconds.empty() ? 1800 : census::tocount(t.seconds)) /
                                  census::secondsperwork);
  // Units by work are cut by counting, anywhere in the enumeration; the
  // pilot's walk, whole heads measured, only when asked for.
  if (o.work > 0) {
    o.counted = t.pilot.empty();
    o.pilot = o.counted ? 0 : census::tocount(t.pilot);
  } else if (o.heads > 0 && !t.pilot.empty()) {
    // Units of whole heads: the pilot sizes only their estimates and
    // credit (create_work.sh), not the units.
    o.pilot = census::tocount(t.pilot);
  }
  o.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (const char* fault = census::checkplan(o)) {
    std::fprintf(stderr, "wugen: %s\n", fault);
    return 2;
  }
  return 0;
}

struct Plan {
  std::vector<census::Unit> units;
  int64_t heads = 0, trees = 0, work = 0;
};

// The whole plan, held before anything is written; false, with the fault
// told, when it has more than maxunits units and `force` is not given (the
// walk stops there).
bool makeplan(const census::PlanOptions& o, bool force, Plan& plan) {
  census::Planner planner(o);
  for (census::Unit u; planner.next(u);) {
    if (!force && static_cast<int64_t>(plan.units.size()) == maxunits) {
      std::fprintf(stderr,
                   "wugen: the plan has more than %lld units (the first %lld cover %lld of the %lld trees); "
                   "give larger units, or --force\n",
                   static_cast<long long>(maxunits), static_cast<long long>(maxunits),
                   static_cast<long long>(plan.trees), static_cast<long long>(census::freetrees(o.node) - 1));
      return false;
    }
    plan.heads += u.heads;
    plan.trees += u.trees;
    plan.work += u.work;
    plan.units.push_back(u);
  }
  return true;
}

void printplan(const census::PlanOptions& o, const Plan& plan) {
  const double seconds = static_cast<double>(plan.work) * census::secondsperwork;
  std::printf("plan: %lld units, %lld heads, %lld trees of %d nodes; expected work %lld (about %.3g hours of a "
              "reference core)\n",
              static_cast<long long>(plan.units.size()), static_cast<long long>(plan.heads),
              static_cast<long long>(plan.trees), o.node, static_cast<long long>(plan.work), seconds / 3600);
  std::fflush(stdout);
}

// The script up to its unit lines.  In a plan fanned out the units' files
// lie in units/<k>/, k the unit line's fourth word, and the script's marks
// in staged/<k>/ and registered/<k>/.
// A volunteer is credited per unit from the unit's planned work, which the
// operator fixes before anything runs (create_work --credit, granted by the
// validator's --credit_from_wu): nothing a host reports changes it, and a
// unit of ten times the work earns ten times the credit.  BOINC's scale: a
// day of a 1 GFLOPS core earns 200.  Estimate and credit are rounded to two
// significant digits, so that neighbouring units of about the same work
// share them and register in one batch.
Fpops rounded(double est) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2g", est);
  const double e = std::strtod(text, nullptr);
  return {e, 20 * e};
}
double creditof(double est) { return est * 200 / 86400e9; }

// Units registered at once by create_work --stdin: one SQL insert each,
// well below the server's 1 MB a statement, so that a batch is registered
// whole or not at all.
constexpr int batchunits = 200;

// The script up to its unit lines ("unit NAME EST BOUND CREDIT [GROUP]").
// In a plan fanned out the units' files lie in units/<k>/, k the unit
// line's fifth word, and the script's marks in batches/<k>/.
std::string scripthead(const std::string& app, bool grouped) {
  std::string script =
      "#!/bin/sh\n"
      "# Registers the work units of this directory with a BOINC project, in\n"
      "# batches of neighbouring units of one estimate: each batch's files\n"
      "# staged at once (bin/stage_file on a directory) and the batch\n"
      "# registered by one bin/create_work --stdin, with the credit of its\n"
      "# planned work.  Run it in the project's root directory (the one\n"
      "# holding bin/ and templates/).\n"
      "# Before a batch is registered its intent is marked in batches/ beside\n"
      "# this script, and once it is, its completion: run again after a\n"
      "# failure, it goes on with the first batch not marked complete.  The\n"
      "# database's \"Duplicate entry\" counts as registered only for a batch\n"
      "# this census began to register before; for any other it is a name\n"
      "# collision with units already in the project, and the script stops.\n"
      "set -e\n"
      "if [ \"$#\" -gt 0 ]; then\n"
      "  echo \"usage: $0   (no arguments; run it in the BOINC project's root directory)\"\n"
      "  [ \"$1\" = --help ] || [ \"$1\" = -h ]; exit\n"
      "fi\n"
      "for need in bin/create_work bin/stage_file config.xml templates; do\n"
      "  if [ ! -e \"$need\" ]; then\n"
      "    echo \"create_work.sh: run it in the BOINC project's root directory, which holds bin/create_work,\" \\\n"
      "      \"bin/stage_file, config.xml and templates/; $PWD has no $need\" >&2\n"
      "    exit 2\n"
      "  fi\n"
      "done\n"
      "units=$(cd \"$(dirname \"$0\")\" && pwd)\n"
      "mkdir -p \"$units/batches\"\n"
      "cp \"$units/templates/" + app + "_in.xml\" \"$units/templates/" + app + "_out.xml\" templates/\n"
      "started=$(date +%s)\n"
      "registered=0\n"
      "# The units of the batch being gathered: the first's name and marks'\n"
      "# directory, the names with their files, how many, and the estimate,\n"
      "# bound and credit they share.\n"
      "first= marks= files= names= count=0 key=\n"
      "flush() {\n"
      "  [ \"$count\" -gt 0 ] || return 0\n"
      "  set -- $key\n"
      "  done=\"$marks/$first.done\" intent=\"$marks/$first.intent\"\n"
      "  if [ ! -e \"$done\" ]; then\n"
      "    stage=\"$marks/$first.stage\"\n"
      "    rm -rf \"$stage\"; mkdir \"$stage\"\n"
      "    for f in $files; do ln \"$f\" \"$stage/\" 2>/dev/null || cp \"$f\" \"$stage/\"; done\n"
      "    bin/stage_file --copy \"$stage\"\n"
      "    rm -rf \"$stage\"\n"
      "    ours=; [ -e \"$intent\" ] && ours=1\n"
      "    printf '%s\\n' \"$units\" > \"$intent\"\n"
      "    if ! out=$(for n in $names; do echo \"--wu_name $n $n.txt\"; done | bin/create_work --appname " + app +
      " --stdin \\\n"
      "        --wu_template templates/" + app + "_in.xml --result_template templates/" + app + "_out.xml \\\n"
      "        --rsc_fpops_est \"$1\" --rsc_fpops_bound \"$2\" --credit \"$3\" 2>&1)\n"
      "    then\n"
      "      case \"$out\" in\n"
      "        *\"Duplicate entry\"*)\n"
      "          if [ -z \"$ours\" ]; then\n"
      "            rm -f \"$intent\"\n"
      "            printf '%s\\n' \"$out\" >&2\n"
      "            echo \"create_work.sh: a unit name of the batch from $first is taken by a unit already in the\" \\\n"
      "              \"project, not by this census: nothing of the batch is registered.  Give this census names of\" \\\n"
      "              \"its own (wugen --prefix) in a new directory.\" >&2\n"
      "            exit 1\n"
      "          fi\n"
      "          echo \"$first: batch of $count registered before (create_work: Duplicate entry)\" ;;\n"
      "        *) rm -f \"$intent\"; printf '%s\\n' \"$out\" >&2; exit 1 ;;\n"
      "      esac\n"
      "    elif [ -n \"$out\" ]; then\n"
      "      printf '%s\\n' \"$out\"\n"
      "    fi\n"
      "    # The quorum the server registered the batch with, for the census's account.\n"
      "    sed -n 's:.*<min_quorum>\\([0-9]*\\)</min_quorum>.*:\\1:p' templates/" + app + "_in.xml > \"$done\"\n"
      "    registered=$((registered + count))\n"
      "  fi\n"
      "  first= files= names= count=0\n"
      "}\n"
      + (grouped ? "group() { mkdir -p \"$units/batches/$1\"; }\n" : "") +
      "unit() {\n"
      "  if [ \"$2 $3 $4\" != \"$key\" ] || [ \"$count\" -ge " + std::to_string(batchunits) + " ]; then flush; fi\n"
      "  key=\"$2 $3 $4\"\n"
      "  if [ -z \"$first\" ]; then first=$1 marks=\"$units/batches" + (grouped ? "/$5" : "") + "\"; fi\n"
      "  files=\"$files $units/" + (grouped ? "units/$5/" : "") + "$1.txt\" names=\"$names $1\" count=$((count + 1))\n"
      "}\n";
  return script;
}

// The script's end, after the unit lines.
const char* const scripttail =
    "flush\n"
    "elapsed=$(( $(date +%s) - started ))\n"
    "echo \"registered $registered units in $elapsed s\"\n";

std::string scriptline(const census::Unit& u, const std::string& group) {
  const Fpops f = rounded(fpops(u).est);
  char call[128];
  std::snprintf(call, sizeof call, " %.2g %.2g %.4g", f.est, f.bound, creditof(f.est));
  return "unit " + u.name + call + (group.empty() ? "" : " " + group) + "\n";
}

std::string createworkscript(const std::string& app, const Plan& plan) {
  // A walked plan is whole in memory: its units of one estimate go
  // together, so that they register in as few batches as they can (in
  // the plan's order otherwise).
  std::vector<std::string> keys, groups;
  for (const census::Unit& u : plan.units) {
    const std::string line = scriptline(u, "");
    const std::string key = line.substr(line.find(' ', 5));
    const size_t k = static_cast<size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
    if (k == keys.size()) {
      keys.push_back(key);
      groups.emplace_back();
    }
    groups[k] += line;
  }
  std::string script = scripthead(app, false);
  for (const std::string& g : groups) script += g;
  return script + scripttail;
}

// create_work.sh made executable and every file of the plan on the disk
// before the manifest, whose presence says that the plan is whole.
bool readyformanifest(const std::string& out) {
  if (chmod((out + "/create_work.sh").c_str(), 0755) != 0) {
    std::fprintf(stderr, "wugen: can't make %s/create_work.sh executable: %s\n", out.c_str(), std::strerror(errno));
    return false;
  }
  const int fd = open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = fd >= 0 && syncfs(fd) == 0;
  if (!synced) std::fprintf(stderr, "wugen: can't sync %s: %s\n", out.c_str(), std::strerror(errno));
  if (fd >= 0) close(fd);
  return synced;
}

// The unit files, templates and script, and last the manifest, whose
// presence says that the plan is whole.  0, or 2 with the fault told.
int writeplan(const std::string& out, const census::PlanOptions& o, const std::string& app, const Plan& plan) {
  if (const std::string e = census::makedirs(out + "/templates"); !e.empty()) {
    std::fprintf(stderr, "wugen: can't make directory %s\n", e.c_str());
    return 2;
  }
  // The templates go into a directory of OUTDIR's own, not through a
  // symlink out of it.
  if (struct stat st; lstat((out + "/templates").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "wugen: %s/templates is not a directory of its own (a symlink?)\n", out.c_str());
    return 2;
  }
  std::string lines;
  for (const census::Unit& u : plan.units) {
    if (!put(out + "/" + u.name + ".txt", census::plaintext(u, o.node))) return 2;
    lines += census::manifestline(u, o.node);
  }
  if (!put(out + "/templates/" + app + "_in.xml", intemplate()) ||
      !put(out + "/templates/" + app + "_out.xml", outtemplate()) ||
      !put(out + "/create_work.sh", createworkscript(app, plan)))
    return 2;
  if (!readyformanifest(out)) return 2;
  const auto units = static_cast<int64_t>(plan.units.size());
  // Units of whole heads are cut by their heads alone: a pilot that only
  // measured their estimates is no part of the plan.
  census::PlanOptions stated = o;
  if (o.heads > 0) stated.pilot = 0;
  if (const int e = census::writeatomically(out + "/manifest.txt",
                                            census::manifestheader(stated, units, plan.heads, plan.trees) + lines)) {
    std::fprintf(stderr, "wugen: can't write %s/manifest.txt: %s\n", out.c_str(), census::writefault(e).c_str());
    return 2;
  }
  return 0;
}


// Units cut at a time: the plan is written batch by batch.
constexpr int64_t cutbatch = 1 << 15;

// Cuts every unit and prints the spread of their sizes.
int dryrun(census::CutPlan& plan) {
  const int64_t units = plan.units();
  std::vector<int64_t> trees;
  trees.reserve(static_cast<size_t>(units));
  int64_t heads = 0;
  const auto started = std::chrono::steady_clock::now();
  auto said = started;
  for (int64_t from = 0; from < units; from += cutbatch) {
    for (const census::Unit& u : plan.cut(from, std::min(units, from + cutbatch))) {
      trees.push_back(u.trees);
      heads += u.heads;
    }
    if (const auto now = std::chrono::steady_clock::now(); now - said > std::chrono::seconds(5)) {
      said = now;
      std::fprintf(stderr, "wugen: %lld of %lld units cut (%.0f s)\n", static_cast<long long>(trees.size()),
                   static_cast<long long>(units), std::chrono::duration<double>(now - started).count());
    }
  }
  std::sort(trees.begin(), trees.end());
  auto hours = [&](int64_t t) {
    return static_cast<double>(t * plan.pertree() + census::unitwork) * census::secondsperwork / 3600;
  };
  const int64_t lo = trees.front(), mid = trees[trees.size() / 2], hi = trees.back();
  std::printf("units: %lld, %lld heads touched; trees per unit %lld / %lld / %lld (least / median / most), expected "
              "hours of a reference core %.3g / %.3g / %.3g; cut in %.1f s\n",
              static_cast<long long>(units), static_cast<long long>(heads), static_cast<long long>(lo),
              static_cast<long long>(mid), static_cast<long long>(hi), hours(lo), hours(mid), hours(hi),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return 0;
}

// A plan cut by counting: its size is known before anything is cut, so a
// plan too large is refused at once; the units are cut, written and
// forgotten batch by batch, with progress on the standard error.
int countedplan(const std::string& out, const census::PlanOptions& o, const std::string& app, bool force, bool dry) {
  census::CutPlan plan(o);
  const int64_t units = plan.units();
  const double work = static_cast<double>(plan.trees()) * static_cast<double>(plan.pertree()) +
                      static_cast<double>(units) * census::unitwork;
  std::printf("plan: %lld units, %lld trees of %d nodes cut by counting; expected work %.4g (about %.3g hours of "
              "a reference core), %lld per tree\n",
              static_cast<long long>(units), static_cast<long long>(plan.trees()), o.node, work,
              work * census::secondsperwork / 3600, static_cast<long long>(plan.pertree()));
  std::fflush(stdout);
  if (static_cast<double>(o.work) > limits::worklimit)
    std::fprintf(stderr,
                 "wugen: warning: a unit's expected work passes the work limit (%.3g): each runs as a chain of "
                 "parts, one after the other\n",
                 limits::worklimit);
  if (units > maxunits && !force) {
    std::fprintf(stderr, "wugen: the plan has %lld units, more than %lld; give larger units, or --force\n",
                 static_cast<long long>(units), static_cast<long long>(maxunits));
    return 2;
  }
  if (dry) return dryrun(plan);
  if (const std::string e = census::makedirs(out + "/templates"); !e.empty()) {
    std::fprintf(stderr, "wugen: can't make directory %s\n", e.c_str());
    return 2;
  }
  if (struct stat st; lstat((out + "/templates").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "wugen: %s/templates is not a directory of its own (a symlink?)\n", out.c_str());
    return 2;
  }
  const bool grouped = census::fanned(units);
  // The manifest's lines wait in a spool until its header, which counts
  // the heads, is known.
  census::Spool lines(out);
  census::AtomicWriter script;
  int scripted = script.open(out + "/create_work.sh");
  if (!scripted) scripted = script.write(scripthead(app, grouped));
  if (scripted) {
    std::fprintf(stderr, "wugen: can't write %s/create_work.sh: %s\n", out.c_str(),
                 census::writefault(scripted).c_str());
    return 2;
  }
  int64_t heads = 0;
  std::string madegroup;
  const auto started = std::chrono::steady_clock::now();
  auto said = started;
  for (int64_t from = 0; from < units; from += cutbatch) {
    std::string text, calls;
    const std::vector<census::Unit> batch = plan.cut(from, std::min(units, from + cutbatch));
    std::vector<std::string> paths;
    for (const census::Unit& u : batch) {
      std::string dir = out, group;
      if (grouped) {
        group = census::fan(true, u.index);
        group.pop_back();
        dir += "/units/" + group;
        if (group != madegroup) {
          if (const std::string e = census::makedirs(dir); !e.empty()) {
            std::fprintf(stderr, "wugen: can't make directory %s\n", e.c_str());
            return 2;
          }
          madegroup = group;
          calls += "group " + group + "\n";
        }
      }
      paths.push_back(dir + "/" + u.name + ".txt");
      text += census::manifestline(u, o.node);
      calls += scriptline(u, group);
      heads += u.heads;
    }
    // The files of a batch written on every core: a file costs more in
    // the file system's calls than in the cutting.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto writer = [&] {
      for (size_t i; !failed && (i = next++) < batch.size();)
        if (!putnew(paths[i], census::plaintext(batch[i], o.node))) failed = true;
    };
    std::vector<std::thread> pool;
    for (int w = 1; w < o.threads; ++w) pool.emplace_back(writer);
    writer();
    for (std::thread& w : pool) w.join();
    if (failed) return 2;
    if (lines.write(text) || script.write(calls)) {
      std::fprintf(stderr, "wugen: can't write the manifest or the script in %s\n", out.c_str());
      return 2;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - said > std::chrono::seconds(5) || from + cutbatch >= units) {
      said = now;
      std::fprintf(stderr, "wugen: %lld of %lld units cut and written (%.0f s)\n",
                   static_cast<long long>(std::min(units, from + cutbatch)), static_cast<long long>(units),
                   std::chrono::duration<double>(now - started).count());
    }
  }
  if (!put(out + "/templates/" + app + "_in.xml", intemplate()) ||
      !put(out + "/templates/" + app + "_out.xml", outtemplate()))
    return 2;
  int scriptend = script.write(scripttail);
  if (!scriptend) scriptend = script.commit();
  if (const int e = scriptend) {
    std::fprintf(stderr, "wugen: can't write %s/create_work.sh: %s\n", out.c_str(), census::writefault(e).c_str());
    return 2;
  }
  if (!readyformanifest(out)) return 2;
  census::AtomicWriter manifest;
  int written = manifest.open(out + "/manifest.txt");
  if (!written) written = manifest.write(census::manifestheader(o, units, heads, plan.trees()));
  if (!written) written = lines.copyto(manifest);
  if (!written) written = manifest.commit();
  if (written) {
    std::fprintf(stderr, "wugen: can't write %s/manifest.txt: %s\n", out.c_str(), census::writefault(written).c_str());
    return 2;
  }
  std::printf("%s: %lld units, %lld heads touched, %lld trees (free trees with %d nodes: %lld)\n", out.c_str(),
              static_cast<long long>(units), static_cast<long long>(heads), static_cast<long long>(plan.trees()),
              o.node, static_cast<long long>(census::freetrees(o.node)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args t;
  if (const int status = parseargs(argc, argv, t); status >= 0) return status;
  if (t.next) return flushed(next(t.first.c_str(), t.second.c_str()));
  census::PlanOptions o;
  if (const int status = planoptions(t, o)) return status;
  const std::string& out = t.second;
  // Before the plan, a directory of this plan is taken with either header
  // the pilot may give it (see below); after it, only with the plan's.
  census::PlanOptions unmeasured = o;
  unmeasured.pilot = 0;
  if (const std::string e = otherplan(out, o); !e.empty() && (o.pilot == 0 || !otherplan(out, unmeasured).empty())) {
    std::fprintf(stderr, "wugen: %s\n", e.c_str());
    return 2;
  }
  if (t.dry && !o.counted) {
    std::fprintf(stderr, "wugen: --dry-run cuts units by work only\n");
    return 2;
  }
  if (o.counted) {
    const int status = countedplan(out, o, t.app, t.force, t.dry);
    return status ? status : flushed(0);
  }
  Plan plan;
  if (!makeplan(o, t.force, plan)) return 2;
  // A pilot that samples one fresh tree in more than there are measures
  // none: the plan would rest on no measurement while saying it did.
  int64_t fresh = 0;
  for (const census::Unit& u : plan.units) fresh += u.fresh;
  if (o.pilot > fresh) {
    std::printf("the pilot's one fresh tree in %lld is more than the census's %lld fresh trees: none measured, "
                "the work estimated by the model's mean of a fresh tree\n",
                static_cast<long long>(o.pilot), static_cast<long long>(fresh));
    o.pilot = 0;
    plan = Plan{};
    if (!makeplan(o, t.force, plan)) return 2;
  }
  if (const std::string e = otherplan(out, o); !e.empty()) {
    std::fprintf(stderr, "wugen: %s\n", e.c_str());
    return 2;
  }
  printplan(o, plan);
  if (const int status = writeplan(out, o, t.app, plan)) return status;
  std::printf("%s: %lld units, %lld heads, %lld trees (free trees with %d nodes: %lld)\n", out.c_str(),
              static_cast<long long>(plan.units.size()), static_cast<long long>(plan.heads),
              static_cast<long long>(plan.trees), o.node, static_cast<long long>(census::freetrees(o.node)));
  return flushed(0);
}
