// Settling hard trees: the complete search, the checker it answers to, and
// the census files that record what it settled.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "label/state.h"
#include "tools/census/merge.h"
#include "tools/census/plan.h"
#include "tools/census/resolve.h"
#include "tree/centredpath.h"

using namespace census;

namespace {

// The application's checker on the shared state, apart from the resolver's
// own check.
bool harmonious(const std::string& tree, const std::string& labelling) {
  S = State{};
  S.node = static_cast<int>(tree.size());
  S.nodem1 = S.node - 1;
  for (int i = 0; i < S.node; ++i) {
    S.layout[i] = static_cast<int8_t>(tree[static_cast<size_t>(i)] - '0');
    S.label[i] = static_cast<int8_t>(labelling[static_cast<size_t>(i)] - '0');
  }
  S.buildadj();
  return S.checklabel() == 1;
}

// A spider: legs of the given lengths from the root.
std::string spider(std::initializer_list<int> legs) {
  std::string s = "0";
  for (const int l : legs)
    for (int d = 1; d <= l; ++d) s += static_cast<char>('0' + d);
  return s;
}

// A broom: a handle of `handle` edges from the root, `bristles` leaves at
// its far end.
std::string broom(int handle, int bristles) {
  std::string s;
  for (int d = 0; d <= handle; ++d) s += static_cast<char>('0' + d);
  return s + std::string(static_cast<size_t>(bristles), static_cast<char>('0' + handle + 1));
}

// Whether the graph of parent[] (vertex v >= 1 joined to parent[v]) has a
// harmonious labelling, by trying every residue vector: the definition
// read directly, with nothing of the solver's encoding.
bool harmoniousbytrial(const std::vector<int>& parent) {
  const int n = static_cast<int>(parent.size()), q = n - 1;
  std::vector<int> lab(static_cast<size_t>(n), 0);
  for (;;) {
    std::vector<int> edges(static_cast<size_t>(q), 0), residues(static_cast<size_t>(q), 0);
    bool ok = true;
    for (int v = 1; v < n && ok; ++v) ok = edges[static_cast<size_t>((lab[v] + lab[parent[v]]) % q)]++ == 0;
    for (int v = 0; v < n; ++v) ++residues[static_cast<size_t>(lab[v])];
    if (ok && std::count(residues.begin(), residues.end(), 0) == 0) return true;
    int v = 0;
    while (v < n && ++lab[static_cast<size_t>(v)] == q) lab[static_cast<size_t>(v++)] = 0;
    if (v == n) return false;
  }
}

std::string readfile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(Resolve, EveryTreeUpTo12NodesLabelledAndChecked) {
  for (int n = 3; n <= 12; ++n) {
    State e;
    e.node = n;
    e.nodem1 = n - 1;
    centredpath(e.layout, n);
    int64_t trees = 0;
    do {
      const std::string t = chars(e.layout, n);
      const Resolution r = resolvetree(t);
      ASSERT_EQ(r.verdict, Verdict::labelled) << t;
      ASSERT_TRUE(harmonious(t, r.labelling)) << t << " " << r.labelling;
      ++trees;
    } while (e.advancetree());
    EXPECT_EQ(trees, freetrees(n)) << n;
  }
}

// Trees on which the cascade's pair-swap stage needed many of its calls:
// long-legged spiders and brooms of 34 to 39 nodes.
TEST(Resolve, HardToSettleTreesOf34To39Nodes) {
  const std::string trees[] = {
      "0123456789:123456789:12345678888887567",  // 38 nodes
      spider({9, 9, 8, 8}),                       // 35
      spider({10, 10, 10, 8}),                    // 39
      spider({12, 12, 11, 1, 1}),                 // 39
      broom(20, 14),                              // 35
      broom(25, 13),                              // 39
  };
  for (const std::string& t : trees) {
    ASSERT_EQ(treefault(t), "") << t;
    const Resolution r = resolvetree(t);
    ASSERT_EQ(r.verdict, Verdict::labelled) << t;
    EXPECT_EQ(r.labelling.size(), t.size());
    EXPECT_TRUE(harmonious(t, r.labelling)) << t << " " << r.labelling;
  }
  const std::string t = spider({9, 9, 8, 8});
  EXPECT_EQ(resolvetree(t).labelling, resolvetree(t).labelling) << "the same tree, the same labelling";
}

TEST(Resolve, CheckerRejectsWrongLabellings) {
  struct Case {
    std::string tree, labelling;
    bool ok;
  } cases[] = {
      {"012", "102", true},       {"012", "011", true},    {"012", "020", false},  // both edges 0
      {"0111", "0123", true},     {"0111", "0112", false},                          // two edges 1
      {"0111", "0000", false},    {"01212", "01321", true}, {"01212", "01234", false},
      {"012", "01", false},       {"012", "013", false},                             // short; label past q
  };
  for (const Case& c : cases) EXPECT_EQ(checkedlabelling(c.tree, c.labelling), c.ok) << c.tree << " " << c.labelling;
  // A labelling found, then spoiled: two labels exchanged so that an edge
  // label repeats.
  const std::string t = spider({6, 5, 4, 2});
  std::string l = resolvetree(t).labelling;
  ASSERT_TRUE(checkedlabelling(t, l));
  for (size_t a = 1; a < l.size(); ++a) {
    std::string w = l;
    std::swap(w[0], w[a]);
    if (w == l) continue;
    if (!harmonious(t, w)) {
      EXPECT_FALSE(checkedlabelling(t, w)) << w;
      Resolution r;
      EXPECT_NE(readresolutionline(t + " " + w, r), "") << "a wrong labelling is not read back";
      return;
    }
  }
  FAIL() << "no spoiled labelling";
}

TEST(Resolve, MalformedTreesRefused) {
  for (const std::string& t : std::vector<std::string>{"", "01", "1012", "0123457", "0120", "01/", std::string(40, '1')})
    EXPECT_NE(treefault(t), "") << t;
  EXPECT_EQ(treefault("0121"), "");
  EXPECT_EQ(resolvetree("0202").verdict, Verdict::open);
}

TEST(Resolve, LinesRoundTrip) {
  const Resolution r = resolvetree("0123451234");
  Resolution back;
  ASSERT_EQ(readresolutionline(resolutionline(r), back), "");
  EXPECT_EQ(back.tree, r.tree);
  EXPECT_EQ(back.labelling, r.labelling);
  EXPECT_EQ(readresolutionline("0123451234 open", back), "");
  EXPECT_EQ(back.verdict, Verdict::open);
  for (const std::string& bad : std::vector<std::string>{"0123451234", "0123451234  0482362517", "0123451234 048236251", "0120 0000"})
    EXPECT_NE(readresolutionline(bad, back), "") << bad;
}

// Every graph of 4 to 6 vertices and one edge fewer (vertex v >= 1 joined to
// any other vertex, so with cycles, double edges and parts apart): the
// solver finds a labelling exactly when one exists.  Most of them have
// none, so this holds the "none" verdicts, and the symmetries the encoding
// breaks, to the definition.
TEST(Resolve, SolverAgreesWithTrialOnEveryGraphOf4To6Vertices) {
  int64_t graphs = 0, none = 0;
  for (int n = 4; n <= 6; ++n) {
    std::vector<int> parent(static_cast<size_t>(n), 0);
    for (int v = 1; v < n; ++v) parent[static_cast<size_t>(v)] = v == 1;  // the first choice other than v itself
    for (;;) {
      const Resolution r = resolvegraph(parent, -1, nullptr);
      ASSERT_NE(r.verdict, Verdict::open) << r.tree;
      ASSERT_EQ(r.verdict == Verdict::labelled, harmoniousbytrial(parent)) << r.tree;
      ++graphs;
      none += r.verdict == Verdict::none;
      int v = 1;
      for (; v < n; ++v) {
        int& p = parent[static_cast<size_t>(v)];
        p = p + 1 == v ? p + 2 : p + 1;
        if (p < n) break;
        p = v == 1;
      }
      if (v == n) break;
    }
  }
  EXPECT_EQ(graphs, 3 * 3 * 3 + 4 * 4 * 4 * 4 + 5 * 5 * 5 * 5 * 5);
  EXPECT_GT(none, 0);
}

// A "none" comes with the CNF and the DRAT proof, which a checker of its
// own (tests/tools/drat_check.py, nothing shared with the encoder) accepts,
// and refuses once the proof is spoiled.  The graph, two triangles and a
// vertex apart, has no harmonious labelling (no graph of up to 6 vertices
// without a double edge lacks one).
TEST(Resolve, NoneCertificateCheckedByAnIndependentChecker) {
  char tmpl[] = "/tmp/resolve-proof-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::vector<int> parent = {0, 2, 3, 1, 5, 6, 4};
  ASSERT_FALSE(harmoniousbytrial(parent));
  const Certificate cert{dir + "/g.cnf", dir + "/g.drat"};
  const Resolution r = resolvegraph(parent, -1, &cert);
  ASSERT_EQ(r.verdict, Verdict::none);
  EXPECT_EQ(r.fault, "");
  auto check = [&](const std::string& proof) {
    const std::string cmd = std::string(PYTHON) + " " + DRAT_CHECKER + " " + cert.cnf + " " + proof + " > " + dir + "/out.txt";
    const int st = std::system(cmd.c_str());
    std::printf("drat_check %s: %s", proof.c_str(), readfile(dir + "/out.txt").c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  };
  EXPECT_EQ(check(cert.proof), 0);
  EXPECT_NE(readfile(cert.cnf).find("p cnf 78 "), std::string::npos) << "n q + (n - 1) q variables";
  // Spoiled: only the empty clause, and the proof cut in half.
  const std::string proof = readfile(cert.proof);
  std::ofstream(dir + "/empty.drat") << "0\n";
  EXPECT_EQ(check(dir + "/empty.drat"), 1);
  const size_t cut = proof.rfind('\n', proof.size() / 2);
  ASSERT_NE(cut, std::string::npos);
  std::ofstream(dir + "/cut.drat") << proof.substr(0, cut + 1) + "0\n";
  EXPECT_EQ(check(dir + "/cut.drat"), 1);
  // A tree is labelled, and its certificate files are not left behind.
  const Certificate tcert = certificatefor(dir, "0123451234");
  EXPECT_EQ(resolvetree("0123451234", treeconflicts, &tcert).verdict, Verdict::labelled);
  EXPECT_NE(access(tcert.cnf.c_str(), F_OK), 0);
  EXPECT_NE(access((tcert.proof + ".part").c_str(), F_OK), 0);
  std::system(("rm -rf " + dir).c_str());
}

// A census whose units report hard trees: no known unit produces one, so
// they are planted in the unit results.
class CensusFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/resolve-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    plan.node = 9;
    plan.heads = 3;
    plan.caterpillars = true;
    for (const Unit& u : planunits(plan)) {
      UnitOutcome x;
      x.plan = u;
      x.finished = true;
      x.parts = 1;
      x.end.node = 9;
      x.end.count = u.trees;
      std::memcpy(x.end.layout, u.last, cap);
      units.push_back(x);
    }
    units[0].hardtrees = {"012312121", "012341234"};
    units[0].end.hardcount = 2;
    units[1].hardtrees = {"012341234"};  // the same tree found again after a restart
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

  std::string dir;
  PlanOptions plan;
  std::vector<UnitOutcome> units;
};

TEST_F(CensusFiles, HardTreesResolvedRecordedAndCited) {
  Merged m;
  std::string summary;
  ASSERT_EQ(writecensus(dir, plan, units, "test", 2.5, 1.5, m, summary), "");
  const std::string cite = "every tree with 9 nodes has a harmonious labelling: 45 by the cascade, 2 resolved, 0 open\n";
  ASSERT_GE(summary.size(), cite.size());
  EXPECT_EQ(summary.substr(summary.size() - cite.size()), cite);
  EXPECT_EQ(readfile(dir + "/summary.txt"), summary);

  const nlohmann::json doc = nlohmann::json::parse(readfile(dir + "/census.json"));
  EXPECT_EQ(doc["version"], 3);
  const nlohmann::json& made = doc["provenance"];
  for (const char* key : {"application_version", "commit", "build", "compiler", "date", "host", "command"})
    EXPECT_FALSE(made[key].get<std::string>().empty()) << key;
  EXPECT_EQ(made["results_version"], doc["results_version"]);
  EXPECT_TRUE(made["modified"].is_boolean());
  EXPECT_EQ(doc["stages"].size(), 5u);
  EXPECT_EQ(doc["plan"]["heads_per_unit"], 3);
  EXPECT_TRUE(doc["plan"]["trees_per_unit"].is_null());
  EXPECT_EQ(doc["plan"]["seed"], 1);
  EXPECT_EQ(doc["plan"]["seeds_derived"], true);
  EXPECT_FALSE(doc["application_version"].get<std::string>().empty());
  ASSERT_EQ(doc["resolved"].size(), 2u);
  std::string lines;
  for (const auto& r : doc["resolved"]) {
    const std::string t = r["tree"], l = r["labelling"];
    EXPECT_TRUE(harmonious(t, l)) << t << " " << l;
    lines += t + " " + l + "\n";
  }
  EXPECT_EQ(readfile(dir + "/resolved.txt"), lines);
  const std::string p = doc["centred_path"]["tree"], pl = doc["centred_path"]["labelling"];
  EXPECT_TRUE(harmonious(p, pl));
  EXPECT_EQ(doc["statement"], cite.substr(0, cite.size() - 1));
  EXPECT_EQ(doc["time"]["runs"], 1);
  EXPECT_EQ(doc["solver_limits"]["conflicts_per_tree"], treeconflicts);
  EXPECT_EQ(doc["solver_limits"]["conflicts_per_census"], censusconflicts);
  EXPECT_EQ(doc["solver_limits"]["hard_trees_per_unit"], hardperunit);
  EXPECT_EQ(doc["checking"]["spot_reruns"], nullptr);
  EXPECT_NE(summary.find("every unit computed by this census's own runs"), std::string::npos);
  const double wall = doc["time"]["wall_seconds"], cpu = doc["time"]["cpu_seconds"];
  EXPECT_GE(wall, 2.5);
  EXPECT_GE(cpu, 1.5);

  // Run again on the finished census: the time adds up, the labellings stay.
  ASSERT_EQ(writecensus(dir, plan, units, "test", 0.5, 0.25, m, summary), "");
  const nlohmann::json again = nlohmann::json::parse(readfile(dir + "/census.json"));
  EXPECT_EQ(again["time"]["runs"], 2);
  EXPECT_GE(again["time"]["wall_seconds"].get<double>(), wall + 0.5);
  EXPECT_GE(again["time"]["cpu_seconds"].get<double>(), cpu + 0.25);
  EXPECT_EQ(again["resolved"], doc["resolved"]);
}

TEST_F(CensusFiles, WrongEarlierLabellingSolvedAgain) {
  // A labelling wrong in either condition of the definition is not taken
  // again: distinct edge labels but residue 2 missing, every residue but
  // edge label 7 twice.
  std::ofstream(dir + "/resolved.txt") << "012312121 688173126\n012341234 open\n012312121 517340626\n";
  Merged m;
  std::string summary;
  ASSERT_EQ(writecensus(dir, plan, units, "test", 0, 0, m, summary), "");
  const nlohmann::json doc = nlohmann::json::parse(readfile(dir + "/census.json"));
  ASSERT_EQ(doc["resolved"].size(), 2u);
  for (const auto& r : doc["resolved"]) EXPECT_TRUE(harmonious(r["tree"], r["labelling"]));
}

TEST_F(CensusFiles, WhatIsOpenIsListed) {
  // A third hard tree counted whose line was lost; and an incomplete census
  // makes no statement.
  units[2].end.hardcount = 1;
  Merged m = merge(9, units);
  const Settled s = settle(m);
  EXPECT_EQ(s.labelled, 2);
  EXPECT_EQ(s.open, 1);
  EXPECT_EQ(statement(m, s),
            "not every tree with 9 nodes is settled: 44 by the cascade, 2 resolved, 1 open:\n"
            "  and 1 hard trees counted but not listed in any result");
  // A tree without labelling is named with its certificate files, in the
  // statement, summary.txt and census.json.
  Settled none = settle(m);
  none.hard[0].verdict = Verdict::none;
  --none.labelled;
  ++none.none;
  units[2].end.hardcount = 0;
  m = merge(9, units);
  const std::string t = none.hard[0].tree;
  EXPECT_EQ(statement(m, none).rfind("1 of the trees with 9 nodes have no harmonious labelling", 0), 0u);
  EXPECT_NE(summarytext(m, plan, none, Times{}, Provenance{}, Checks{}).find("drat-trim '<tree>.cnf'"), std::string::npos);
  const nlohmann::json doc = nlohmann::json::parse(censusjson(m, plan, none, Times{}, units, Provenance{}, Checks{}));
  EXPECT_EQ(doc["no_labelling"], nlohmann::json::array({t}));
  EXPECT_EQ(doc["solver_limits"]["certificates"],
            nlohmann::json::parse("[{\"tree\": \"" + t + "\", \"cnf\": \"" + t + ".cnf\", \"drat_proof\": \"" + t + ".drat\"}]"));
  units[1].fault = "result.txt: not a number";
  m = merge(9, units);
  EXPECT_EQ(statement(m, settle(m)), "no statement on the trees with 9 nodes: the census is incomplete");
}

// The resolver's work is bounded per tree and per census; what is left when
// either runs out stays open, and a unit with implausibly many hard trees
// is not merged at all.
TEST_F(CensusFiles, SolverWorkBounded) {
  Merged m = merge(9, units);
  m.hardtrees = {"0123456789:123456789:123456789:12345678", "0123456789:;<=>?@ABCDEFGHIJJJJJJJJJJJJJ"};
  m.hard = 2;
  struct Case {
    int64_t pertree, percensus, labelled;
  } cases[] = {{treeconflicts, censusconflicts, 2}, {100, censusconflicts, 0}, {treeconflicts, 12000, 1}};
  for (const Case& c : cases) {
    SolverLimits l;
    l.pertree = c.pertree;
    l.percensus = c.percensus;
    const Settled s = settle(m, {}, l);
    EXPECT_EQ(s.labelled, c.labelled) << c.pertree << " " << c.percensus;
    EXPECT_EQ(s.open, 2 - c.labelled);
    EXPECT_LE(s.conflicts, std::min(c.percensus, 2 * c.pertree));
  }
  std::vector<std::string> many;
  for (int i = 0; i <= hardperunit; ++i) many.push_back("012312121");
  units[1].hardtrees = many;
  m = merge(9, units);
  ASSERT_EQ(m.faults.size(), 1u);
  EXPECT_EQ(m.faults[0], units[1].plan.name + ": 101 hard trees, more than the 100 a unit may have");
  EXPECT_FALSE(m.complete);
}
