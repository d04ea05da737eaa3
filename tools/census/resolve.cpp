#include "tools/census/resolve.h"

#include <cadical.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <numeric>

#include "label/state.h"
#include "tools/census/plan.h"

namespace census {

namespace {

// The tree of a well-formed character form, in a state of its own so that
// the shared instance of the search is left alone.
std::unique_ptr<State> treestate(const std::string& tree) {
  auto s = std::make_unique<State>();
  s->node = static_cast<int>(tree.size());
  s->nodem1 = s->node - 1;
  for (int i = 0; i < s->node; ++i) s->layout[i] = static_cast<int8_t>(tree[static_cast<size_t>(i)] - '0');
  s->layout[s->node] = 0;
  s->buildadj();
  return s;
}

// Variables of the encoding, for a graph of n vertices and q = n - 1
// edges: x(v, l), vertex v carries residue l; y(v, k), the edge from v to
// its parent carries edge label k.  Labels are taken as residues modulo q:
// the checker reads them so, and the one residue that two vertices share
// may then be the same label twice.
struct Encoding {
  int n, q;
  int x(int v, int l) const { return 1 + v * q + l; }
  int y(int v, int k) const { return 1 + n * q + (v - 1) * q + k; }
  int vars() const { return n * q + (n - 1) * q; }
};

// The clauses, each closed by a 0, as the solver and the DIMACS file get
// them: one list, so the file is exactly what the solver was asked.
struct Cnf {
  std::vector<int> lits;
  int64_t clauses = 0;
  void clause(std::initializer_list<int> c) {
    lits.insert(lits.end(), c.begin(), c.end());
    close();
  }
  void close() {
    lits.push_back(0);
    ++clauses;
  }
  // At most one of the literals: pairwise, since the groups are small (at
  // most 39) and pairwise clauses propagate at once.
  void atmostone(const std::vector<int>& g) {
    for (size_t i = 0; i < g.size(); ++i)
      for (size_t j = i + 1; j < g.size(); ++j) clause({-g[i], -g[j]});
  }
  void atleastone(const std::vector<int>& g) {
    lits.insert(lits.end(), g.begin(), g.end());
    close();
  }
};

Cnf encode(const std::vector<int>& parent, const Encoding& e) {
  const int n = e.n, q = e.q;
  Cnf c;
  std::vector<int> group;
  for (int v = 0; v < n; ++v) {
    group.clear();
    for (int l = 0; l < q; ++l) group.push_back(e.x(v, l));
    c.atleastone(group);
    c.atmostone(group);
  }
  // Adding a constant c to every label turns a harmonious labelling into
  // another (edge labels move by 2c, residues by c, both stay distinct and
  // complete), so one whose repeated residue is 0 exists whenever any does.
  // Then every other residue is carried exactly once, which propagates far
  // better than bare coverage; two vertices carry 0, by counting.
  for (int l = 0; l < q; ++l) {
    group.clear();
    for (int v = 0; v < n; ++v) group.push_back(e.x(v, l));
    c.atleastone(group);
    if (l > 0) c.atmostone(group);
  }
  // y(v, k) holds exactly when the end labels a (parent) and b (v) sum to k:
  // parent a and v b give k; parent a and k give v the label k - a.
  for (int v = 1; v < n; ++v) {
    const int p = parent[static_cast<size_t>(v)];
    for (int a = 0; a < q; ++a)
      for (int b = 0; b < q; ++b) {
        const int k = (a + b) % q;
        c.clause({-e.x(p, a), -e.x(v, b), e.y(v, k)});
        c.clause({-e.y(v, k), -e.x(p, a), e.x(v, b)});
      }
  }
  // The q edge labels different, so each of 0 .. q - 1 on exactly one edge.
  for (int k = 0; k < q; ++k) {
    group.clear();
    for (int v = 1; v < n; ++v) group.push_back(e.y(v, k));
    c.atleastone(group);
    c.atmostone(group);
  }
  // Multiplying every label by a unit u of Z_q keeps a labelling harmonious
  // and the repeated residue at 0.  Node 1 carries some a = d w with
  // d = gcd(a, q) and w a unit modulo q / d, which lifts to a unit modulo q;
  // dividing by it leaves d on node 1.  So node 1 may be limited to 0 and the
  // divisors of q without losing any tree.
  for (int a = 1; a < q; ++a)
    if (std::gcd(a, q) != a) c.clause({-e.x(1, a)});
  return c;
}

// The CNF in DIMACS form, its comments saying what it asks, so that a
// referee can build the same question from the tree and compare.
std::string dimacs(const std::string& what, const std::vector<int>& parent, const Encoding& e, const Cnf& c) {
  std::string t = "c Has " + what + " a harmonious labelling?  Unsatisfiable exactly when it has none.\n";
  t += "c n = " + std::to_string(e.n) + " vertices, q = " + std::to_string(e.q) + " edges; vertex v >= 1 is joined to\n";
  t += "c parent(v) = ";
  for (int v = 1; v < e.n; ++v) t += std::to_string(parent[static_cast<size_t>(v)]) + (v + 1 < e.n ? " " : "\n");
  t += "c Variable 1 + v*q + l: vertex v (0 .. n-1) has label residue l (0 .. q-1).\n";
  t += "c Variable 1 + n*q + (v-1)*q + k: the edge of v and parent(v) has label k,\n";
  t += "c the sum of its end labels modulo q.\n";
  t += "c Clauses: one residue per vertex; residue 0 on some vertex, every other\n";
  t += "c residue on exactly one; the edge labels defined by the end labels; each\n";
  t += "c edge label on exactly one edge; vertex 1 at 0 or a divisor of q.\n";
  t += "c The symmetry breaks (residue 0 repeated, vertex 1) lose no labelling:\n";
  t += "c adding a constant to every label moves the repeated residue to 0,\n";
  t += "c multiplying every label by a unit of Z_q moves vertex 1's residue a to\n";
  t += "c gcd(a, q); both keep a labelling harmonious.\n";
  t += "p cnf " + std::to_string(e.vars()) + " " + std::to_string(c.clauses) + "\n";
  bool start = true;
  for (const int l : c.lits) {
    t += (start ? "" : " ") + std::to_string(l);
    start = l == 0;
    if (start) t += "\n";
  }
  return t;
}

// The solver's work, counted as the clauses it learns: about one per
// conflict (the solver tells no conflict count).
struct ConflictCount : CaDiCaL::Learner {
  int64_t learnt = 0;
  bool learning(int) override {
    ++learnt;
    return false;
  }
  void learn(int) override {}
};

// A DRAT proof of unsatisfiability ends with the empty clause; a proof cut
// short (a full disk) does not.
bool provesempty(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 2) return false;
  in.seekg(size - 2);
  char end[3] = {};
  in.read(end, 2);
  if (size == 2) return std::string(end) == "0\n";
  in.seekg(size - 3);
  in.read(end, 3);
  return std::string(end, 3) == "\n0\n";
}

// The verdict on one graph, the labelling in `lab` when there is one.  With
// a certificate, the proof is traced under a temporary name, and kept with
// the CNF only for a "none".
Resolution solve(const std::string& what, const std::vector<int>& parent, int64_t conflicts,
                 const Certificate* cert, std::string& lab) {
  Resolution r;
  const int n = static_cast<int>(parent.size());
  const Encoding e{n, n - 1};
  const Cnf cnf = encode(parent, e);
  CaDiCaL::Solver s;
  s.set("quiet", 1);
  const std::string proofpart = cert ? cert->proof + ".part" : "";
  // A trace that could not be opened must not be closed: the solver has no
  // proof file then, and closing it would touch what is not there.
  bool tracing = false;
  if (cert) {
    s.set("binary", 0);  // the text form, which every DRAT checker reads and a person can
    tracing = s.trace_proof(proofpart.c_str());
    if (!tracing) r.fault = "can't write " + proofpart;
  }
  ConflictCount count;
  s.connect_learner(&count);
  for (const int l : cnf.lits) s.add(l);
  if (conflicts >= 0) s.limit("conflicts", conflicts > INT32_MAX ? INT32_MAX : static_cast<int>(conflicts));
  const int status = s.solve();
  s.disconnect_learner();
  // The learnt clauses stray a little from the conflicts the limit counts;
  // a tree given up has spent its limit, one settled at most that.
  r.conflicts = conflicts < 0 ? count.learnt : status == 0 ? conflicts : std::min(count.learnt, conflicts);
  if (tracing) s.close_proof_trace();
  if (status == 20) r.verdict = Verdict::none;
  if (status == 10) {
    lab.assign(static_cast<size_t>(n), '?');
    for (int v = 0; v < n; ++v)
      for (int l = 0; l < e.q; ++l)
        if (s.val(e.x(v, l)) > 0) lab[static_cast<size_t>(v)] = static_cast<char>('0' + l);
  }
  if (!cert || !r.fault.empty() || r.verdict != Verdict::none) {
    if (cert) std::remove(proofpart.c_str());
    return r;
  }
  // The CNF is written only now, from the clauses the solver was given.
  if (!provesempty(proofpart))
    r.fault = proofpart + " does not end with the empty clause (cut short?)";
  else if (const int err = writeatomically(cert->cnf, dimacs(what, parent, e, cnf)))
    r.fault = "can't write " + cert->cnf + ": " + std::strerror(err);
  else if (std::rename(proofpart.c_str(), cert->proof.c_str()) != 0)
    r.fault = "can't rename " + proofpart + " to " + cert->proof + ": " + std::strerror(errno);
  return r;
}

}  // namespace

std::string treefault(const std::string& tree) {
  const int n = static_cast<int>(tree.size());
  if (n < 3 || n > maxnode)
    return std::to_string(n) + " nodes, not 3 to " + std::to_string(maxnode);
  if (tree[0] != '0') return "the root is not at depth 0";
  for (int i = 1; i < n; ++i) {
    const int d = tree[static_cast<size_t>(i)] - '0';
    const int before = tree[static_cast<size_t>(i) - 1] - '0';
    if (d < 1 || d > before + 1)
      return "node " + std::to_string(i) + " has depth '" + tree.substr(static_cast<size_t>(i), 1) +
             "', not 1 to one more than the node before";
  }
  return "";
}

bool checkedlabelling(const std::string& tree, const std::string& labelling) {
  if (!treefault(tree).empty() || labelling.size() != tree.size()) return false;
  auto s = treestate(tree);
  for (int v = 0; v < s->node; ++v) {
    const int l = labelling[static_cast<size_t>(v)] - '0';
    if (l < 0 || l > s->nodem1) return false;
    s->label[v] = static_cast<int8_t>(l);
  }
  return s->checklabel() == 1;
}

Certificate certificatefor(const std::string& dir, const std::string& tree) {
  return {dir + "/" + tree + ".cnf", dir + "/" + tree + ".drat"};
}

Resolution resolvetree(const std::string& tree, int64_t conflicts, const Certificate* certificate) {
  if (!treefault(tree).empty()) {
    Resolution r;
    r.tree = tree;
    return r;
  }
  auto t = treestate(tree);
  std::vector<int> parent(static_cast<size_t>(t->node), 0);
  for (int v = 1; v < t->node; ++v) parent[static_cast<size_t>(v)] = t->adj[v][0];
  std::string lab;
  Resolution r = solve("the tree " + tree + " (level sequence, depth d as character 48 + d)", parent, conflicts,
                       certificate, lab);
  r.tree = tree;
  // A labelling the checker refuses would be a fault of the encoding; the
  // tree stays open rather than be counted settled.
  if (!lab.empty()) {
    r.verdict = Verdict::open;
    if (checkedlabelling(tree, lab)) {
      r.verdict = Verdict::labelled;
      r.labelling = lab;
    }
  }
  return r;
}

Resolution resolvegraph(const std::vector<int>& parent, int64_t conflicts, const Certificate* certificate) {
  std::string what = "graph";
  for (size_t v = 1; v < parent.size(); ++v) what += " " + std::to_string(parent[v]);
  std::string lab;
  Resolution r = solve("the graph", parent, conflicts, certificate, lab);
  r.tree = what;
  if (!lab.empty()) {
    auto s = std::make_unique<State>();
    s->node = static_cast<int>(parent.size());
    s->nodem1 = s->node - 1;
    for (int v = 0; v < s->node; ++v) {
      s->adj[v][0] = parent[static_cast<size_t>(v)];
      s->label[v] = static_cast<int8_t>(lab[static_cast<size_t>(v)] - '0');
    }
    if (s->checklabel() == 1) {
      r.verdict = Verdict::labelled;
      r.labelling = lab;
    }
  }
  return r;
}

std::string resolutionline(const Resolution& r) {
  switch (r.verdict) {
    case Verdict::labelled: return r.tree + " " + r.labelling;
    case Verdict::none: return r.tree + " none";
    case Verdict::open: break;
  }
  return r.tree + " open";
}

std::string readresolutionline(const std::string& line, Resolution& r) {
  r = Resolution{};
  const size_t sp = line.find(' ');
  if (sp == std::string::npos || line.find(' ', sp + 1) != std::string::npos)
    return "not a tree and a labelling separated by one space";
  r.tree = line.substr(0, sp);
  const std::string rest = line.substr(sp + 1);
  if (const std::string f = treefault(r.tree); !f.empty()) return "tree " + r.tree + ": " + f;
  if (rest == "none") {
    r.verdict = Verdict::none;
  } else if (rest == "open") {
    r.verdict = Verdict::open;
  } else {
    if (!checkedlabelling(r.tree, rest)) return "the labelling " + rest + " is not harmonious on " + r.tree;
    r.verdict = Verdict::labelled;
    r.labelling = rest;
  }
  return "";
}

const char* solvername() {
  static const std::string name = std::string("CaDiCaL ") + CaDiCaL::Solver::version();
  return name.c_str();
}

}  // namespace census
