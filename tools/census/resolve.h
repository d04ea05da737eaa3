// Settling the trees that defeat the cascade: a complete search for a
// harmonious labelling, by a SAT solver, that either finds one or shows that
// none exists.  Every labelling handed out has passed the application's own
// checker on the tree it labels.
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

struct Resolution {
  std::string tree;       // level sequence in character form
  Verdict verdict = Verdict::open;
  std::string labelling;  // character form, one label per node; only when labelled
};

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
Resolution resolvetree(const std::string& tree, int64_t conflicts = -1);

// One line per tree: the tree, a space, and the labelling, or "none" when
// no labelling exists, or "open" when the search gave up.  No line end.
std::string resolutionline(const Resolution& r);
// The reverse; empty on success, else the fault.  A labelling read back is
// checked again.
std::string readresolutionline(const std::string& line, Resolution& r);

const char* solvername();

}  // namespace census
