/*
 * Turns the bytes of a work unit's result into a ResultFile, and compares, describes or continues
 * what was read. Both readers that take a path gather the text under a size bound and hand it to
 * readresulttext, which has readresult parse it from memory and collects the hard-tree lines.
 * Readers report a fault as text and success as an empty string. The continuation side rests on
 * lastofhead, which tells nextunit and describe whether the head still counted in a record is
 * already used up.
 */
#include "tools/census/results.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <utility>

#include "tools/census/plan.h"

namespace census {

namespace {
const char* formname(Form f) {
  switch (f) {
    case Form::plain: return "plain";
    case Form::continuation: return "continuation";
    case Form::final: return "final";
  }
  // Reached only by a value outside the enum; with no default above, a compiler can point out a
  // Form added later.
  return "?";
}
}  // namespace

std::string readresulttext(std::string text, ResultFile& out) {
  out = ResultFile{};
  out.bytes = std::move(text);
  // An empty buffer cannot be opened as a stream; white space reads the same.
  char empty[] = " ";
  // The stream reads this storage in place, so out.bytes must not change until the fclose.
  char* data = out.bytes.empty() ? empty : &out.bytes[0];
  FILE* f = fmemopen(data, out.bytes.empty() ? 1 : out.bytes.size(), "r");
  if (!f) return std::string("can't be read: ") + std::strerror(errno);
  const char* fault = readresult(f, out.res, [&](const int8_t* seq, int node) {
    out.hardtrees.push_back(chars(seq, node));
  });
  std::fclose(f);
  if (!fault) return "";
  // Trees handed over before the fault was met are dropped, so a refused result shows no hard
  // trees; out.bytes keeps the text.
  out.hardtrees.clear();
  return fault;
}

std::string readresultfile(const std::string& path, ResultFile& out) {
  out = ResultFile{};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::string("can't be opened: ") + std::strerror(errno);
  // Read in pieces up to the bound, so that a huge or endless file (a
  // device, a pipe that never ends) is refused instead of filling memory.
  std::string text;
  char piece[65536];
  size_t n = 0;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) {
    // Tested before the append, so the text never outgrows the bound: exactly 67108864 bytes still
    // pass, one more is refused.
    if (text.size() + n > maxresultbytes) {
      std::fclose(f);
      return "larger than " + std::to_string(maxresultbytes) + " bytes: not a result of a work unit";
    }
    text.append(piece, n);
  }
  const bool failed = std::ferror(f) != 0;
  // Saved at once, since fclose may overwrite errno before the message is built.
  const int e = errno;
  std::fclose(f);
  if (failed) return std::string("can't be read: ") + std::strerror(e);
  return readresulttext(std::move(text), out);
}

std::string readupload(const std::string& path, ResultFile& out) {
  out = ResultFile{};
  // Without O_NONBLOCK, opening a FIFO that has no writer would block here, before fstat can
  // refuse it. O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::string("can't be opened: ") + std::strerror(errno);
  struct stat st;
  std::string fault;
  // Asked of the open descriptor, not the path, so the file examined is the one read even if the
  // path is replaced meanwhile.
  if (fstat(fd, &st) != 0)
    fault = std::string("can't be read: ") + std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    fault = "not a regular file";
  else if (static_cast<uint64_t>(st.st_size) > maxuploadbytes)
    fault = "larger than " + std::to_string(maxuploadbytes) + " bytes, the most an upload may hold";
  // The size is read again as the file is read, in case it grows meanwhile.
  std::string text;
  char piece[65536];
  // A fault found by fstat skips the reading altogether, and one set inside the loop ends it at
  // the next test; either way control reaches the close below.
  while (fault.empty()) {
    const ssize_t n = read(fd, piece, sizeof piece);
    // A signal came before any byte was read; this is no fault, so the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fault = std::string("can't be read: ") + std::strerror(errno);
    if (n <= 0) break;
    if (text.size() + static_cast<size_t>(n) > maxuploadbytes)
      fault = "larger than " + std::to_string(maxuploadbytes) + " bytes, the most an upload may hold";
    else
      text.append(piece, static_cast<size_t>(n));
  }
  close(fd);
  if (!fault.empty()) return fault;
  return readresulttext(std::move(text), out);
}

// The early return also guards the unsigned arithmetic: a counter that went backwards would wrap
// to a huge difference. Trees left over at the end are allowed, so two equal records give false.
bool settledbeyond(const Record& r, const Record& from) {
  if (r.count < from.count || r.dfscount < from.dfscount || r.matchcount < from.matchcount ||
      r.hardcount < from.hardcount)
    return true;
  // Each difference of two int64 values, the later not below the earlier,
  // is exact in uint64; the sum is compared a term at a time.
  uint64_t left = static_cast<uint64_t>(r.count) - static_cast<uint64_t>(from.count);
  for (const auto& [a, b] : {std::pair<int64_t, int64_t>{r.dfscount, from.dfscount},
                            {r.matchcount, from.matchcount}, {r.hardcount, from.hardcount}}) {
    const uint64_t d = static_cast<uint64_t>(a) - static_cast<uint64_t>(b);
    // Compared before subtracting, so `left` cannot wrap. With 100 new trees and stages of 60, 30
    // and 10, it goes 40, 10, 0 and the result is false; with 11 in the last stage, 11 > 10 gives
    // true.
    if (d > left) return true;
    left -= d;
  }
  return false;
}

// Tries the step on an enumerator of its own: findhl runs on the copied layout, then advancetail
// returns 0 when the head has no further tree. The caller's layout is left as it was.
bool lastofhead(const int8_t* layout, int node) {
  auto probe = std::make_unique<Enumerator>();
  probe->node = node;
  probe->nodem1 = node - 1;
  std::memcpy(probe->layout, layout, node);
  probe->layout[node] = 0;
  probe->findhl();
  return probe->advancetail() == 0;
}

// For a record standing on the last tree of a head, a headcount of 1 means finished, while 2
// leaves a head to run. On a wrong form `next` is not touched.
std::string nextunit(const Result& cont, Record& next, bool& finished) {
  finished = false;
  if (cont.form != Form::continuation) return "not a continuation result";
  next = cont.rec;
  // The application counts the head that such a record ends as done when it
  // reads it; only when that was the last one is there nothing left to run.
  finished = next.headcount == 1 && lastofhead(next.layout, next.node);
  return "";
}

std::string continuationtext(const Record& r) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  if (!f) return "";
  writerecord(f, r, -r.node);
  // Must come before buf and size are used: open_memstream settles them only on a flush or close.
  // The buffer is then the caller's to free.
  std::fclose(f);
  std::string text(buf, size);
  std::free(buf);
  return text;
}

std::vector<std::string> differences(const ResultFile& a, const ResultFile& b, bool exact) {
  std::vector<std::string> d;
  const Record &x = a.res.rec, &y = b.res.rec;
  auto num = [&](const char* what, long long u, long long v) {
    if (u != v) d.push_back(std::string(what) + ": " + std::to_string(u) + " and " + std::to_string(v));
  };
  auto seq = [&](const char* what, const int8_t* u, const int8_t* v) {
    const std::string s = chars(u, x.node), t = chars(v, y.node);
    if (s != t) d.push_back(std::string(what) + ": " + s + " and " + t);
  };
  if (a.res.form != b.res.form) {
    d.push_back(std::string("form: ") + formname(a.res.form) + " and " + formname(b.res.form));
    return d;
  }
  num("node count", x.node, y.node);
  // The sequences below are cut to each record's own node count, so comparing them across sizes
  // would say nothing more.
  if (x.node != y.node) return d;
  num("trees", x.count, y.count);
  num("heads left", x.headcount, y.headcount);
  seq("last tree", x.layout, y.layout);
  if (!exact) return d;
  num("dfs successes", x.dfscount, y.dfscount);
  num("reuse or propagation", x.matchcount, y.matchcount);
  num("hard trees counted", x.hardcount, y.hardcount);
  num("generator state", x.rnum, y.rnum);
  num("work", x.workpoint, y.workpoint);
  // The forms are equal by now, so testing one side is enough.
  if (a.res.form == Form::continuation) {
    seq("saved tree", x.olayout, y.olayout);
    seq("saved labelling", x.olabel, y.olabel);
  }
  if (a.hardtrees != b.hardtrees)
    d.push_back("hard-tree lines: " + std::to_string(a.hardtrees.size()) + " and " +
                std::to_string(b.hardtrees.size()) + " lines, not the same");
  if (d.empty() && a.bytes != b.bytes) d.push_back("the files differ in their bytes (white space)");
  return d;
}

std::string describe(const ResultFile& f) {
  const Record& r = f.res.rec;
  std::ostringstream o;
  o << formname(f.res.form) << " form, " << r.node << " nodes\n";
  o << "  trees            " << r.count << "\n";
  o << "  dfs successes    " << r.dfscount << "\n";
  o << "  reuse/propagate  " << r.matchcount << "\n";
  o << "  hard (counted)   " << r.hardcount << "\n";
  o << "  heads left       " << r.headcount << "\n";
  o << "  last tree        " << chars(r.layout, r.node) << "\n";
  if (f.res.form == Form::continuation) {
    o << "  saved tree       " << chars(r.olayout, r.node) << "\n";
    o << "  saved labelling  " << chars(r.olabel, r.node) << "\n";
  }
  o << "  generator state  " << r.rnum << "\n";
  o << "  work             " << r.workpoint << "\n";
  o << "  hard-tree lines  " << f.hardtrees.size() << "\n";
  for (const std::string& t : f.hardtrees) o << "    " << t << "\n";
  if (f.res.form == Form::continuation) {
    Record next;
    bool finished = false;
    // The returned fault can be ignored, because a wrong form is the only one and was just ruled
    // out. With 3 heads left, the line below says 2 when the last tree ends its head, else 3.
    nextunit(f.res, next, finished);
    if (finished)
      o << "  the last tree ends the unit's last head: the unit is complete\n";
    else
      o << "  continues with " << next.headcount - (lastofhead(next.layout, next.node) ? 1 : 0)
        << " heads after the last tree\n";
  }
  return o.str();
}

}  // namespace census
