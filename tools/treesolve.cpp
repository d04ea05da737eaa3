// Settles hard trees: for each, a harmonious labelling found by a complete
// search and checked by the application's checker, or a certificate that
// none exists, which a referee checks without this program.
//
//   treesolve [options] [FILE...]
//     -t, --tree SEQ      a tree in character form (repeatable)
//     -c, --conflicts N   give a tree up as open after N solver conflicts
//                         (default 1000000, at most 2147483647)
//     --total-conflicts N over all trees (default 50000000): the trees
//                         after it runs out are left open
//     -p, --proofs DIR    where the certificates of "none" go (default .)
//     --time              per-tree seconds and conflicts, the median, on stderr
//
// A FILE is a census.json (its hard trees), a result.txt (the hard trees
// behind its counters) or a tree.txt (one tree per line).  Output, one line
// per tree on stdout, in the order given:
//
//   <tree> <labelling>     both in character form, label v as character 48 + v
//   <tree> none            no harmonious labelling exists: DIR/<tree>.cnf is
//                          the question in DIMACS form, DIR/<tree>.drat the
//                          solver's DRAT proof that it has no solution
//   <tree> open            the search gave up at the conflict limit
//
// Exit status, as SAT solvers give theirs: 10 every tree labelled; 20 a
// tree has no labelling (its certificate written); 0 none of that, but a
// tree left open (unknown); 2 bad arguments or input, no tree given, or a
// certificate that could not be written.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/census/merge.h"
#include "tools/census/resolve.h"
#include "tools/census/results.h"
#include "tools/cli.h"

namespace {

enum Status { unknown = 0, bad = 2, labelled = 10, unlabellable = 20 };

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "treesolve: %s\n", text.c_str());
  std::exit(bad);
}

std::vector<std::string> treesof(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fatal("can't open " + path);
  std::ostringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && text[first] == '{') {
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.contains("hard_trees") || !doc["hard_trees"].is_array())
      fatal(path + ": not a census.json with a list of hard trees");
    std::vector<std::string> trees;
    for (const auto& t : doc["hard_trees"]) {
      if (!t.is_string()) fatal(path + ": a hard tree that is not a string");
      trees.push_back(t.get<std::string>());
    }
    return trees;
  }
  census::ResultFile r;
  if (census::readresulttext(text, r).empty()) return r.hardtrees;
  std::vector<std::string> trees;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) trees.push_back(line);
  }
  return trees;
}

// A path as one word for a POSIX shell: the character form holds ';', '<',
// '>', '?' and '='.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

void timesummary(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  const size_t m = seconds.size();
  const double median = m % 2 ? seconds[m / 2] : (seconds[m / 2 - 1] + seconds[m / 2]) / 2;
  std::fprintf(stderr, "%zu trees, median %.4f s, max %.4f s per tree (%s)\n", m, median, seconds.back(),
               census::solvername());
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"treesolve: a checked harmonious labelling for each tree, or a checkable proof that none exists"};
  std::vector<std::string> given, files;
  int64_t conflicts = census::treeconflicts, total = census::censusconflicts, spent = 0;
  std::string proofs = ".";
  bool timing = false;
  cli.add_option("-t,--tree", given, "a tree in character form (repeatable)")->allow_extra_args(false);
  cli.add_option("-c,--conflicts", conflicts, "solver conflicts before a tree is left open")
      ->check(CLI::Range(int64_t{0}, int64_t{INT32_MAX}))
      ->capture_default_str();
  cli.add_option("--total-conflicts", total, "solver conflicts over all trees; the rest are left open")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  cli.add_option("-p,--proofs", proofs, "directory for the CNF and DRAT proof of each tree without labelling")
      ->capture_default_str();
  cli.add_flag("--time", timing, "per-tree seconds and conflicts, and their median, on stderr");
  cli.add_option("files", files, "census.json, result.txt or tree.txt files");
  if (const int status = cli::parse(cli, argc, argv); status >= 0) return status;
  std::vector<std::string> trees = given;
  for (const std::string& f : files) {
    const std::vector<std::string> t = treesof(f);
    trees.insert(trees.end(), t.begin(), t.end());
  }
  if (trees.empty()) fatal("no tree given (-t TREE, or a census.json, result.txt or tree.txt)");
  for (const std::string& t : trees)
    if (const std::string f = census::treefault(t); !f.empty()) fatal("'" + t + "' is no tree: " + f);

  bool none = false, open = false, faulty = false;
  std::vector<double> seconds;
  for (const std::string& t : trees) {
    const auto begun = std::chrono::steady_clock::now();
    const census::Certificate cert = census::certificatefor(proofs, t);
    const census::Resolution r = census::resolvetree(t, std::min(conflicts, total - spent), &cert);
    spent += r.conflicts;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    seconds.push_back(s);
    std::printf("%s\n", census::resolutionline(r).c_str());
    std::fflush(stdout);
    if (timing) std::fprintf(stderr, "%s %.4f s %lld conflicts\n", t.c_str(), s, static_cast<long long>(r.conflicts));
    if (r.verdict == census::Verdict::open) open = true;
    if (r.verdict != census::Verdict::none) continue;
    none = true;
    if (!r.fault.empty()) {
      std::fprintf(stderr, "treesolve: %s has no harmonious labelling, but its certificate is lost: %s\n", t.c_str(),
                   r.fault.c_str());
      faulty = true;
      continue;
    }
    std::fprintf(stderr,
                 "treesolve: %s has no harmonious labelling; the question is %s, the proof %s; check with a DRAT "
                 "checker, e.g. drat-trim %s %s\n",
                 t.c_str(), cert.cnf.c_str(), cert.proof.c_str(), quoted(cert.cnf).c_str(), quoted(cert.proof).c_str());
  }
  if (timing) timesummary(seconds);
  if (!cli::flushed(stdout, "treesolve", "the verdicts") || faulty) return bad;
  return none ? unlabellable : open ? unknown : labelled;
}
