// Level-sequence helpers for the tests, written from the definitions and not
// from the search code, so that they can judge it: parsing and printing,
// parents, the canonical-order test and a free-tree identity.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "label/state.h"
#include "tree/centredpath.h"

namespace seq {

using Seq = std::vector<int8_t>;

// "0 1 2 1" (numbers separated by blanks) or "0121" (one digit per node).
inline Seq parse(const std::string& text) {
  Seq out;
  if (text.find(' ') == std::string::npos) {
    for (char c : text) out.push_back(static_cast<int8_t>(c - '0'));
    return out;
  }
  std::istringstream in(text);
  int v;
  while (in >> v) out.push_back(static_cast<int8_t>(v));
  return out;
}

inline std::string str(const int8_t* a, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += std::to_string(a[i]);
  }
  return out;
}
inline std::string str(const Seq& a) { return str(a.data(), static_cast<int>(a.size())); }

// Puts a tree into the shared state: node, nodem1, layout, with the zero byte
// at layout[node] and `fill` in every later byte.
inline void load(State& s, const Seq& t, int8_t fill = 0) {
  s.node = static_cast<int>(t.size());
  s.nodem1 = s.node - 1;
  std::memset(s.layout, fill, sizeof s.layout);
  std::memcpy(s.layout, t.data(), t.size());
  if (s.node < cap) s.layout[s.node] = 0;
}

inline Seq layoutof(const State& s) { return Seq(s.layout, s.layout + s.node); }

// A level sequence: root 0, every later depth between 1 and one more than the
// depth before it.
inline bool valid(const int8_t* a, int n) {
  if (n < 1 || a[0] != 0) return false;
  for (int i = 1; i < n; ++i)
    if (a[i] < 1 || a[i] > a[i - 1] + 1) return false;
  return true;
}

// Parent of each vertex: the nearest earlier vertex one level up; -1 for the root.
inline std::vector<int> parents(const int8_t* a, int n) {
  std::vector<int> p(n, -1);
  for (int i = 1; i < n; ++i) {
    int j = i - 1;
    while (a[j] != a[i] - 1) --j;
    p[i] = j;
  }
  return p;
}

// One past the last vertex of the subtree of v.
inline int subtreeend(const int8_t* a, int n, int v) {
  int e = v + 1;
  while (e < n && a[e] > a[v]) ++e;
  return e;
}

// Canonical: the child subtrees of every vertex, each read as a level
// sequence from its first position, are in non-increasing lexicographic order.
inline bool canonical(const int8_t* a, int n) {
  for (int v = 0; v < n; ++v) {
    const int end = subtreeend(a, n, v);
    int prevb = -1, preve = -1;
    for (int c = v + 1; c < end; c = subtreeend(a, n, c)) {
      const int ce = subtreeend(a, n, c);
      if (prevb >= 0 && std::lexicographical_compare(a + prevb, a + preve, a + c, a + ce))
        return false;
      prevb = c;
      preve = ce;
    }
  }
  return true;
}

// An identity of the free tree: the tree rooted at its centre, children's
// forms sorted; with two centres, the two halves of the central edge sorted.
class FreeTree {
 public:
  FreeTree(const int8_t* a, int n) : n_(n), nb_(n) {
    const std::vector<int> p = parents(a, n);
    for (int i = 1; i < n; ++i) {
      nb_[i].push_back(p[i]);
      nb_[p[i]].push_back(i);
    }
  }

  std::string form() const {
    if (n_ == 1) return "()";
    std::vector<int> deg(n_), layer;
    for (int v = 0; v < n_; ++v) {
      deg[v] = static_cast<int>(nb_[v].size());
      if (deg[v] <= 1) layer.push_back(v);
    }
    int left = n_;
    while (left > 2) {
      std::vector<int> next;
      for (int v : layer) {
        --left;
        for (int w : nb_[v])
          if (--deg[w] == 1) next.push_back(w);
      }
      layer = next;
    }
    if (layer.size() == 1) return rooted(layer[0], -1);
    std::string x = rooted(layer[0], layer[1]), y = rooted(layer[1], layer[0]);
    if (y < x) std::swap(x, y);
    return "[" + x + y + "]";
  }

 private:
  std::string rooted(int v, int from) const {
    std::vector<std::string> kids;
    for (int w : nb_[v])
      if (w != from) kids.push_back(rooted(w, v));
    std::sort(kids.begin(), kids.end());
    std::string out = "(";
    for (const auto& k : kids) out += k;
    return out + ")";
  }

  int n_;
  std::vector<std::vector<int>> nb_;
};

inline std::string freeform(const int8_t* a, int n) { return FreeTree(a, n).form(); }

// Every representative of `n` vertices, in the enumeration's own order.
inline std::vector<Seq> representatives(int n) {
  State s{};
  s.node = n;
  centredpath(s.layout, n);
  std::vector<Seq> all{layoutof(s)};
  while (s.advancetree()) all.push_back(layoutof(s));
  return all;
}

}  // namespace seq
