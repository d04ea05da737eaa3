// Units that end inside a head, run as whole programs and held against the
// enumeration walked on its own (treeenum): the trees a unit hands over are
// those after its start up to and including its end, and units cut anywhere
// cover together exactly what the uncut unit covers.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>

#include "app/staterecord.h"
#include "label/state.h"
#include "record/record.h"
#include "support/wholeprogram.h"

using wp::TempDir;

namespace {
std::string app() { return wp::bindir() + "/treecensus-testrt"; }
std::string tracer() { return wp::bindir() + "/treetrace"; }

// The trees of n nodes in the census order, and the head of each by number.
struct Walk {
  std::vector<std::string> trees;
  std::vector<int> head;
};
Walk enumerate(int n) {
  TempDir dir;
  auto o = wp::run(wp::bindir() + "/treeenum", dir.path, {}, {"--heads", "--chars", std::to_string(n)});
  EXPECT_EQ(o.status, 0);
  Walk w;
  int heads = -1;
  for (const std::string& l : wp::lines(o.out)) {
    if (l.rfind("head ", 0) == 0) {
      ++heads;
    } else {
      w.trees.push_back(l);
      w.head.push_back(heads);
    }
  }
  return w;
}

std::string unit(int n, long long heads, const std::string& start, const std::string& end) {
  return std::to_string(n) + "\n" + std::to_string(heads) + "\n7\n" + start + "\n" + (end.empty() ? "" : end + "\n");
}

// The trees a unit hands over, in order, and its result's lines.
struct Traced {
  std::vector<std::string> trees;
  std::vector<std::string> result;
  std::string resulttext;
};
Traced trace(const std::string& data) {
  TempDir dir;
  dir.write("data.txt", data);
  auto o = wp::run(tracer(), dir.path, {}, {"-o", (dir / "trace.out").string()});
  EXPECT_EQ(o.status, 0) << data << o.out;
  Traced r;
  for (const std::string& l : wp::lines(dir.read("trace.out"))) r.trees.push_back(l.substr(0, l.find(' ')));
  r.resulttext = dir.read("result.txt");
  r.result = wp::lines(r.resulttext);
  return r;
}

// The result checked as the census tools and a restarted unit check it.
const char* checked(const std::string& data, const std::string& result) {
  Record u;
  Form form;
  FILE* f = fmemopen(const_cast<char*>(data.data()), data.size(), "r");
  const char* fault = readworkunit(f, u, form);
  std::fclose(f);
  if (fault) return fault;
  Result res;
  f = fmemopen(const_cast<char*>(result.data()), result.size(), "r");
  fault = readresult(f, res);
  std::fclose(f);
  return fault ? fault : checkresultof(res, u);
}
}  // namespace

// Cut points at every kind of place: the first and the last tree of a head,
// inside heads, heads of one tree, one tree per unit, and the enumeration's
// last tree.  Each unit names the heads its trees touch; it hands over the
// enumeration's trees after its start up to its end and ends with no head
// left, and the units together hand over what the uncut unit does.
TEST(UnitEnd, HandsOverTheTreesUpToItsEnd) {
  for (int n : {11, 14}) {
    SCOPED_TRACE(n);
    const Walk w = enumerate(n);
    const int last = static_cast<int>(w.trees.size()) - 1;
    std::vector<int> cuts = {0};
    uint32_t x = 12345;
    while (cuts.back() < last) {
      x = x * 214013u + 2531011u;
      const int step = 1 + static_cast<int>((x >> 16) % (static_cast<uint32_t>(last) / 15));
      cuts.push_back(std::min(last, cuts.back() + (cuts.size() % 7 == 3 ? 1 : step)));
    }
    std::map<std::string, int> kinds;
    const Traced whole = trace(unit(n, w.head[last] + 1, w.trees[0], ""));
    std::vector<std::string> covered;
    long long counted = 0;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
      const int a = cuts[i], b = cuts[i + 1];
      const bool first = w.head[b - 1] != w.head[b], lastofhead = b == last || w.head[b + 1] != w.head[b];
      ++kinds[first && lastofhead ? "single" : first ? "first" : lastofhead ? "last" : "inside"];
      const std::string data = unit(n, w.head[b] - w.head[a + 1] + 1, w.trees[a], w.trees[b]);
      SCOPED_TRACE(data);
      const Traced r = trace(data);
      ASSERT_EQ(r.trees, std::vector<std::string>(w.trees.begin() + a + 1, w.trees.begin() + b + 1));
      ASSERT_GE(r.result.size(), 8u);
      EXPECT_EQ(r.result[0], std::to_string(b - a));
      EXPECT_EQ(r.result[2], "0");
      EXPECT_EQ(r.result[5], w.trees[b]);
      EXPECT_EQ(checked(data, r.resulttext), nullptr);
      covered.insert(covered.end(), r.trees.begin(), r.trees.end());
      counted += std::stoll(r.result[0]);
    }
    EXPECT_EQ(covered, whole.trees);
    EXPECT_EQ(counted, std::stoll(whole.result[0]));
    for (const char* k : {"single", "first", "last", "inside"}) EXPECT_GT(kinds[k], 0) << k;
  }
}

// Whichever comes first ends the unit: its heads, counted as ever, or its
// end, with the heads it did not reach left over.
TEST(UnitEnd, HeadsOrEndWhicheverComesFirst) {
  const Walk w = enumerate(12);
  int a = 40;
  while (w.head[a + 1] != w.head[a]) ++a;
  int b = a + 30;
  while (w.head[b + 1] != w.head[b]) ++b;
  const int touched = w.head[b] - w.head[a] + 1;
  ASSERT_GT(touched, 2);
  // Cut short by its heads, the unit ends on the last tree of its last head.
  int stop = a;
  while (w.head[stop + 1] < w.head[a] + touched - 1) ++stop;
  struct Case {
    int heads, lasttree, left;
  } cases[] = {{touched + 3, b, 3}, {touched - 1, stop, 0}};
  for (const Case& c : cases) {
    const std::string data = unit(12, c.heads, w.trees[a], w.trees[b]);
    SCOPED_TRACE(data);
    const Traced r = trace(data);
    ASSERT_GE(r.result.size(), 8u);
    EXPECT_EQ(r.result[0], std::to_string(c.lasttree - a));
    EXPECT_EQ(r.result[2], std::to_string(c.left));
    EXPECT_EQ(r.result[5], w.trees[c.lasttree]);
    EXPECT_EQ(checked(data, r.resulttext), nullptr);
  }
}

// 22 nodes, from the 7869th tree of head 0123452 (its 20000 trees to the end
// of the head fill the first batch) to the 30000th tree of head 012345: the
// second batch ends inside that head, where the checkpoint carries the end
// as line 12 under its checksum.  Killed after every report, the resumed
// unit ends with the uninterrupted result.  Stopped on the work limit at
// the first batch, the continuation carries the end, and the continued
// unit ends there too.
TEST(UnitEnd, CheckpointsAndContinuationsKeepTheEnd) {
  const std::string end = "0123451234431233233231";
  const std::string data = "22\n2\n5\n0123452123444233322121\n" + end + "\n";
  TempDir plain;
  plain.write("data.txt", data);
  ASSERT_EQ(wp::run(app(), plain.path, {{"TCR_CKPT", "always"}, {"TCR_LOG", (plain / "log").string()}}).status, 0);
  const std::string expected = plain.read("result.txt");
  auto l = wp::lines(expected);
  ASSERT_GE(l.size(), 8u);
  EXPECT_EQ(l[0], "50000");
  EXPECT_EQ(l[2], "0");
  EXPECT_EQ(l[5], end);
  std::vector<double> fractions;
  for (auto& line : wp::lines(plain.read("log")))
    if (line.rfind("fraction ", 0) == 0) fractions.push_back(std::stod(line.substr(9)));
  ASSERT_GE(fractions.size(), 3u);
  for (size_t i = 1; i < fractions.size(); ++i) EXPECT_GE(fractions[i], fractions[i - 1]);
  EXPECT_GT(fractions[fractions.size() - 2], fractions[0]);
  EXPECT_EQ(fractions.back(), 1.0);

  bool sawend = false;
  for (size_t k = 1; k <= fractions.size(); ++k) {
    SCOPED_TRACE("killed after report " + std::to_string(k));
    TempDir dir;
    dir.write("data.txt", data);
    ASSERT_EQ(wp::run(app(), dir.path, {{"TCR_CKPT", "always"}, {"TCR_KILL", std::to_string(k)}}).status, -SIGKILL);
    if (dir.has("ckpt.txt")) {
      const std::string ck = dir.read("ckpt.txt");
      auto c = wp::lines(ck);
      ASSERT_EQ(c.size(), 13u) << ck;
      EXPECT_EQ(c[11], "end " + end);
      const size_t body = ck.size() - c[12].size() - 1;
      EXPECT_EQ(c[12], std::to_string(cksum(ck.data(), body)) + " " + std::to_string(body));
      sawend = true;
    }
    // Also after the result is written: it is taken as this unit's.
    const auto again = wp::run(app(), dir.path);
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(dir.read("result.txt"), expected);
    EXPECT_FALSE(dir.has("ckpt.txt.bad"));
  }
  EXPECT_TRUE(sawend);

  // The state at the start, close to the work limit.
  Record start;
  FILE* f = fmemopen(const_cast<char*>(data.data()), data.size(), "r");
  Form form;
  ASSERT_EQ(readworkunit(f, start, form), nullptr);
  std::fclose(f);
  for (int i = 0; i < 22; ++i) start.olayout[i] = -1;
  start.workpoint = 499999000000;
  static State s;
  loadrecord(s, start);
  char* buf = nullptr;
  size_t len = 0;
  f = open_memstream(&buf, &len);
  writecheckpoint(f, s);
  std::fclose(f);
  TempDir cut;
  cut.write("data.txt", data);
  cut.write("ckpt.txt", std::string(buf, len));
  std::free(buf);
  ASSERT_EQ(wp::run(app(), cut.path).status, 0);
  const std::string cont = cut.read("result.txt");
  auto c = wp::lines(cont);
  ASSERT_EQ(c.size(), 12u) << cont;
  EXPECT_EQ(c[0], "-22");
  EXPECT_EQ(c[2], "20000");
  EXPECT_EQ(c[11], "end " + end);
  Result res;
  f = fmemopen(const_cast<char*>(cont.data()), cont.size(), "r");
  ASSERT_EQ(readresult(f, res), nullptr);
  std::fclose(f);
  EXPECT_EQ(checkresultof(res, start), nullptr);

  TempDir next;
  next.write("data.txt", cont);
  const Traced r = trace(cont);
  ASSERT_EQ(r.trees.size(), 30000u);
  EXPECT_EQ(r.trees.back(), end);
  ASSERT_GE(r.result.size(), 8u);
  EXPECT_EQ(r.result[0], "50000");
  EXPECT_EQ(r.result[2], "0");
  EXPECT_EQ(r.result[5], end);
}

// An end line that is no end of this unit stops it with the fault and
// status -1 before anything is computed, in either form of the unit.
TEST(UnitEnd, MalformedEndLine) {
  const std::string plain = "7\n5\n1\n0123122\n";
  const std::string cont = "-7\n5\n3\n0\n0\n0\n1\n0122122\n///////\n0000000\n0\n";
  struct Case {
    std::string data;
    std::string fault;
  } cases[] = {
      {plain + "0122122\n", ""},
      {plain + "0123122\n", "line 5: end tree not after the starting tree"},
      {plain + "0123123\n", "line 5: end tree not after the starting tree"},
      {plain + "012212\n", "line 5: sequence length differs from the node count"},
      {plain + "01221222\n", "line 5: sequence length differs from the node count"},
      {plain + "012212~\n", "line 5: character out of range in a sequence"},
      {plain + "0132123\n", "line 5: not a level sequence"},
      {plain + "1121111\n", "line 5: tree does not start at depth 0"},
      {plain + "0121223\n", "line 5: tree is not in canonical order"},
      {plain + "0123412\n", "line 5: tree is not rooted at its representative centre"},
      {plain + std::string(100, '1') + "\n", "line 5: overlong field"},
      {plain + "0122122\n0111111\n", "line 6: more than a work unit after the end tree"},
      {cont + "end 0111111\n0121211\n", ""},
      {cont + "end 0123122\n", "line 12: end tree not after the starting tree"},
      {cont + "end 01111\n", "line 12: sequence length differs from the node count"},
      {cont + "end\n", "line 13: missing field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    TempDir dir;
    dir.write("data.txt", c.data);
    auto o = wp::run(app(), dir.path);
    if (c.fault.empty()) {
      EXPECT_EQ(o.status, 0);
      EXPECT_TRUE(dir.has("result.txt"));
      continue;
    }
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.out, "malformed data.txt: " + c.fault);
    EXPECT_FALSE(dir.has("result.txt"));
  }
}
