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
//     -p, --proofs DIR    where the certificates of "none" go (default .);
//                         checked to be a writable directory before any tree
//     -g, --graph SPEC    any graph of N vertices and N - 1 edges, as
//                         "N: a-b c-d ...", vertices 0 to N - 1 (repeatable):
//                         the same question, so that a "none" and its
//                         certificate can be made for a graph that has one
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
//   graph P1 .. Pn-1 ...   for a graph: vertex v joined to Pv, as the
//                          certificate's comment lines give it
//
// Exit status, as SAT solvers give theirs: 10 every tree labelled; 20 a
// tree has no labelling (its certificate written); 0 none of that, but a
// tree left open (unknown); 2 bad arguments or input, no tree given, or a
// certificate that could not be written.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/census/merge.h"
#include "tools/census/resolve.h"
#include "tools/census/results.h"
#include "tools/census/commandline.h"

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

// The certificates go into DIR: one that is missing or read-only is found
// before the first tree is solved, not after an hour of solving.
void checkproofdir(const std::string& dir) {
  std::string probe = dir + "/.treesolve-XXXXXX";
  const int fd = mkstemp(probe.data());
  if (fd < 0) fatal("--proofs " + dir + ": can't write a certificate there: " + std::strerror(errno));
  close(fd);
  std::remove(probe.c_str());
}

// A graph given as "N: a-b c-d ...": N vertices and N - 1 edges.  The
// question is asked with every vertex but one joined to a parent, so the
// edges are turned that way: each vertex but a root gets exactly one edge
// of its own, found as a matching of edges to vertices (augmenting paths),
// trying each vertex as the root.
struct Graph {
  std::string name;         // for the certificate's file names
  std::vector<int> parent;  // vertex v >= 1 joined to parent[v], after renumbering
  int root = 0;             // the vertex given that became vertex 0
};

bool assignedge(int e, const std::vector<std::pair<int, int>>& edges, std::vector<int>& owner,
                std::vector<bool>& seen, int root) {
  for (const int v : {edges[static_cast<size_t>(e)].first, edges[static_cast<size_t>(e)].second}) {
    if (v == root || seen[static_cast<size_t>(v)]) continue;
    seen[static_cast<size_t>(v)] = true;
    const int held = owner[static_cast<size_t>(v)];
    if (held < 0 || assignedge(held, edges, owner, seen, root)) {
      owner[static_cast<size_t>(v)] = e;
      return true;
    }
  }
  return false;
}

Graph graphof(const std::string& spec) {
  const std::string what = "--graph '" + spec + "'";
  std::istringstream in(spec);
  int n = 0;
  char colon = 0;
  if (!(in >> n) || !(in >> colon) || colon != ':' || n < 3 || n > 40)
    fatal(what + ": not \"N: a-b c-d ...\" with 3 to 40 vertices");
  std::vector<std::pair<int, int>> edges;
  for (std::string word; in >> word;) {
    int a = -1, b = -1;
    char dash = 0, rest = 0;
    if (std::sscanf(word.c_str(), "%d%c%d%c", &a, &dash, &b, &rest) != 3 || dash != '-' || a < 0 || b < 0 ||
        a >= n || b >= n || a == b)
      fatal(what + ": '" + word + "' is not an edge a-b of two vertices 0 to " + std::to_string(n - 1));
    edges.emplace_back(a, b);
  }
  if (static_cast<int>(edges.size()) != n - 1)
    fatal(what + ": " + std::to_string(edges.size()) + " edges, the question needs N - 1 = " + std::to_string(n - 1));
  for (int root = 0; root < n; ++root) {
    std::vector<int> owner(static_cast<size_t>(n), -1);
    bool all = true;
    for (int e = 0; e < n - 1 && all; ++e) {
      std::vector<bool> seen(static_cast<size_t>(n), false);
      all = assignedge(e, edges, owner, seen, root);
    }
    if (!all) continue;
    // Renumber so that the root is vertex 0: swap it with vertex 0.
    auto renum = [&](int v) { return v == root ? 0 : v == 0 ? root : v; };
    Graph g;
    g.root = root;
    g.parent.assign(static_cast<size_t>(n), 0);
    g.name = "graph_" + std::to_string(n);
    for (int v = 0; v < n; ++v) {
      if (v == root) continue;
      const auto& [a, b] = edges[static_cast<size_t>(owner[static_cast<size_t>(v)])];
      g.parent[static_cast<size_t>(renum(v))] = renum(a == v ? b : a);
    }
    for (const auto& [a, b] : edges) g.name += "_" + std::to_string(a) + "-" + std::to_string(b);
    return g;
  }
  fatal(what + ": its edges can't be turned so that every vertex but one has an edge of its own (a part with a "
              "cycle and no vertex to spare)");
}

// "graph N: a-b ... " and the verdict; a labelling in the graph's own
// numbering of the vertices, as given.
std::string graphline(const std::string& spec, const Graph& g, const census::Resolution& r) {
  std::string line = "graph " + spec + " ";
  if (r.verdict != census::Verdict::labelled) return line + (r.verdict == census::Verdict::none ? "none" : "open");
  std::string lab = r.labelling;
  std::swap(lab[0], lab[static_cast<size_t>(g.root)]);  // graphof swapped the root with vertex 0
  return line + lab;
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
  std::vector<std::string> given, files, graphs;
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
  cli.add_option("-g,--graph", graphs, "a graph \"N: a-b c-d ...\" of N vertices and N - 1 edges (repeatable)")
      ->allow_extra_args(false);
  cli.add_flag("--time", timing, "per-tree seconds and conflicts, and their median, on stderr");
  cli.add_option("files", files, "census.json, result.txt or tree.txt files");
  if (const int status = cli::parse(cli, argc, argv); status >= 0) return status;
  std::vector<std::string> trees = given;
  for (const std::string& f : files) {
    const std::vector<std::string> t = treesof(f);
    trees.insert(trees.end(), t.begin(), t.end());
  }
  if (trees.empty() && graphs.empty()) fatal("no tree given (-t TREE, or a census.json, result.txt or tree.txt)");
  for (const std::string& t : trees)
    if (const std::string f = census::treefault(t); !f.empty()) fatal("'" + t + "' is no tree: " + f);
  std::vector<Graph> parsed;
  for (const std::string& g : graphs) parsed.push_back(graphof(g));
  checkproofdir(proofs);

  bool none = false, open = false, faulty = false;
  std::vector<double> seconds;
  // Trees first, then graphs, each in the order given.
  for (size_t i = 0; i < trees.size() + parsed.size(); ++i) {
    const bool isgraph = i >= trees.size();
    const std::string t = isgraph ? parsed[i - trees.size()].name : trees[i];
    const auto begun = std::chrono::steady_clock::now();
    const census::Certificate cert = census::certificatefor(proofs, t);
    const int64_t limit = std::min(conflicts, total - spent);
    const census::Resolution r = isgraph ? census::resolvegraph(parsed[i - trees.size()].parent, limit, &cert)
                                         : census::resolvetree(t, limit, &cert);
    spent += r.conflicts;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    seconds.push_back(s);
    std::printf("%s\n", isgraph ? graphline(graphs[i - trees.size()], parsed[i - trees.size()], r).c_str()
                                 : census::resolutionline(r).c_str());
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
