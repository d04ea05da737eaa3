// The grid tools' library: the manifest read back as the planner wrote it,
// the names of a unit's parts, and what the validator calls implausible.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "label/state.h"
#include "tools/census/count.h"
#include "tools/census/gridcensus.h"
#include "tools/census/jsontext.h"
#include "tools/census/manifest.h"
#include "tools/census/plan.h"
#include "tools/census/validate.h"
#include "tree/centredpath.h"

using namespace census;

namespace {

// Returns the path of a new file in /tmp holding the text; the caller unlinks it. A failed write
// is reported by EXPECT, which does not stop the test, so the path comes back in either case.
std::string writetemp(const std::string& text) {
  // mkstemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char name[] = "/tmp/gridtools-XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  return name;
}

// Builds the manifest as one string. The header states the totals over the units, so the lines are
// gathered first and the header is put in front at the end.
std::string manifesttext(const PlanOptions& o) {
  std::string lines;
  int64_t heads = 0, trees = 0, units = 0;
  for (const Unit& u : planunits(o)) {
    lines += manifestline(u, o.node);
    heads += u.heads;
    trees += u.trees;
    ++units;
  }
  return manifestheader(o, units, heads, trees) + lines;
}

TEST(Manifest, ReadsBackWhatThePlannerWrote) {
  PlanOptions o;
  o.node = 12;
  o.heads = 7;
  const std::vector<Unit> plan = planunits(o);
  const std::string path = writetemp(manifesttext(o));
  Manifest m;
  EXPECT_EQ(readmanifest(path, m), "");
  // Removed before the ASSERT below, which would leave the test early and the file behind.
  unlink(path.c_str());
  EXPECT_EQ(m.node, 12);
  // The loop indexes both lists by i, so unequal sizes must end the test here.
  ASSERT_EQ(m.units.size(), plan.size());
  for (size_t i = 0; i < plan.size(); ++i) {
    EXPECT_EQ(m.units[i].name, plan[i].name);
    EXPECT_EQ(chars(m.units[i].start, 12), chars(plan[i].start, 12));
    EXPECT_EQ(chars(m.units[i].last, 12), chars(plan[i].last, 12));
    EXPECT_EQ(m.units[i].heads, plan[i].heads);
    EXPECT_EQ(m.units[i].seed, plan[i].seed);
    EXPECT_EQ(m.units[i].trees, plan[i].trees);
  }
  // find points into m.units itself, so the addresses are compared, not just the names.
  EXPECT_EQ(m.find(plan.back().name), &m.units.back());
  EXPECT_EQ(m.find("nope"), nullptr);
}

// Every form of the unit size comes back from the header, and from the
// prose alone of an older manifest, which has no plan line.
TEST(Manifest, PlanReadBackFromTheHeader) {
  auto options = [](int64_t heads, int64_t trees, int64_t work, int64_t share, int64_t pilot, bool counted,
                    bool derived, uint32_t seed) {
    PlanOptions o;
    o.node = 14;
    o.heads = heads, o.trees = trees, o.work = work, o.share = share, o.pilot = pilot;
    o.counted = counted, o.derived = derived, o.seed = seed;
    return o;
  };
  const PlanOptions cases[] = {
      options(7, 0, 0, 0, 0, false, true, 1),          options(0, 500, 0, 0, 0, false, false, 4294967295u),
      options(0, 0, 90000, 40, 0, false, true, 3),     options(0, 0, 90000, 0, 16, false, false, 0),
      options(0, 0, 90000, 0, 0, true, true, 12),
  };
  for (const PlanOptions& o : cases) {
    SCOPED_TRACE(sizeline(o));
    for (const bool old : {false, true}) {
      std::string text = manifestheader(o, 1, 1, 1);
      if (old) text.erase(text.find("#" + std::string(planword)), planline(o).size() + 2);
      std::vector<std::string> header;
      for (size_t i = 0, j; (j = text.find('\n', i)) != std::string::npos; i = j + 1)
        header.push_back(text.substr(i + 1, j - i - 1));
      const PlanOptions p = headerplan(header, o.node);
      EXPECT_EQ(p.node, o.node);
      EXPECT_EQ(sizeline(p), sizeline(o));
      EXPECT_EQ(planline(p), planline(o));
    }
  }
}

// The lock another process meets while it is held, of either kind, and
// the one it gets once it is given up; a lock where no file can be made
// names the open.
TEST(FileLock, OneHolderAtATime) {
  char dir[] = "/tmp/gridtools-lock-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/.lock";
  // The fault another process meets, tried once.
  auto other = [&](FileLock::Kind kind) {
    const pid_t pid = fork();
    if (pid == 0) _exit(static_cast<int>(FileLock(path, kind, 0).fault()));
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? static_cast<FileLock::Fault>(WEXITSTATUS(status)) : FileLock::Fault::lock;
  };
  for (const FileLock::Kind kind : {FileLock::Kind::shared, FileLock::Kind::process}) {
    {
      const FileLock held(path, kind, 0);
      ASSERT_EQ(held.fault(), FileLock::Fault::none);
      EXPECT_EQ(other(kind), FileLock::Fault::busy);
    }
    EXPECT_EQ(other(kind), FileLock::Fault::none);
  }
  const FileLock missing(std::string(dir) + "/no/such/.lock", FileLock::Kind::shared, 0);
  EXPECT_EQ(missing.fault(), FileLock::Fault::open);
  EXPECT_EQ(missing.error(), ENOENT);
  unlink(path.c_str());
  rmdir(dir);
}

// census.json's layout, which readers diff and digests cite: members in
// their order, ", " and ": ", seconds to the millisecond, and strings
// escaped byte by byte (control characters as \u00XX, other bytes kept).
TEST(JsonText, CensusLayout) {
  const struct {
    Json value;
    const char* text;
  } cases[] = {
      {Json{{"b", 1}, {"a", nullptr}, {"c", true}}, R"({"b": 1, "a": null, "c": true})"},
      {Json{{"wall_seconds", 0.5}, {"cpu_seconds", 1234.56789}}, R"({"wall_seconds": 0.500, "cpu_seconds": 1234.568})"},
      {Json{{"seed", 4294967295u}, {"work", INT64_MIN}}, R"({"seed": 4294967295, "work": -9223372036854775808})"},
      {Json{{"list", Json::array()}, {"none", Json::object()}, {"trees", {"0121", "0111"}}},
       R"({"list": [], "none": {}, "trees": ["0121", "0111"]})"},
      {Json("a \"quoted\" \\ line\nwith\ttab \xff\xfe"), R"("a \"quoted\" \\ line\u000awith\u0009tab )" "\xff\xfe\""},
      {Json{{"resolved", {Json{{"tree", "0122"}, {"labelling", "0132"}}}}},
       R"({"resolved": [{"tree": "0122", "labelling": "0132"}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsontext(c.value), c.text);
}

TEST(Manifest, FaultsNamedNotCrashed) {
  const std::string header = "# census of free trees with 5 nodes: 1 units, 1 heads, 2 trees\n";
  const struct {
    const char* what;
    std::string text;
    const char* fault;
  } cases[] = {
      {"no header", "u 01212 1 1 2 01111\n", "before the header"},
      {"node count out of range", "# census of free trees with 40 nodes\n", "out of range"},
      {"short line", header + "u 01212 1 1\n", "fewer than six"},
      {"tree of the wrong length", header + "u 0121 1 1 2 01111\n", "not 5 depths"},
      {"heads not a number", header + "u 01212 x 1 2 01111\n", "heads"},
      {"negative heads", header + "u 01212 -1 1 2 01111\n", "heads"},
      {"seed beyond 32 bits", header + "u 01212 1 4294967296 2 01111\n", "seed"},
      {"a unit twice", header + "u 01212 1 1 2 01111\nu 01212 1 1 2 01111\n", "twice"},
      {"an end other than the last tree", header + "u 01212 1 1 2 01111 01211\n", "other than the unit's end"},
      {"an end not after the start", header + "u 01212 1 1 2 01212 01212\n", "not a tree of the enumeration after"},
      {"an end of the wrong length", header + "u 01212 1 1 2 01111 0111\n", "not a tree of the enumeration"},
      {"an end not canonical", header + "u 01212 1 1 2 01111 01122\n", "not a tree of the enumeration"},
      {"empty", "", "no header"},
  };
  char dir[] = "/tmp/gridtools-dir-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/manifest.txt";
  for (const auto& c : cases) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(c.text.c_str(), f);
    std::fclose(f);
    Manifest m;
    const std::string fault = readmanifest(path, m);
    EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
    // The index refuses the same manifest with the same words, and writes
    // nothing that a later call could take for a good one.
    ManifestIndex x;
    EXPECT_EQ(x.open(dir), fault) << c.what;
    EXPECT_NE(access((std::string(dir) + "/manifest.idx").c_str(), F_OK), 0) << c.what;
  }
  unlink(path.c_str());
  rmdir(dir);
  Manifest m;
  EXPECT_NE(readmanifest("/nonexistent/manifest.txt", m), "");
  // A unit that ends inside a head names its end as the seventh column,
  // as manifestline writes it, and only such a unit.
  const std::string ended = writetemp(header + "u 01212 1 1 2 01111 01111\nv 01111 1 1 1 01111\n");
  EXPECT_EQ(readmanifest(ended, m), "");
  unlink(ended.c_str());
  ASSERT_EQ(m.units.size(), 2u);
  EXPECT_EQ(m.units[0].hasend, 1);
  EXPECT_EQ(chars(m.units[0].end, 5), "01111");
  EXPECT_EQ(m.units[1].hasend, 0);
  EXPECT_EQ(manifestline(m.units[0], 5), "u 01212 1 1 2 01111 01111\n");
  EXPECT_EQ(manifestline(m.units[1], 5), "v 01111 1 1 1 01111\n");
}

// Every unit found through the index is the manifest's line, with its
// number, in a census fanned out; a manifest written again (another plan
// in the same directory) is indexed again, not looked up in the old index.
TEST(Manifest, IndexFindsEveryUnitAndFollowsANewManifest) {
  char dir[] = "/tmp/gridtools-dir-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/manifest.txt";
  PlanOptions o;
  o.node = 16;
  o.heads = 1;
  for (const int64_t heads : {int64_t{1}, int64_t{3}}) {
    o.heads = heads;
    ASSERT_EQ(writeatomically(path, manifesttext(o)), 0);
    Manifest m;
    ASSERT_EQ(readmanifest(path, m), "");
    EXPECT_EQ(m.fanned, heads == 1);  // 1229 units, 410
    ManifestIndex x;
    ASSERT_EQ(x.open(dir), "");
    EXPECT_EQ(x.units(), m.count);
    EXPECT_EQ(x.fanned(), m.fanned);
    for (const Unit& u : m.units) {
      Unit v;
      ASSERT_TRUE(x.find(u.name, v)) << u.name;
      EXPECT_EQ(manifestline(v, 16), manifestline(u, 16));
      EXPECT_EQ(v.index, u.index);
    }
    Unit v;
    EXPECT_FALSE(x.find("wu_n16", v));
    EXPECT_FALSE(x.find(m.units.back().name + "0", v));
    Lookup l;
    std::string wu;
    ASSERT_EQ(lookupfile({dir}, m.units.back().name + "_p2_0_r7_0", l, wu), "");
    ASSERT_NE(l.found, nullptr);
    EXPECT_EQ(wu, m.units.back().name + "_p2");
    EXPECT_EQ(unitfan(l.manifest, *l.found), heads == 1 ? "1/" : "");
  }
  unlink(path.c_str());
  unlink((std::string(dir) + "/manifest.idx").c_str());
  rmdir(dir);
}

// The census's caterpillars by the closed count equal those the plan's
// walk finds unit by unit.
TEST(Manifest, CaterpillarsCountedAsTheWalkCountsThem) {
  for (int n = 3; n <= 17; ++n) {
    PlanOptions o;
    o.node = n;
    o.heads = 1;
    o.caterpillars = true;
    int64_t walked = 0;
    for (const Unit& u : planunits(o)) walked += u.caterpillars;
    EXPECT_EQ(censuscaterpillars(n), walked) << n;
  }
}

// Units cut anywhere take their caterpillars from the counting; the walk
// of the enumeration is the oracle.  Cuts at every tree (single-tree units,
// the last tree of the census among them), at every head's end, at scattered
// trees inside heads, and the whole-head units of a plan.
TEST(CaterpillarCount, UnitsCutAnywhereCountAsTheWalk) {
  for (int n = 8; n <= 18; ++n) {
    std::vector<std::string> trees;
    std::vector<int64_t> upto;  // caterpillars among trees[0..i]
    std::vector<size_t> headends;
    {
      auto s = std::make_unique<State>();
      s->node = n;
      s->nodem1 = n - 1;
      centredpath(s->layout, n);
      do {
        trees.emplace_back(reinterpret_cast<const char*>(s->layout), static_cast<size_t>(n));
        upto.push_back((upto.empty() ? 0 : upto.back()) + (s->iscaterpillar() != 0));
      } while (s->advancetree());
    }
    auto head = [n](const std::string& t) { return t.substr(0, t.find('\1', 2) == std::string::npos ? n : t.find('\1', 2)); };
    for (size_t i = 1; i < trees.size(); ++i)
      if (i + 1 == trees.size() || head(trees[i + 1]) != head(trees[i])) headends.push_back(i);
    std::vector<size_t> every, scattered;
    for (size_t i = 1; i < trees.size() && trees.size() < 5000; ++i) every.push_back(i);
    uint32_t r = static_cast<uint32_t>(n);
    for (size_t i = 1; i < trees.size(); i += 1 + (r = r * 1103515245u + 12345u) % (trees.size() / 150 + 2))
      scattered.push_back(i);
    scattered.push_back(trees.size() - 1);
    scattered.erase(std::unique(scattered.begin(), scattered.end()), scattered.end());
    for (const std::vector<size_t>* cuts : {&every, &headends, &scattered}) {
      if (cuts->empty()) continue;
      CaterpillarCount count(n);
      size_t at = 0;
      for (size_t end : *cuts) {
        Unit u;
        std::memcpy(u.start, trees[at].data(), static_cast<size_t>(n));
        std::memcpy(u.last, trees[end].data(), static_cast<size_t>(n));
        u.trees = static_cast<int64_t>(end - at);
        int64_t cats = -1;
        ASSERT_TRUE(count.count(u, cats)) << n << " " << end;
        ASSERT_EQ(cats, upto[end] - upto[at]) << n << " " << end;
        at = end;
      }
    }
    PlanOptions o;
    o.node = n;
    o.heads = 3;
    o.caterpillars = true;
    CaterpillarCount count(n);
    for (const Unit& u : planunits(o)) {
      int64_t cats = -1;
      ASSERT_TRUE(count.count(u, cats)) << n << " " << u.index;
      ASSERT_EQ(cats, u.caterpillars) << n << " " << u.index;
    }
  }
}

// For every node count the units' counts add up to the closed count, and a
// unit that does not follow the one before is refused: its start is not the
// tree the last unit ended on, its trees are not those up to its last, or
// its last is no tree of the census.
TEST(CaterpillarCount, SumsToTheClosedCountAndRefusesUnitsOutOfOrder) {
  for (int n = 3; n <= 39; ++n) {
    Counter c(n);
    CaterpillarCount count(n);
    Unit u;
    centredpath(u.last, n);
    int64_t at = 1, sum = 0;
    for (int64_t end : {c.total() / 3, c.total() / 3 + 1, c.total() - 1, c.total()}) {
      if (end <= at) continue;
      std::memcpy(u.start, u.last, cap);
      c.at(end, u.last);
      u.trees = end - at;
      int64_t cats = -1;
      ASSERT_TRUE(count.count(u, cats)) << n << " " << end;
      sum += cats;
      at = end;
    }
    EXPECT_EQ(sum, censuscaterpillars(n)) << n;
  }
  const int n = 12;
  Counter c(n);
  Unit first, second;
  centredpath(first.start, n);
  c.at(40, first.last);
  first.trees = 39;
  std::memcpy(second.start, first.last, cap);
  c.at(100, second.last);
  second.trees = 60;
  Unit gap = second, short1 = second, bent = second;
  c.at(41, gap.start);
  gap.trees = 59;
  short1.trees = 59;
  bent.last[n - 1] = static_cast<int8_t>(bent.last[n - 2] + 2);
  for (const Unit* wrong : {&gap, &short1, &bent}) {
    CaterpillarCount count(n);
    int64_t cats = -1;
    ASSERT_TRUE(count.count(first, cats));
    EXPECT_FALSE(count.count(*wrong, cats));
  }
  CaterpillarCount count(n);
  int64_t cats = -1;
  EXPECT_FALSE(count.count(second, cats));
}

TEST(PartNames, RoundTrip) {
  // A suffix counts as a part only with a number from 1 up and no leading zero. Otherwise it stays
  // in the unit's name and the part is 0, as with _p0, _p01 and _px.
  const struct {
    const char* wu;
    const char* unit;
    int part;
  } cases[] = {
      {"wu_n20_00003", "wu_n20_00003", 0}, {"wu_n20_00003_p1", "wu_n20_00003", 1},
      {"wu_n20_00003_p12", "wu_n20_00003", 12}, {"wu_n20_00003_p0", "wu_n20_00003_p0", 0},
      {"wu_n20_00003_p01", "wu_n20_00003_p01", 0}, {"wu_n20_00003_px", "wu_n20_00003_px", 0},
      {"_p", "_p", 0},
  };
  for (const auto& c : cases) {
    std::string unit;
    // No case expects -1, so a part left unset fails the comparison.
    int part = -1;
    splitpart(c.wu, unit, part);
    EXPECT_EQ(unit, c.unit) << c.wu;
    EXPECT_EQ(part, c.part) << c.wu;
  }
  // Part 0 must get the bare unit name: a written _p0 would be read back as part of the name, as
  // the table above shows.
  for (int k : {0, 1, 7, 31}) {
    std::string unit;
    int part = -1;
    splitpart(partname("wu_x_00001", k), unit, part);
    EXPECT_EQ(unit, "wu_x_00001");
    EXPECT_EQ(part, k);
  }
}

// BOINC names an upload after its result: the unit, the replica, on newer
// servers a random tag, and the file's number.  The longest unit name that
// begins the file's name decides, so a prefix that is itself another
// census's unit name does not capture it.
TEST(Manifest, UnitOfAnUploadFromItsName) {
  char dir[] = "/tmp/gridtools-dir-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/manifest.txt";
  const std::string header = "# census of free trees with 5 nodes: 2 units, 2 heads, 2 trees\n";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs((header + "wu 01212 1 1 1 01111\nwu_7 01212 1 1 1 01111\n").c_str(), f);
  std::fclose(f);
  // wu_3 is no unit, so wu_3_0_0 falls back to wu. The unit's name must be followed by an
  // underscore, which rules out wu and wux_0_0, and only the last component of the path is looked
  // at.
  const struct {
    const char* file;
    const char* wu;  // "" when no unit is found
    int part;
  } cases[] = {
      {"upload/a3/wu_7_0_r842001335_0", "wu_7", 0},
      {"wu_7_p2_1_0", "wu_7_p2", 2},
      {"wu_3_0_0", "wu", 0},
      {"wu_p1_0_r5_0", "wu_p1", 1},
      {"wu_p0_0_0", "wu", 0},
      {"wu_7_retry1_0_r5_0", "wu_7", 0},
      {"wu_7_p3_retry2_1_0", "wu_7_p3", 3},
      {"wu", "", 0},
      {"wux_0_0", "", 0},
      {"upload/wu_7/other_0", "", 0},
  };
  for (const auto& c : cases) {
    Lookup l;
    std::string wu;
    // Finding no unit is not an error: the returned text stays empty and l.found is null.
    EXPECT_EQ(lookupfile({dir}, c.file, l, wu), "") << c.file;
    EXPECT_EQ(wu, c.wu) << c.file;
    EXPECT_EQ(l.found != nullptr, *c.wu != 0) << c.file;
    EXPECT_EQ(l.part, c.part) << c.file;
  }
  // A work unit's name as the daemon gives it, retries included.
  for (const auto& [given, wu] : {std::pair<std::string, std::string>{"wu_7", "wu_7"}, {"wu_7_p2", "wu_7_p2"},
                                  {"wu_7_retry1", "wu_7"}, {"wux", ""}, {"wu_7/x", ""}}) {
    // The retry suffix is dropped but a part's suffix is kept. Unlike a file's path, a name with a
    // slash matches nothing.
    Lookup l;
    std::string found;
    EXPECT_EQ(lookupwu({dir}, given, l, found), "") << given;
    EXPECT_EQ(found, wu) << given;
  }
  Lookup l;
  std::string wu;
  EXPECT_EQ(lookupfile({"/nonexistent"}, "wu_0_0", l, wu), "");
  EXPECT_EQ(l.found, nullptr);
  // The two messages tell a directory without a manifest from a manifest that lacks the unit, so
  // the file must still exist for the second.
  EXPECT_NE(notfound({"/nonexistent"}, "x").find("no census manifest"), std::string::npos);
  EXPECT_NE(notfound({dir}, "x").find("no unit of"), std::string::npos);
  // rmdir removes only an empty directory, so the manifest goes first.
  unlink(path.c_str());
  rmdir(dir);
}

TEST(Implausible, CountersAndHardTrees) {
  // A final result of 10 nodes: 20 trees, 5 + 4 + 1 settled by the counted
  // stages, one hard tree (canonical, rooted at its centre, no caterpillar).
  const std::string head = "20\n5\n0\n4\n1\n0111111111\n7\n100\n\n";
  // A hard tree listed twice counts once, but two different ones exceed the count of 1. With 9
  // trees the stages' 5 + 0 + 4 + 1 = 10 is too many. 0123412311 is a path of 8 vertices with two
  // leaves at the root, hence a caterpillar; 0123412222 has depth 4 on one side of the root and
  // only 2 on the other.
  const struct {
    const char* what;
    std::string text;
    bool ok;
  } cases[] = {
      {"consistent", head + "0123412312\n", true},
      {"listed twice after a resume", head + "0123412312\n0123412312\n", true},
      {"more hard trees than counted", head + "0123412312\n0123123123\n", false},
      {"stages beyond the trees", "9\n5\n0\n4\n1\n0111111111\n7\n100\n\n0123412312\n", false},
      {"a caterpillar listed hard", head + "0123412311\n", false},
      {"not rooted at its centre", head + "0123412222\n", false},
  };
  for (const auto& c : cases) {
    ResultFile f;
    // The text must parse in every case, so that a rejection below comes from implausible and not
    // from the reader.
    ASSERT_EQ(readresulttext(c.text, f), "") << c.what;
    EXPECT_EQ(implausible(f, UnitRef{}).empty(), c.ok) << c.what;
  }
}

}  // namespace
