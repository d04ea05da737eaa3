// The application run as a whole program in fresh directories: the files it
// leaves there are compared byte for byte.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "record/record.h"
#include "label/state.h"
#include "support/wholeprogram.h"

namespace fs = std::filesystem;
using wp::TempDir;

namespace {
std::string app() { return wp::bindir() + "/treecensus-testrt"; }
std::string tracer() { return wp::bindir() + "/treetrace"; }

// A final result is exactly one block: eight fields, an empty line, then
// one line per hard tree.
void expectoneblock(const std::string& result, int hardlines) {
  auto l = wp::lines(result);
  ASSERT_EQ(l.size(), 9u + hardlines) << result;
  EXPECT_EQ(l[8], "");
  for (size_t i = 9; i < l.size(); ++i) EXPECT_EQ(l[i].size(), l[5].size());
}

std::string sequence(const int8_t* seq, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + seq[i]);
  return s;
}
}  // namespace

TEST(Golden, ResultsAndTracesMatch) {
  for (const auto& unit : fs::directory_iterator(wp::goldendir())) {
    SCOPED_TRACE(unit.path().filename().string());
    const std::string expected = wp::readfile(unit.path() / "result.txt");
    std::vector<std::string> programs = {app()};
#ifdef HAVE_BOINC_BINARY
    programs.push_back(wp::bindir() + "/treecensus");
#endif
    for (const std::string& program : programs) {
      TempDir dir;
      fs::copy_file(unit.path() / "data.txt", dir / "data.txt");
      if (fs::exists(unit.path() / "tree_in.txt")) fs::copy_file(unit.path() / "tree_in.txt", dir / "tree.txt");
      auto o = wp::run(program, dir.path);
      EXPECT_EQ(o.status, 0) << program;
      EXPECT_EQ(dir.read("result.txt"), expected) << program;
      EXPECT_FALSE(dir.has("ckpt.txt"));
    }
    TempDir dir;
    fs::copy_file(unit.path() / "data.txt", dir / "data.txt");
    if (fs::exists(unit.path() / "tree_in.txt")) fs::copy_file(unit.path() / "tree_in.txt", dir / "tree.txt");
    auto o = wp::run(tracer(), dir.path, {}, {"-o", (dir / "trace.out").string()});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(dir.read("result.txt"), expected);
    auto got = wp::lines(dir.read("trace.out"));
    auto want = wp::lines(wp::readfile(unit.path() / "trace.txt"));
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "first difference at tree " << i + 1;
    // Traced again with its result there: the application computes nothing,
    // and the tracer says so instead of giving an empty trace.
    auto again = wp::run(tracer(), dir.path, {}, {"-o", (dir / "again.out").string()});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already holds this unit's result"), std::string::npos) << again.err;
    EXPECT_EQ(dir.read("result.txt"), expected);
  }
}

// The trees handed to the cascade, in order, and what the walk reports.
TEST(Walk, SevenNodesHeadByHead) {
  struct Case {
    const char* data;
    const char* result;
    std::vector<std::string> trees;
  };
  const std::vector<std::string> all = {"0123122", "0123121", "0122212", "0122122", "0122121",
                                        "0122111", "0121212", "0121211", "0121111", "0111111"};
  const Case cases[] = {
      // Runs out of trees with heads left: the remaining count is reported.
      {"7\n100\n1\n0123123\n", nullptr, all},
      // A head count of 0 is never met after the subtraction.
      {"7\n0\n1\n0123123\n", nullptr, all},
      // Two heads: the start tree's head, then one whole head.
      {"7\n2\n1\n0123123\n", nullptr, {"0123122", "0123121", "0122212"}},
      // The star is the last tree: nothing is handed over.
      {"7\n5\n9\n0111111\n", "0\n0\n5\n0\n0\n0111111\n9\n0\n\n", {}},
      // A start tree that is the last of its head: the first call takes the next head.
      {"7\n1\n1\n0123121\n", nullptr, {"0122212"}},
  };
  const int64_t left[] = {95, -5, 0, 5, 0};
  int at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    TempDir dir;
    dir.write("data.txt", c.data);
    auto o = wp::run(tracer(), dir.path, {}, {"-o", (dir / "trace.out").string()});
    ASSERT_EQ(o.status, 0);
    std::vector<std::string> trees;
    for (auto& l : wp::lines(dir.read("trace.out"))) trees.push_back(l.substr(0, 7));
    EXPECT_EQ(trees, c.trees);
    const std::string result = dir.read("result.txt");
    if (c.result) {
      EXPECT_EQ(result, c.result);
    }
    auto l = wp::lines(result);
    ASSERT_GE(l.size(), 6u);
    EXPECT_EQ(l[0], std::to_string(c.trees.size()));
    EXPECT_EQ(l[2], std::to_string(left[at++]));
    EXPECT_EQ(l[5], c.trees.empty() ? "0111111" : c.trees.back());
  }
}

TEST(Failure, UnresolvedNames) {
  for (const char* name : {"data.txt", "result.txt"}) {
    TempDir dir;
    dir.write("data.txt", "7\n100\n1\n0123123\n");
    auto o = wp::run(app(), dir.path, {{"TCR_UNRESOLVED", name}});
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.out, std::string("can't resolve filename ") + name);
    EXPECT_FALSE(dir.has("result.txt"));
    EXPECT_FALSE(dir.has("ckpt.txt"));
  }
}

// Damaged or impossible work units stop the unit before anything is
// written, with a message naming the file and the fault; files that are
// there stay as they were.
TEST(Failure, MalformedWorkUnits) {
  const std::string overlong(100, '1');
  const char* cases[] = {
      "",
      "7\n",
      "7\n10\n",
      "7\n10\n1\n",
      "0\n5\n",
      "2\n1\n1\n01\n",
      "40\n1\n1\n0123456789\n",
      "-40\n1\n",
      "-2147483648\n1\n",
      "7\n1\n1\n012312\n",              // sequence shorter than the node count
      "7\n1\n1\n01231231\n",            // and longer
      "7\n1\n1\n01231~3\n",             // a character out of range
      "7\n1\n1\n0121231\n",             // subtrees out of canonical order
      "7\n1\n1\n0123412\n",             // root is not a centre
      "7\n1\n1\n0123321\n",             // the longer path hangs off one side
      "7\n1\n1\n0122222\n",             // root with a single child
      "7\n1\n-1\n0123123\n",            // negative seed
      "7\n1\n99999999999\n0123123\n",   // seed beyond 32 bits
      "7\nx\n1\n0123123\n",
      "7\n-9223372036854775808\n1\n0123123\n",  // counting on would overflow
      "-7\n1\n9223372036854775807\n0\n0\n0\n1\n0123123\n///////\n0123456\n0\n",
      "-7\n1\n0\n0\n0\n0\n1\n0123123\n///////\n0123458\n0\n",  // label out of range
      "-7\n1\n0\n0\n0\n-1\n1\n0123123\n///////\n0123456\n0\n",  // negative counter
      "-7\n1\n0\n0\n0\n2147483647\n1\n0123123\n///////\n0123456\n0\n",  // one more hard tree overflows
  };
  std::vector<std::string> all(std::begin(cases), std::end(cases));
  all.push_back("7\n1\n1\n" + overlong + "\n");
  all.push_back(std::string("7\n1\0" "00\n1\n0123123\n", 15));  // a NUL would cut the field short
  for (const std::string& data : all) {
    SCOPED_TRACE(data);
    TempDir dir;
    dir.write("data.txt", data);
    dir.write("tree.txt", "0123123\n");
    auto o = wp::run(app(), dir.path);
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.out.rfind("malformed data.txt: ", 0), 0u) << o.out;
    EXPECT_EQ(o.out.find('\n'), std::string::npos);
    EXPECT_EQ(o.err, o.out + "\n");
    EXPECT_FALSE(dir.has("result.txt"));
    EXPECT_EQ(dir.read("tree.txt"), "0123123\n");
    EXPECT_EQ(dir.read("data.txt"), data);
  }
  TempDir dir;
  auto o = wp::run(app(), dir.path);
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.out, "can't open data.txt");
}

// The message names the line of the fault, counted from 1 as an editor
// shows it, also when white space moves the fields about.
TEST(Failure, MalformedNamesTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"7\n10\nx\n0123123\n", "line 3: not an unsigned number"},
      {"7\n10\n1\n", "line 4: missing field"},
      {"\n7 10\r\n\n 1\n0123412\n", "line 5: tree is not rooted at its representative centre"},
      {"-7\n1\n0\n0\n0\n0\n1\n0123123\n///////\n0123458\n0\n", "line 10: label out of range in the saved labelling"},
  };
  for (auto [data, fault] : cases) {
    TempDir dir;
    dir.write("data.txt", data);
    auto o = wp::run(app(), dir.path);
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.out, std::string("malformed data.txt: ") + fault) << data;
  }
}

// A damaged checkpoint is ignored: the unit starts afresh.
TEST(Checkpoint, DamagedCheckpointStartsAfresh) {
  const std::string data = "9\n1000\n4\n012341234\n";
  TempDir fresh;
  fresh.write("data.txt", data);
  ASSERT_EQ(wp::run(app(), fresh.path).status, 0);
  const std::string expected = fresh.read("result.txt");
  const char* damaged[] = {"9\n998\n12\n", "", "9\n998\n12\n5\n3\n0\n77\n012221211\n/////////\n0123", "garbage"};
  for (const char* ck : damaged) {
    TempDir dir;
    dir.write("data.txt", data);
    dir.write("ckpt.txt", ck);
    ASSERT_EQ(wp::run(app(), dir.path).status, 0);
    EXPECT_EQ(dir.read("result.txt"), expected);
    EXPECT_FALSE(dir.has("ckpt.txt"));
  }
}

// Killed right after the K-th progress report, for every K: a checkpoint has
// just been written (every offer is taken), or, for the last K, the result
// has been written and the checkpoint not yet removed.  Resumed, every run
// ends with the uninterrupted run's result, byte for byte.
TEST(Checkpoint, KilledAfterEveryOfferAndResumed) {
  const std::string data = "11\n1000\n7\n01234512345\n";
  TempDir plain;
  plain.write("data.txt", data);
  ASSERT_EQ(wp::run(app(), plain.path, {{"TCR_CKPT", "always"}, {"TCR_LOG", (plain / "log").string()}}).status, 0);
  const std::string expected = plain.read("result.txt");
  int reports = 0;
  for (auto& l : wp::lines(plain.read("log"))) reports += l.rfind("fraction", 0) == 0;
  ASSERT_GT(reports, 10);
  for (int k = 1; k <= reports; ++k) {
    SCOPED_TRACE("killed after report " + std::to_string(k));
    TempDir dir;
    dir.write("data.txt", data);
    auto o = wp::run(app(), dir.path, {{"TCR_CKPT", "always"}, {"TCR_KILL", std::to_string(k)}});
    EXPECT_EQ(o.status, -SIGKILL);
    ASSERT_TRUE(dir.has("ckpt.txt"));
    ASSERT_EQ(wp::run(app(), dir.path, {{"TCR_CKPT", "always"}}).status, 0);
    const std::string result = dir.read("result.txt");
    EXPECT_EQ(result, expected);
    expectoneblock(result, 0);
    EXPECT_FALSE(dir.has("ckpt.txt"));
    EXPECT_FALSE(dir.has("ckpt.txt.new"));
    EXPECT_FALSE(dir.has("result.txt.new"));
  }
}

// A unit that passes the work limit at a batch end returns the continuation
// form, which, fed back as the work unit, goes on with the next tree.
TEST(Checkpoint, WorkLimitAndContinuation) {
  // The head after this tree has 27454 trees, more than one batch.
  const std::string start = "012345212341111111111";
  const std::string slash(21, '/'), zeros(21, '0');
  TempDir dir;
  dir.write("data.txt", "21\n1\n5\n" + start + "\n");
  const std::string record = "21\n1\n0\n0\n0\n0\n5\n" + start + "\n" + slash + "\n" + zeros + "\n499999999000\n";
  dir.write("ckpt.txt", record + std::to_string(cksum(record.data(), record.size())) + " " +
                            std::to_string(record.size()) + "\n");
  ASSERT_EQ(wp::run(app(), dir.path, {{"TCR_LOG", (dir / "log").string()}}).status, 0);
  // The batch that passes the limit is offered as a checkpoint like every
  // batch, and only then is the limit tested and the unit stopped.
  std::vector<std::string> calls;
  for (auto& c : wp::lines(dir.read("log"))) calls.push_back(c.substr(0, c.find(' ')));
  EXPECT_EQ(calls, (std::vector<std::string>{"init", "offer", "fraction", "fraction", "finish"}));
  const std::string cont = dir.read("result.txt");
  auto l = wp::lines(cont);
  ASSERT_EQ(l.size(), 11u) << cont;
  EXPECT_EQ(l[0], "-21");
  EXPECT_EQ(l[1], "1");
  EXPECT_EQ(l[2], "20001");
  EXPECT_GT(std::stoll(l[10]), 500000000000LL);
  EXPECT_FALSE(dir.has("ckpt.txt"));

  S = State{};
  S.node = 21;
  for (int i = 0; i < 21; ++i) S.layout[i] = static_cast<int8_t>(l[7][i] - '0');
  S.findhl();
  ASSERT_TRUE(S.advancetail());
  const std::string next = sequence(S.layout, 21);

  TempDir again;
  again.write("data.txt", cont);
  ASSERT_EQ(wp::run(tracer(), again.path, {}, {"-o", (again / "trace.out").string()}).status, 0);
  auto trace = wp::lines(again.read("trace.out"));
  ASSERT_EQ(trace.size(), 27454u - 20001u);
  EXPECT_EQ(trace[0].substr(0, 21), next);
  auto r = wp::lines(again.read("result.txt"));
  ASSERT_GE(r.size(), 9u);
  EXPECT_EQ(r[0], "27454");
  EXPECT_EQ(r[2], "0");
  EXPECT_EQ(r[5], "012345123411111111111");
  // The work counter starts afresh in the continued unit.
  EXPECT_LT(std::stoll(r[7]), 500000000000LL);
}

#ifdef HAVE_BOINC_BINARY
// The real runtime in standalone mode checkpoints as often as init_data.xml
// asks, and a run killed with SIGKILL resumes from its checkpoint.
TEST(Checkpoint, RealRuntimeStandaloneKillAndResume) {
  // A whole census of 20 nodes: seconds of work, so that the first
  // checkpoint, due after a second, comes well before the end.
  const std::string data = "20\n1000000\n1\n01234567891234567891\n";
  TempDir plain;
  plain.write("data.txt", data);
  ASSERT_EQ(wp::run(app(), plain.path).status, 0);
  const std::string expected = plain.read("result.txt");

  TempDir dir;
  dir.write("data.txt", data);
  dir.write("init_data.xml", "<app_init_data>\n<checkpoint_period>1</checkpoint_period>\n</app_init_data>\n");
  const std::string program = wp::bindir() + "/treecensus";
  std::thread killer;
  pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.path.c_str()) != 0) _exit(127);
    execl(program.c_str(), program.c_str(), nullptr);
    _exit(127);
  }
  // Polled up to a deadline far beyond the second it takes: a loaded
  // machine may take long to start the unit.  A unit that ends first ends
  // the wait too.
  bool checkpointed = false, ended = false;
  int st = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!checkpointed && !ended && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    checkpointed = dir.has("ckpt.txt");
    ended = waitpid(child, &st, WNOHANG) == child;
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &st, 0);
  }
  ASSERT_TRUE(checkpointed) << "no checkpoint within 120 s";
  ASSERT_TRUE(WIFSIGNALED(st)) << "the unit finished before it could be killed";
  EXPECT_FALSE(dir.has("result.txt"));
  ASSERT_EQ(wp::run(program, dir.path).status, 0);
  EXPECT_EQ(dir.read("result.txt"), expected);
  EXPECT_FALSE(dir.has("ckpt.txt"));
}
#endif

// The enumeration tool that operators use to look at the order.
TEST(TreeEnum, OrderHeadsAndCounts) {
  TempDir dir;
  const std::string enumerate = wp::bindir() + "/treeenum";
  auto o = wp::run(enumerate, dir.path, {}, {"7"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out,
            "0 1 2 3 1 2 3\n0 1 2 3 1 2 2\n0 1 2 3 1 2 1\n0 1 2 2 2 1 2\n0 1 2 2 1 2 2\n0 1 2 2 1 2 1\n"
            "0 1 2 2 1 1 1\n0 1 2 1 2 1 2\n0 1 2 1 2 1 1\n0 1 2 1 1 1 1\n0 1 1 1 1 1 1\n");
  o = wp::run(enumerate, dir.path, {}, {"--heads", "--count", "7"});
  EXPECT_EQ(o.out, "head 0123 3\nhead 01222 1\nhead 0122 3\nhead 012 3\nhead 01 1\n11\n");
  o = wp::run(enumerate, dir.path, {}, {"--chars", "20"});
  EXPECT_EQ(o.out.substr(0, 21), "0123456789:123456789\n");
  const std::pair<const char*, const char*> counts[] = {{"3", "1"}, {"14", "3159"}, {"20", "823065"},
                                                        {"22", "5623756"}};
  for (auto [n, c] : counts) EXPECT_EQ(wp::run(enumerate, dir.path, {}, {"--count", n}).out, std::string(c) + "\n");
  for (const char* bad : {"2", "40", "x"}) EXPECT_EQ(wp::run(enumerate, dir.path, {}, {bad}).status, 2);
}
