// Restarts and file faults, run as whole programs: a resumed unit gives the
// uninterrupted result byte for byte, a checkpoint of another unit or a
// damaged one is set aside, and no failure to keep a file is reported as
// success.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>

#include "app/staterecord.h"
#include "label/state.h"
#include "record/record.h"
#include "support/wholeprogram.h"

namespace fs = std::filesystem;
using wp::TempDir;

namespace {
std::string app() { return wp::bindir() + "/treecensus-testrt"; }
std::string tracer() { return wp::bindir() + "/treetrace"; }

using Env = std::vector<std::pair<std::string, std::string>>;

// A checkpoint as the application writes it, checksum line included.
std::string makeckpt(const Record& r) {
  static State s;
  s = State{};
  loadrecord(s, r);
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  writecheckpoint(f, s);
  std::fclose(f);
  std::string text(buf, len);
  std::free(buf);
  return text;
}

Record readck(const std::string& text) {
  Record r;
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  const char* fault = readcheckpoint(f, r);
  std::fclose(f);
  EXPECT_EQ(fault, nullptr) << text;
  return r;
}

// The state at the start of a plain unit, as a checkpoint would hold it.
Record planstart(int node, int64_t heads, uint32_t seed, const std::string& start) {
  Record r;
  r.node = node;
  r.headcount = heads;
  r.rnum = seed;
  for (int i = 0; i < node; ++i) {
    r.layout[i] = static_cast<int8_t>(start[i] - '0');
    r.olayout[i] = -1;
  }
  return r;
}

// Runs a unit in a fresh directory and returns its result.
std::string uninterrupted(const std::string& data, const Env& env = {}) {
  TempDir dir;
  dir.write("data.txt", data);
  auto o = wp::run(app(), dir.path, env);
  EXPECT_EQ(o.status, 0) << data << o.out;
  return dir.read("result.txt");
}

bool hasoffer(const std::string& log) { return log.find("offer") != std::string::npos; }

// 22 nodes from the 7869th tree of head 0123452 (27869 trees): the first
// batch of 20000 ends on the head's last tree; then head 012345.
const std::string batchend = "22\n2\n5\n0123452123444233322121\n";
const std::string lastofhead = "0123452123411111111111";
}  // namespace

// Killed right after every progress report of units with many head
// boundaries, with hard trees planted among them: resumed, each ends with
// the uninterrupted result, byte for byte, every hard tree listed once
// although tree.txt holds those found again after the resume twice.
TEST(Resume, KilledAfterEveryReportIsExact) {
  struct Case {
    std::string data;
    Env env;
  } cases[] = {
      {"11\n1000\n7\n01234512345\n", {}},
      {"12\n100000\n3\n012345512345\n", {{"TCR_HARD", "3,50,51,900"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    Env env = c.env;
    env.push_back({"TCR_CKPT", "3"});
    TempDir plain;
    plain.write("data.txt", c.data);
    Env logged = env;
    logged.push_back({"TCR_LOG", (plain / "log").string()});
    ASSERT_EQ(wp::run(app(), plain.path, logged).status, 0);
    const std::string expected = plain.read("result.txt");
    int reports = 0;
    for (auto& l : wp::lines(plain.read("log"))) reports += l.rfind("fraction", 0) == 0;
    ASSERT_GT(reports, 10);
    int repeated = 0;
    for (int k = 1; k <= reports; ++k) {
      SCOPED_TRACE("killed after report " + std::to_string(k));
      TempDir dir;
      dir.write("data.txt", c.data);
      Env killed = env;
      killed.push_back({"TCR_KILL", std::to_string(k)});
      ASSERT_EQ(wp::run(app(), dir.path, killed).status, -SIGKILL);
      ASSERT_EQ(wp::run(app(), dir.path, env).status, 0);
      EXPECT_EQ(dir.read("result.txt"), expected);
      EXPECT_FALSE(dir.has("ckpt.txt"));
      EXPECT_FALSE(dir.has("ckpt.txt.bad"));
      if (dir.has("tree.txt")) repeated += wp::lines(dir.read("tree.txt")).size() > 4;
    }
    if (!c.env.empty()) {
      EXPECT_GT(repeated, 0) << "no resume found a hard tree again";
    }
  }
}

// A batch that ends on the last tree of a head offers no checkpoint there:
// its first report comes without one, and a run killed at it has nothing
// to resume from.  The head boundary right after it writes the checkpoint
// with that head counted, and a run resumed from it ends where the
// uninterrupted run ends.
TEST(Resume, BatchEndingAHead) {
  const std::string expected = uninterrupted(batchend);
  auto l = wp::lines(expected);
  ASSERT_GE(l.size(), 9u);
  EXPECT_EQ(l[0], "77739");
  EXPECT_EQ(l[2], "0");

  TempDir first;
  first.write("data.txt", batchend);
  auto o = wp::run(app(), first.path,
                   {{"TCR_CKPT", "always"}, {"TCR_KILL", "1"}, {"TCR_LOG", (first / "log").string()}});
  ASSERT_EQ(o.status, -SIGKILL);
  EXPECT_EQ(wp::lines(first.read("log"))[1].rfind("fraction", 0), 0u) << first.read("log");
  EXPECT_FALSE(first.has("ckpt.txt"));

  TempDir dir;
  dir.write("data.txt", batchend);
  ASSERT_EQ(wp::run(app(), dir.path, {{"TCR_CKPT", "always"}, {"TCR_KILL", "2"}}).status, -SIGKILL);
  const Record ck = readck(dir.read("ckpt.txt"));
  EXPECT_EQ(ck.count, 20000);
  EXPECT_EQ(ck.headcount, 1);
  ASSERT_EQ(wp::run(app(), dir.path).status, 0);
  EXPECT_EQ(dir.read("result.txt"), expected);
}

// Killed after the checkpoint at the first batch end inside a head (tree
// 20001 of 27869): the checkpoint carries the labelling saved on that tree,
// which the next tree reuses, and the resumed run settles it so, to the
// uninterrupted result.
TEST(Resume, SavedLabellingAcrossAKillInsideAHead) {
  const std::string data = "22\n1\n5\n0123452212341111111111\n";
  TempDir plain;
  plain.write("data.txt", data);
  ASSERT_EQ(wp::run(tracer(), plain.path, {}, {"-o", (plain / "trace").string()}).status, 0);
  const auto trace = wp::lines(plain.read("trace"));
  ASSERT_EQ(trace.size(), 27869u);
  ASSERT_EQ(trace[20001].substr(23, 5), "reuse") << trace[20001];

  TempDir dir;
  dir.write("data.txt", data);
  ASSERT_EQ(wp::run(app(), dir.path, {{"TCR_CKPT", "always"}, {"TCR_KILL", "1"}}).status, -SIGKILL);
  const Record ck = readck(dir.read("ckpt.txt"));
  ASSERT_EQ(ck.count, 20001);
  EXPECT_FALSE(lastinhead(ck.layout, 22));
  EXPECT_EQ(std::string(ck.olayout, ck.olayout + 22), std::string(ck.layout, ck.layout + 22));
  ASSERT_EQ(wp::run(app(), dir.path).status, 0);
  EXPECT_EQ(dir.read("result.txt"), plain.read("result.txt"));
}

// Stopped on the work limit by that batch, the unit writes the continuation
// with the head still counted, as the record always has; read back as a
// work unit, the head counts as done: the continued unit takes the one head
// left and ends where the uninterrupted unit ends.  When that head was the
// last, the continuation ends the unit at once.
TEST(Continuation, EndingAHeadCountsItDone) {
  Record start = planstart(22, 2, 5, "0123452123444233322121");
  start.workpoint = 499999000000;
  TempDir dir;
  dir.write("data.txt", batchend);
  dir.write("ckpt.txt", makeckpt(start));
  ASSERT_EQ(wp::run(app(), dir.path).status, 0);
  const std::string cont = dir.read("result.txt");
  auto l = wp::lines(cont);
  ASSERT_EQ(l.size(), 11u) << cont;
  EXPECT_EQ(l[0], "-22");
  EXPECT_EQ(l[1], "2");
  EXPECT_EQ(l[2], "20000");
  EXPECT_EQ(l[7], lastofhead);

  const auto whole = wp::lines(uninterrupted(batchend));
  TempDir next;
  next.write("data.txt", cont);
  ASSERT_EQ(wp::run(tracer(), next.path, {}, {"-o", (next / "trace.out").string()}).status, 0);
  auto trace = wp::lines(next.read("trace.out"));
  ASSERT_EQ(trace.size(), 57739u);
  EXPECT_EQ(trace[0].substr(0, 22), "0123451234512345123451");
  auto r = wp::lines(next.read("result.txt"));
  ASSERT_GE(r.size(), 9u);
  EXPECT_EQ(r[0], whole[0]);
  EXPECT_EQ(r[2], "0");
  EXPECT_EQ(r[5], whole[5]);

  std::string last = cont;
  last.replace(last.find("\n2\n"), 3, "\n1\n");
  TempDir end;
  end.write("data.txt", last);
  ASSERT_EQ(wp::run(app(), end.path, {{"TCR_LOG", (end / "log").string()}}).status, 0);
  EXPECT_FALSE(hasoffer(end.read("log")));
  EXPECT_EQ(end.read("result.txt"), "20000\n" + l[3] + "\n0\n" + l[4] + "\n" + l[5] + "\n" + lastofhead + "\n" +
                                        l[6] + "\n0\n\n");
}

// Killed between the checkpoint at a batch end past the work limit and the
// continuation, the resumed run writes that continuation at once.
TEST(Continuation, ResumedAtTheStoppingBatch) {
  Record start = planstart(22, 2, 5, "0123452212341111111111");
  start.workpoint = 499999000000;
  const std::string data = "22\n2\n5\n0123452212341111111111\n";
  TempDir plain;
  plain.write("data.txt", data);
  plain.write("ckpt.txt", makeckpt(start));
  ASSERT_EQ(wp::run(app(), plain.path).status, 0);
  const std::string expected = plain.read("result.txt");
  ASSERT_EQ(wp::lines(expected)[2], "20001");

  TempDir dir;
  dir.write("data.txt", data);
  dir.write("ckpt.txt", makeckpt(start));
  ASSERT_EQ(wp::run(app(), dir.path, {{"TCR_CKPT", "always"}, {"TCR_KILL", "1"}}).status, -SIGKILL);
  ASSERT_EQ(readck(dir.read("ckpt.txt")).count, 20001);
  ASSERT_EQ(wp::run(app(), dir.path, {{"TCR_LOG", (dir / "log").string()}}).status, 0);
  EXPECT_FALSE(hasoffer(dir.read("log")));
  EXPECT_EQ(dir.read("result.txt"), expected);
}

// One table of checkpoints that are not a later state of this unit: each is
// set aside as ckpt.txt.bad with a message, and the unit runs from data.txt
// to the fresh run's result.
TEST(Checkpoint, ForeignAndDamagedAreSetAside) {
  const std::string data = "12\n1000\n3\n012345512345\n";
  const std::string expected = uninterrupted(data);
  TempDir source;
  source.write("data.txt", data);
  ASSERT_EQ(wp::run(app(), source.path, {{"TCR_CKPT", "always"}, {"TCR_KILL", "5"}}).status, -SIGKILL);
  const std::string good = source.read("ckpt.txt");
  const Record ck = readck(good);
  ASSERT_GT(ck.count, 0);

  auto edited = [&](auto change) {
    Record r = ck;
    change(r);
    return makeckpt(r);
  };
  // The expected fault, or only the file name where it depends on the bytes.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"", "no checksum line"},
      {good.substr(0, 30), ""},
      {good.substr(0, good.rfind('\n', good.size() - 2) + 1), "malformed checksum line"},  // the old format
      {good + "1\n", "malformed checksum line"},
      {good.substr(0, good.size() - 1), "no checksum line"},
      {std::string(600, '7') + "\n", "longer than a checkpoint"},
  };
  // A checksum line that checksums every line before it, but not as line
  // 12: a blank line at the end of the record or inside it.
  const std::string record = good.substr(0, good.rfind('\n', good.size() - 2) + 1);
  const size_t fifth = [&] {
    size_t at = 0;
    for (int i = 0; i < 5; ++i) at = record.find('\n', at) + 1;
    return at;
  }();
  for (const std::string& body : {record + "\n", record + " \n", record.substr(0, fifth) + "\n" + record.substr(fifth)}) {
    char line[64];
    std::snprintf(line, sizeof line, "%u %zu\n", static_cast<unsigned>(cksum(body.data(), body.size())), body.size());
    cases.push_back({body + line, "checksum not on line 12"});
  }
  // Every byte with one bit flipped, a different bit from byte to byte.
  for (size_t i = 0; i < good.size(); ++i) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ (1 << (i % 7)));
    cases.push_back({bad, ""});
  }
  // Sound checkpoints of something else.
  Record other = planstart(14, 1000, 3, "01234567123456");
  other.count = 20;
  cases.push_back({makeckpt(other), "for another node count"});
  cases.push_back({edited([](Record& r) { r.headcount = 1001; }), "more heads left than the unit has"});
  cases.push_back({edited([](Record& r) { r.headcount = 1000 - r.count - 1; }), "more heads finished than trees"});
  cases.push_back({edited([](Record& r) {
                     const Record s = planstart(12, 1000, 3, "012345612345");
                     std::memcpy(r.layout, s.layout, cap);
                   }),
                   "a tree before the unit's start"});
  cases.push_back({edited([](Record& r) {
                     const Record s = planstart(12, 1000, 3, "012345512345");
                     std::memcpy(r.layout, s.layout, cap);
                   }),
                   "a tree that does not match the trees handed over"});
  cases.push_back({edited([](Record& r) {
                     const Record s = planstart(12, 1000, 3, "011111111111");
                     std::memcpy(r.endlayout, s.layout, cap);
                     r.hasend = 1;
                   }),
                   "for another end tree"});
  for (auto& [text, fault] : cases) {
    SCOPED_TRACE(text);
    TempDir dir;
    dir.write("data.txt", data);
    dir.write("ckpt.txt", text);
    auto o = wp::run(app(), dir.path);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(dir.read("result.txt"), expected);
    EXPECT_NE(o.err.find("ckpt.txt: " + fault), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("set aside as ckpt.txt.bad, the unit starts from data.txt"), std::string::npos) << o.err;
    EXPECT_EQ(dir.read("ckpt.txt.bad"), text);
    EXPECT_FALSE(dir.has("ckpt.txt"));
  }
  // A checkpoint of a continuation unit must not go back behind its counters.
  const std::string cont = wp::readfile(wp::goldendir() + "/continuation_n14/data.txt");
  Record behind = planstart(14, 3, 5, "01234312331212");
  behind.count = 160;
  TempDir dir;
  dir.write("data.txt", cont);
  dir.write("ckpt.txt", makeckpt(behind));
  auto o = wp::run(app(), dir.path);
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.err.find("ckpt.txt: counters below the unit's"), std::string::npos) << o.err;

  // The sound checkpoint itself is taken.
  TempDir taken;
  taken.write("data.txt", data);
  taken.write("ckpt.txt", good);
  o = wp::run(app(), taken.path);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(taken.read("result.txt"), expected);
}

// Files that are no regular file are named, and nothing waits on them.
TEST(Failure, FilesThatAreNoRegularFile) {
  const std::string data = "12\n1000\n3\n012345512345\n";
  const std::string expected = uninterrupted(data);
  for (const char* kind : {"fifo", "directory", "device"}) {
    SCOPED_TRACE(kind);
    auto make = [&](const TempDir& d, const char* name) {
      const fs::path p = d / name;
      if (std::strcmp(kind, "fifo") == 0) {
        ASSERT_EQ(mkfifo(p.c_str(), 0644), 0);
      }
      if (std::strcmp(kind, "directory") == 0) fs::create_directory(p);
      if (std::strcmp(kind, "device") == 0) fs::create_symlink("/dev/zero", p);
    };
    {
      TempDir dir;
      make(dir, "data.txt");
      auto o = wp::run(app(), dir.path);
      EXPECT_EQ(o.status, 255);
      EXPECT_EQ(o.out, "can't open data.txt: not a regular file");
    }
    {
      TempDir dir;
      dir.write("data.txt", data);
      make(dir, "ckpt.txt");
      auto o = wp::run(app(), dir.path);
      EXPECT_EQ(o.status, 0);
      EXPECT_NE(o.err.find("ckpt.txt: not a regular file; set aside"), std::string::npos) << o.err;
      EXPECT_EQ(dir.read("result.txt"), expected);
    }
    {
      // tree.txt read for the result: an error, not an empty list.
      TempDir dir;
      dir.write("data.txt", data);
      make(dir, "tree.txt");
      auto o = wp::run(app(), dir.path, {{"TCR_CKPT", "always"}});
      EXPECT_EQ(o.status, 255);
      EXPECT_EQ(o.out, "can't read tree.txt: not a regular file");
      EXPECT_FALSE(dir.has("result.txt"));
      EXPECT_FALSE(dir.has("result.txt.new"));
      EXPECT_TRUE(dir.has("ckpt.txt"));
    }
  }
}

// Planted hard trees run the cascade to its hard-tree branch: the trace
// names them hard, tree.txt and the result list each once, in walk order,
// and the result counts them; the trees around them are settled as ever.
TEST(HardTree, PlantedTreesEndInTheCascadesBranch) {
  const std::string data = "12\n1000\n3\n012345512345\n";
  TempDir dir;
  dir.write("data.txt", data);
  ASSERT_EQ(wp::run(tracer(), dir.path, {{"TCR_HARD", "3,50,51"}}, {"-o", (dir / "trace").string()}).status, 0);
  const auto trace = wp::lines(dir.read("trace"));
  ASSERT_GT(trace.size(), 60u);
  std::vector<std::string> hard;
  for (size_t i = 0; i < trace.size(); ++i) {
    const bool planted = i + 1 == 3 || i + 1 == 50 || i + 1 == 51;
    EXPECT_EQ(trace[i].substr(13, 4) == "hard", planted) << "tree " << i + 1 << ": " << trace[i];
    if (planted) hard.push_back(trace[i].substr(0, 12));
  }
  EXPECT_EQ(wp::lines(dir.read("tree.txt")), hard);
  const auto result = wp::lines(dir.read("result.txt"));
  ASSERT_EQ(result.size(), 12u) << dir.read("result.txt");
  EXPECT_EQ(result[4], "3");
  EXPECT_EQ(std::vector<std::string>(result.begin() + 9, result.end()), hard);
}

// A hard tree that can't be kept stops the unit with a message and status
// -1 before anything more is done; the last checkpoint stays, and once the
// fault is gone the unit resumes from it to the uninterrupted result.
TEST(Failure, HardTreeThatCannotBeWritten) {
  const std::string data = "12\n1000\n3\n012345512345\n";
  const Env env = {{"TCR_HARD", "3,300"}, {"TCR_CKPT", "always"}};
  const std::string expected = uninterrupted(data, env);
  ASSERT_EQ(wp::lines(expected).size(), 11u);
  struct Case {
    const char* what;
    const char* message;
  } cases[] = {
      {"directory", "can't write tree.txt: Is a directory"},
      {"device", "can't write tree.txt: not a regular file"},
      {"fifo", "can't write tree.txt: No such device or address"},
      {"full", "can't write tree.txt: File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("data.txt", data);
    // The first hard tree is written; the second meets the fault.
    Env first = env;
    first.push_back({"TCR_KILL", "30"});
    ASSERT_EQ(wp::run(app(), dir.path, first).status, -SIGKILL);
    const std::string kept = dir.read("tree.txt");
    ASSERT_EQ(wp::lines(kept).size(), 1u);
    const fs::path tree = dir / "tree.txt";
    auto o = wp::Outcome{};
    if (std::strcmp(c.what, "full") == 0) {
      // At the file size limit, as on a full disk: the append fails.
      dir.write("tree.txt", kept + std::string(1024 - kept.size(), '\n'));
      o = wp::run("/bin/sh", dir.path, env, {"-c", "ulimit -f 1; trap '' XFSZ; exec " + app()});
    } else {
      fs::remove(tree);
      if (std::strcmp(c.what, "directory") == 0) fs::create_directory(tree);
      if (std::strcmp(c.what, "device") == 0) fs::create_symlink("/dev/null", tree);
      if (std::strcmp(c.what, "fifo") == 0) {
        ASSERT_EQ(mkfifo(tree.c_str(), 0644), 0);
      }
      o = wp::run(app(), dir.path, env);
    }
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.out, c.message);
    EXPECT_EQ(o.err, o.out + "\n");
    EXPECT_FALSE(dir.has("result.txt"));
    ASSERT_TRUE(dir.has("ckpt.txt"));
    EXPECT_LT(readck(dir.read("ckpt.txt")).count, 300);
    fs::remove_all(tree);
    dir.write("tree.txt", kept);
    ASSERT_EQ(wp::run(app(), dir.path, env).status, 0);
    EXPECT_EQ(dir.read("result.txt"), expected);
  }
}

// A checkpoint that can't be written is told on standard error, once, and
// the unit goes on.
TEST(Failure, CheckpointThatCannotBeWritten) {
  const std::string data = "12\n1000\n3\n012345512345\n";
  const std::string expected = uninterrupted(data);
  TempDir dir;
  dir.write("data.txt", data);
  fs::create_directories(dir / "ckpt.txt.new" / "x");
  auto o = wp::run(app(), dir.path, {{"TCR_CKPT", "always"}});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "can't write ckpt.txt: Is a directory\n");
  EXPECT_EQ(dir.read("result.txt"), expected);
  EXPECT_FALSE(dir.has("ckpt.txt"));
}

// Started again after its result is complete (the checkpoint removed or
// not), a unit ends at once and computes nothing; a result that is not this
// unit's is replaced.
TEST(Result, CompleteResultEndsTheRunAtOnce) {
  const std::string data = "12\n1000\n3\n012345512345\n";
  TempDir dir;
  dir.write("data.txt", data);
  ASSERT_EQ(wp::run(app(), dir.path, {{"TCR_CKPT", "always"}, {"TCR_KILL", "3"}}).status, -SIGKILL);
  const std::string ckpt = dir.read("ckpt.txt");
  ASSERT_EQ(wp::run(app(), dir.path).status, 0);
  const std::string expected = dir.read("result.txt");
  for (bool withckpt : {false, true}) {
    if (withckpt) dir.write("ckpt.txt", ckpt);
    auto o = wp::run(app(), dir.path, {{"TCR_LOG", (dir / "log").string()}});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_FALSE(hasoffer(dir.read("log")));
    EXPECT_EQ(dir.read("result.txt"), expected);
    EXPECT_FALSE(dir.has("ckpt.txt"));
    fs::remove(dir / "log");
  }
  const std::string other = uninterrupted("12\n1000\n3\n012345512344\n");
  const std::string foreign[] = {
      wp::readfile(wp::goldendir() + "/census_n10_s1/result.txt"),  // another node count
      other,                                                         // a unit that starts later
      expected.substr(0, expected.size() / 2),                       // cut short
  };
  for (const std::string& r : foreign) {
    SCOPED_TRACE(r);
    TempDir again;
    again.write("data.txt", data);
    again.write("result.txt", r);
    auto o = wp::run(app(), again.path);
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.err.find("result.txt: "), std::string::npos);
    EXPECT_NE(o.err.find("; it is replaced when this unit ends"), std::string::npos) << o.err;
    EXPECT_EQ(again.read("result.txt"), expected);
  }
}

// A head count only counts down: the largest one runs, and only one so
// negative that counting down could overflow is refused.
TEST(WorkUnit, HeadCountBounds) {
  auto l = wp::lines(uninterrupted("7\n9223372036854775807\n1\n0123123\n"));
  ASSERT_GE(l.size(), 3u);
  EXPECT_EQ(l[2], "9223372036854775802");
  l = wp::lines(uninterrupted("7\n-9223090561878065152\n1\n0123123\n"));
  ASSERT_GE(l.size(), 3u);
  EXPECT_EQ(l[2], "-9223090561878065157");
  TempDir dir;
  dir.write("data.txt", "7\n-9223090561878065153\n1\n0123123\n");
  auto o = wp::run(app(), dir.path);
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.out, "malformed data.txt: line 2: counter out of range");
}
