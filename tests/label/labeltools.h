// Helpers for the labelling tests: an independent harmonious-labelling test,
// a comparison of two search states member by member, and a recorder of the
// dfssolve entries.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tree/seqtools.h"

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

inline Seq labels(const State& s) { return Seq(s.label, s.label + s.node); }

inline void setlabels(int8_t* dst, const Seq& v) { std::copy(v.begin(), v.end(), dst); }

// Names of the members in which two states differ.
inline std::vector<std::string> diff(const State& a, const State& b) {
  std::vector<std::string> out;
  auto cmp = [&](const char* name, const void* x, const void* y, size_t size) {
    if (std::memcmp(x, y, size) != 0) out.push_back(name);
  };
#define TCR_MEMBER(m) cmp(#m, &a.m, &b.m, sizeof a.m)
  TCR_MEMBER(node);
  TCR_MEMBER(nodem1);
  TCR_MEMBER(headcount);
  TCR_MEMBER(totalheadcount);
  TCR_MEMBER(count);
  TCR_MEMBER(matchcount);
  TCR_MEMBER(dfscount);
  TCR_MEMBER(hardcount);
  TCR_MEMBER(workpoint);
  TCR_MEMBER(rnum);
  TCR_MEMBER(fio);
  TCR_MEMBER(layout);
  TCR_MEMBER(hl);
  TCR_MEMBER(adj);
  TCR_MEMBER(cnt);
  TCR_MEMBER(tmpcts);
  TCR_MEMBER(isonode);
  TCR_MEMBER(adjfor);
  TCR_MEMBER(adjforn);
  TCR_MEMBER(isofor);
  TCR_MEMBER(isoforn);
  TCR_MEMBER(label);
  TCR_MEMBER(labelm);
  TCR_MEMBER(olabel);
  TCR_MEMBER(olayout);
  TCR_MEMBER(oolayout);
  TCR_MEMBER(sideused);
  TCR_MEMBER(labelused);
  TCR_MEMBER(tricount);
  TCR_MEMBER(DFSThreshold);
  TCR_MEMBER(side);
  TCR_MEMBER(sidenum);
  TCR_MEMBER(matrix);
  TCR_MEMBER(matrixcol);
  TCR_MEMBER(sideset);
  TCR_MEMBER(lindex);
  TCR_MEMBER(freeedges);
  TCR_MEMBER(unreachable);
  TCR_MEMBER(queue);
  TCR_MEMBER(nset);
  TCR_MEMBER(fcnt);
  TCR_MEMBER(lset);
  TCR_MEMBER(sset);
  TCR_MEMBER(nvalidcnt);
  TCR_MEMBER(lvalidcnt);
  TCR_MEMBER(svalidcnt);
  TCR_MEMBER(nassign);
  TCR_MEMBER(firstleaf);
  TCR_MEMBER(stage);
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
  void TearDown() override {
    ondfssolve = nullptr;
    ontree = nullptr;
  }
  // Loads a tree and builds its adjacency lists.
  void tree(const std::string& t) {
    seq::load(S, seq::parse(t));
    S.buildadj();
  }
};

}  // namespace lab
