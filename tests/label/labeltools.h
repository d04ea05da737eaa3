// Helpers for the labelling tests: an independent harmonious-labelling test,
// a comparison of two search states member by member, and a recorder of the
// dfssolve entries.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <type_traits>
#include <vector>

#include "tree/seqtools.h"

// A failing expectation on a stage names it as the tools do.
inline void PrintTo(Stage s, std::ostream* os) { *os << stagename(s); }

namespace lab {

using seq::Seq;

// Harmonious for the tree given by its level sequence: the edge sums modulo q
// are all different and the labels modulo q cover every residue.
inline bool harmonious(const int8_t* layout, const int8_t* label, int n) {
  if (n < 2) return false;
  const int q = n - 1;
  const std::vector<int> par = seq::parents(layout, n);
  std::vector<int> edges(q), residues(q);
  for (int v = 0; v < n; ++v) {
    if (label[v] < 0 || label[v] > q) return false;
    ++residues[label[v] % q];
    if (v > 0 && edges[(label[v] + label[par[v]]) % q]++) return false;
  }
  for (int r : residues)
    if (r == 0) return false;
  return true;
}

// The same from the definition, with residues taken by division, for any
// labels of at least 0.
inline bool bydivision(const Seq& t, const std::vector<int>& label) {
  const int n = static_cast<int>(t.size()), q = n - 1;
  const std::vector<int> par = seq::parents(t.data(), n);
  std::vector<int> edges(q), residues(q);
  for (int v = 0; v < n; ++v) {
    ++residues[label[v] % q];
    if (v > 0 && edges[(label[v] + label[par[v]]) % q]++) return false;
  }
  for (int r : residues)
    if (r == 0) return false;
  return true;
}

// Caterpillars through the root of 31, 32, 33 and 39 nodes: on both sides
// of the 31 edges up to which plain sums of labels fit one 64-bit mask, and
// at the largest trees.
inline std::vector<std::string> largecaterpillars() {
  return {"0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15",
          "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15",
          "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16",
          "0 1 2 3 4 5 6 7 8 9 10 10 9 8 7 6 5 4 3 2 1 2 3 4 5 6 7 8 9 9 8 7 6 5 4 3 2 1 1"};
}

// The images of a labelling of n nodes under x -> u x + c modulo n - 1, for
// every u prime to n - 1: each harmonious when the labelling is, since the
// edge labels go to u e + 2c and the residues to u r + c, with sums spread
// over the whole range.
inline std::vector<Seq> affineimages(const Seq& label) {
  const int q = static_cast<int>(label.size()) - 1;
  std::vector<Seq> out;
  for (int u = 1; u < q; ++u)
    for (int c = 0; c < q && std::gcd(u, q) == 1; ++c) {
      Seq l = label;
      for (int8_t& x : l) x = static_cast<int8_t>((u * x + c) % q);
      out.push_back(l);
    }
  return out;
}

inline Seq labels(const State& s) { return Seq(s.label, s.label + s.node); }

inline void setlabels(int8_t* dst, const Seq& v) { std::copy(v.begin(), v.end(), dst); }

// Every data member of State, in the order of its parts and their
// declarations.  A member added to State must be added here too, where it
// is declared; the checks below fail to compile until it is, so that diff()
// cannot silently skip it.  The listed members' sizes add up to the
// object's, so State has no padding of its own where a member left out
// could hide.
// clang-format off
#define TCR_STATE_MEMBERS(X) \
  X(node) X(nodem1) X(hl) X(headheight) X(layout) X(adjfor) X(adj) X(cnt) X(isonode) X(adjforn) X(isofor) X(isoforn) \
  X(headcount) X(totalheadcount) X(count) X(matchcount) X(dfscount) X(hardcount) X(rnum) X(workpoint) \
  X(label) X(sideused) X(labelused) X(olabel) X(olayout) X(labelm) X(side) X(sidenum) X(oolayout) X(firstleaf) \
  X(tricount) X(DFSThreshold) X(stage) X(spare) X(prop) X(endlayout) X(startlayout) X(hasend) X(endspare)
// clang-format on

// The members above laid out on their own: the same types in the same order
// give the same offsets and size as State itself on every platform, unless a
// member of State is missing from the list or listed out of place.  State
// is made of parts, so it is not standard-layout, and offsetof on it is
// only conditionally supported; GCC and Clang give the offsets of its
// non-virtual parts' members, and say so in a warning turned off here.
struct StateMirror {
#define TCR_MIRROR(m) decltype(State::m) m;
  TCR_STATE_MEMBERS(TCR_MIRROR)
#undef TCR_MIRROR
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define TCR_PLACE(m) \
  static_assert(offsetof(State, m) == offsetof(StateMirror, m), #m " is out of place in TCR_STATE_MEMBERS");
TCR_STATE_MEMBERS(TCR_PLACE)
#undef TCR_PLACE
#pragma GCC diagnostic pop
#define TCR_SIZE(m) +sizeof(State::m)
static_assert(sizeof(State) == 0 TCR_STATE_MEMBERS(TCR_SIZE),
              "State has a member that TCR_STATE_MEMBERS does not list, or padding where one could hide "
              "(then size spare to fill it)");
#undef TCR_SIZE

// Names of the members in which two states differ.
inline std::vector<std::string> diff(const State& a, const State& b) {
  std::vector<std::string> out;
  auto cmp = [&](const char* name, const void* x, const void* y, size_t size) {
    if (std::memcmp(x, y, size) != 0) out.push_back(name);
  };
#define TCR_MEMBER(m) cmp(#m, &a.m, &b.m, sizeof a.m);
  TCR_STATE_MEMBERS(TCR_MEMBER)
#undef TCR_MEMBER
  return out;
}

// The generator state after k draws from `from`.
inline uint32_t after(uint32_t from, long k) {
  State t{};
  t.rnum = from;
  for (long i = 0; i < k; ++i) t.nextrand();
  return t.rnum;
}

// One entry of dfssolve as the hook sees it.
struct Call {
  int save;
  Seq layout;
  int threshold;
  Seq label;
};

// Records every dfssolve entry while alive; an optional action runs at each.
class Recorder {
 public:
  Recorder() {
    active() = this;
    ondfssolve = [](int save) {
      Recorder* r = active();
      r->calls.push_back({save, seq::layoutof(S), S.DFSThreshold, labels(S)});
      if (r->action) r->action(static_cast<int>(r->calls.size()));
    };
  }
  ~Recorder() {
    ondfssolve = nullptr;
    active() = nullptr;
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  std::vector<Call> calls;
  std::function<void(int callnumber)> action;

 private:
  static Recorder*& active() {
    static Recorder* r = nullptr;
    return r;
  }
};

class LabelTest : public ::testing::Test {
 protected:
  void SetUp() override { S = State{}; }
  void TearDown() override { ondfssolve = nullptr; }
  // Loads a tree and builds its adjacency lists.
  void tree(const std::string& t) {
    seq::load(S, seq::parse(t));
    S.buildadj();
  }
};

}  // namespace lab
