// Reuse of the saved labelling against the step done by hand: the saved
// labels on every node but the last, the edge labels they produce marked in
// sideused, the last node labelled for the first edge label missing, and the
// definition's verdict on the result.
#include "label/labeltools.h"

namespace {

using lab::LabelTest;
using seq::Seq;

struct Reused {
  Seq label;
  std::vector<int> sideused;
  int verdict;
};

Reused byhand(const Seq& t, const Seq& saved) {
  const int n = static_cast<int>(t.size()), q = n - 1;
  const std::vector<int> par = seq::parents(t.data(), n);
  Reused r{Seq(saved.begin(), saved.begin() + q), std::vector<int>(q), 0};
  for (int v = 1; v < q; ++v) r.sideused[(r.label[v] + r.label[par[v]]) % q] = 1;
  int e = 0;
  while (r.sideused[e]) ++e;
  int x = e - r.label[par[q]];
  if (x < 0) x += q;
  r.label.push_back(static_cast<int8_t>(x));
  const std::vector<int> label(r.label.begin(), r.label.end());
  r.verdict = lab::bydivision(t, label) ? 1 : 0;
  return r;
}

using Reuse = LabelTest;

// Saved labellings that fit (a harmonious one of the tree, which reuse must
// accept, and its images under x -> u x + c modulo q), that collide (two of
// its labels exchanged), and that hold a label beyond 0..q, on trees on both
// sides of the bound where the edge labels stop fitting one mask of plain
// sums.
TEST_F(Reuse, AgreesWithTheStepByHand) {
  std::vector<std::string> trees = lab::largecaterpillars();
  trees.insert(trees.begin(), {"0 1 2 1", "0 1 2 3 3 2 1 2 2 1"});
  for (const std::string& t : trees) {
    tree(t);
    const Seq layout = seq::layoutof(S);
    const int n = S.node, q = n - 1;
    ASSERT_EQ(S.iscaterpillar(), 1) << t;
    S.labelcaterpillar();
    const Seq good(S.label, S.label + n);
    std::vector<Seq> saved = lab::affineimages(good);
    for (int i = 0; i + 1 < q; ++i) {
      Seq l = good;
      std::swap(l[i], l[i + 1 + (i * 7) % (q - 1 - i)]);
      saved.push_back(l);
    }
    // Not on the last node's parent, whose label the last one is taken from.
    const int lastparent = seq::parents(layout.data(), n)[q];
    for (int v = 0; v < q; v += 3) {
      if (v == lastparent) continue;
      Seq l = good;
      l[v] = static_cast<int8_t>(q + 1 + v % 2 * (q - 1));
      saved.push_back(l);
    }
    int accepted = 0;
    for (const Seq& l : saved) {
      lab::setlabels(S.olabel, l);
      lab::setlabels(S.olayout, layout);
      std::memset(S.label, 0x55, sizeof S.label);
      for (int e = 0; e < cap; ++e) S.sideused[e] = 7;
      const Reused want = byhand(layout, l);
      const State before = S;
      ASSERT_EQ(S.reuse(), want.verdict) << t << " / " << seq::str(l);
      accepted += want.verdict;
      EXPECT_EQ(seq::str(S.label, n), seq::str(want.label)) << t << " / " << seq::str(l);
      EXPECT_EQ(std::vector<int>(S.sideused, S.sideused + q), want.sideused) << t << " / " << seq::str(l);
      for (int e = q; e < cap; ++e) ASSERT_EQ(S.sideused[e], 7) << t;
      for (int i = n; i < cap; ++i) ASSERT_EQ(S.label[i], 0x55) << t;
      for (const std::string& m : lab::diff(before, S)) EXPECT_TRUE(m == "label" || m == "sideused") << m;
    }
    EXPECT_GT(accepted, q) << t;
    EXPECT_LT(accepted, static_cast<int>(saved.size())) << t;
  }
}

// Only positions 1 to node - 2 of the saved tree are compared: a difference
// at any of them skips the step without touching anything, one at position
// 0 (-1 when nothing is saved) or at the last node does not.
TEST_F(Reuse, ComparesEveryPositionButTheFirstAndTheLast) {
  std::vector<std::string> trees = lab::largecaterpillars();
  trees.insert(trees.begin(), {"0 1 2 1", "0 1 2 3 3 2 1 2 2 1", "0 1 2 3 4 5 4 3 2 1 2 3 2 1"});
  for (const std::string& t : trees) {
    tree(t);
    const int n = S.node;
    ASSERT_EQ(S.iscaterpillar(), 1) << t;
    S.labelcaterpillar();
    std::memcpy(S.olabel, S.label, sizeof S.label);
    for (int at = 0; at < n; ++at) {
      std::memcpy(S.olayout, S.layout, sizeof S.layout);
      S.olayout[at] = at == 0 ? -1 : static_cast<int8_t>(S.layout[at] + 1);
      std::memset(S.label, 0x55, sizeof S.label);
      const State before = S;
      const bool compared = at >= 1 && at <= n - 2;
      ASSERT_EQ(S.reuse(), compared ? 0 : 1) << t << " at " << at;
      if (compared) {
        EXPECT_TRUE(lab::diff(before, S).empty()) << t << " at " << at;
      }
    }
  }
}

}  // namespace
