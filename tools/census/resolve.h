// Settling the trees that defeat the cascade: a complete search for a
// harmonious labelling, by a SAT solver, that either finds one or shows that
// none exists.  Every labelling handed out has passed the application's own
// checker on the tree it labels; every "none" can come with a certificate
// that a referee checks without this program: the question as a CNF and the
// solver's DRAT proof that the CNF has no solution.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace census {

enum class Verdict {
  labelled,  // a labelling, checked
  none,      // the solver showed that the tree has no harmonious labelling
  open       // the search gave up at its limit
};

// The solver's work on one tree, in conflicts, before the tree is left
// open, when no other limit is given.  The hardest trees met so far are the
// long ones of 39 nodes: the path takes about 273 000 conflicts (13 s of one
// core), a broom about 59 000, a spider of three legs about 8 000; the
// bound keeps a tree that the solver cannot settle to some minutes of one
// core.
constexpr int64_t treeconflicts = 1000000;

struct Resolution {
  std::string tree;       // level sequence in character form
  Verdict verdict = Verdict::open;
  std::string labelling;  // character form, one label per node; only when labelled
  int64_t conflicts = 0;  // the solver's work on it
  std::string fault;      // why a certificate asked for could not be written
};

// Where the certificate of a "none" goes: the CNF in DIMACS form and the
// DRAT proof (text form) of its unsatisfiability.
struct Certificate {
  std::string cnf, proof;
};
// DIR/<tree>.cnf and DIR/<tree>.drat, the tree in character form.
Certificate certificatefor(const std::string& dir, const std::string& tree);

// Empty when `tree` is the character form of a level sequence of 3 to 39
// nodes (root 0, each depth at least 1 and at most one more than the one
// before), else what is wrong with it.
std::string treefault(const std::string& tree);

// True when `labelling` (character form) is harmonious on `tree`, as the
// application's checklabel decides.  Both must be well formed: the tree by
// treefault, the labelling `node` labels from 0 to node - 1.
bool checkedlabelling(const std::string& tree, const std::string& labelling);

// A complete search on one well-formed tree.  `conflicts` bounds the
// solver's work (negative: no bound, the search runs to its end).  The
// same tree gives the same labelling on every run with the same solver.
// With `certificate`, a "none" leaves the CNF and the proof at its paths
// (nothing is left there for another verdict).
Resolution resolvetree(const std::string& tree, int64_t conflicts = treeconflicts,
                       const Certificate* certificate = nullptr);

// The same search on any graph of n = parent.size() vertices and n - 1
// edges, vertex v >= 1 joined to parent[v] (parent[0] is not read): a tree
// is one, and a graph with a cycle gives questions that have no answer,
// which the tests need.  `tree` of the result is "graph" and the parents.
Resolution resolvegraph(const std::vector<int>& parent, int64_t conflicts, const Certificate* certificate);

// One line per tree: the tree, a space, and the labelling, or "none" when
// no labelling exists, or "open" when the search gave up.  No line end.
std::string resolutionline(const Resolution& r);
// The reverse; empty on success, else the fault.  A labelling read back is
// checked again.
std::string readresolutionline(const std::string& line, Resolution& r);

const char* solvername();

}  // namespace census
