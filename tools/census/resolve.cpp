#include "tools/census/resolve.h"

#include <cadical.hpp>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <numeric>

#include "app/state/state.h"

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

// Variables of the encoding, for a tree of n nodes and q = n - 1 edges:
// x(v, l), vertex v carries residue l; y(v, k), the edge from v to its
// parent carries edge label k.  Labels are taken as residues modulo q: the
// checker reads them so, and the one residue that two vertices share may
// then be the same label twice.
struct Encoding {
  int n, q;
  int x(int v, int l) const { return 1 + v * q + l; }
  int y(int v, int k) const { return 1 + n * q + (v - 1) * q + k; }
};

void clause(CaDiCaL::Solver& s, std::initializer_list<int> lits) {
  for (const int l : lits) s.add(l);
  s.add(0);
}

// At most one of the literals: pairwise, since the groups are small (at most
// 39) and pairwise clauses propagate at once.
void atmostone(CaDiCaL::Solver& s, const std::vector<int>& lits) {
  for (size_t i = 0; i < lits.size(); ++i)
    for (size_t j = i + 1; j < lits.size(); ++j) clause(s, {-lits[i], -lits[j]});
}

void atleastone(CaDiCaL::Solver& s, const std::vector<int>& lits) {
  for (const int l : lits) s.add(l);
  s.add(0);
}

void encode(CaDiCaL::Solver& s, const State& t, const Encoding& e) {
  const int n = e.n, q = e.q;
  std::vector<int> group;
  for (int v = 0; v < n; ++v) {
    group.clear();
    for (int l = 0; l < q; ++l) group.push_back(e.x(v, l));
    atleastone(s, group);
    atmostone(s, group);
  }
  // Adding a constant c to every label turns a harmonious labelling into
  // another (edge labels move by 2c, residues by c, both stay distinct and
  // complete), so one whose repeated residue is 0 exists whenever any does.
  // Then every other residue is carried exactly once, which propagates far
  // better than bare coverage; two vertices carry 0, by counting.
  for (int l = 0; l < q; ++l) {
    group.clear();
    for (int v = 0; v < n; ++v) group.push_back(e.x(v, l));
    atleastone(s, group);
    if (l > 0) atmostone(s, group);
  }
  // y(v, k) holds exactly when the end labels a (parent) and b (v) sum to k:
  // parent a and v b give k; parent a and k give v the label k - a.
  for (int v = 1; v < n; ++v) {
    const int p = t.adj[v][0];
    for (int a = 0; a < q; ++a)
      for (int b = 0; b < q; ++b) {
        const int k = (a + b) % q;
        clause(s, {-e.x(p, a), -e.x(v, b), e.y(v, k)});
        clause(s, {-e.y(v, k), -e.x(p, a), e.x(v, b)});
      }
  }
  // The q edge labels different, so each of 0 .. q - 1 on exactly one edge.
  for (int k = 0; k < q; ++k) {
    group.clear();
    for (int v = 1; v < n; ++v) group.push_back(e.y(v, k));
    atleastone(s, group);
    atmostone(s, group);
  }
  // Multiplying every label by a unit u of Z_q keeps a labelling harmonious
  // and the repeated residue at 0.  Node 1 carries some a = d w with
  // d = gcd(a, q) and w a unit modulo q / d, which lifts to a unit modulo q;
  // dividing by it leaves d on node 1.  So node 1 may be limited to 0 and the
  // divisors of q without losing any tree.
  for (int a = 1; a < q; ++a)
    if (std::gcd(a, q) != a) clause(s, {-e.x(1, a)});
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

Resolution resolvetree(const std::string& tree, int64_t conflicts) {
  Resolution r;
  r.tree = tree;
  if (!treefault(tree).empty()) return r;
  auto t = treestate(tree);
  const Encoding e{t->node, t->nodem1};
  CaDiCaL::Solver s;
  s.set("quiet", 1);
  encode(s, *t, e);
  if (conflicts >= 0) s.limit("conflicts", conflicts > INT32_MAX ? INT32_MAX : static_cast<int>(conflicts));
  const int status = s.solve();
  if (status == 20) {
    r.verdict = Verdict::none;
    return r;
  }
  if (status != 10) return r;
  std::string lab(static_cast<size_t>(e.n), '?');
  for (int v = 0; v < e.n; ++v)
    for (int l = 0; l < e.q; ++l)
      if (s.val(e.x(v, l)) > 0) lab[static_cast<size_t>(v)] = static_cast<char>('0' + l);
  // A labelling the checker refuses would be a fault of the encoding; the
  // tree stays open rather than be counted settled.
  if (!checkedlabelling(tree, lab)) return r;
  r.verdict = Verdict::labelled;
  r.labelling = lab;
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
