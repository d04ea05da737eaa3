// Settles hard trees: for each, a harmonious labelling found by a complete
// search and checked by the application's checker, or the proof that none
// exists.
//
//   treesolve [options] [FILE...]
//     -t, --tree SEQ      a tree in character form (repeatable)
//     -c, --conflicts N   give a tree up as open after N solver conflicts
//     --time              per-tree seconds and their median on stderr
//
// A FILE is a census.json (its hard trees), a result.txt (the hard trees
// behind its counters) or a tree.txt (one tree per line).  Output, one line
// per tree on stdout, in the order given:
//
//   <tree> <labelling>     both in character form, label v as character 48 + v
//   <tree> none            no harmonious labelling exists
//   <tree> open            the search gave up at the conflict limit
//
// Exit status: 0 every tree labelled; 1 a tree without labelling or open;
// 2 bad arguments or input.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/census/resolve.h"
#include "tools/census/results.h"
#include "tools/cli.h"

namespace {

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "treesolve: %s\n", text.c_str());
  std::exit(2);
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

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"treesolve: a checked harmonious labelling for each tree, or the proof that none exists"};
  std::vector<std::string> given, files;
  int64_t conflicts = -1;
  bool timing = false;
  cli.add_option("-t,--tree", given, "a tree in character form (repeatable)")->allow_extra_args(false);
  cli.add_option("-c,--conflicts", conflicts, "solver conflicts before a tree is left open")->check(CLI::NonNegativeNumber);
  cli.add_flag("--time", timing, "per-tree seconds and their median on stderr");
  cli.add_option("files", files, "census.json, result.txt or tree.txt files");
  if (const int status = cli::parse(cli, argc, argv); status >= 0) return status;
  std::vector<std::string> trees = given;
  for (const std::string& f : files) {
    const std::vector<std::string> t = treesof(f);
    trees.insert(trees.end(), t.begin(), t.end());
  }
  for (const std::string& t : trees)
    if (const std::string f = census::treefault(t); !f.empty()) fatal("'" + t + "' is no tree: " + f);

  int status = 0;
  std::vector<double> seconds;
  for (const std::string& t : trees) {
    const auto begun = std::chrono::steady_clock::now();
    const census::Resolution r = census::resolvetree(t, conflicts);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    seconds.push_back(s);
    std::printf("%s\n", census::resolutionline(r).c_str());
    std::fflush(stdout);
    if (timing) std::fprintf(stderr, "%s %.4f s\n", t.c_str(), s);
    if (r.verdict != census::Verdict::labelled) status = 1;
  }
  if (timing && !seconds.empty()) {
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    const size_t m = sorted.size();
    const double median = m % 2 ? sorted[m / 2] : (sorted[m / 2 - 1] + sorted[m / 2]) / 2;
    std::fprintf(stderr, "%zu trees, median %.4f s, max %.4f s per tree (%s)\n", m, median, sorted.back(),
                 census::solvername());
  }
  return status;
}
