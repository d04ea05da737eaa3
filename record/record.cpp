#include "record/record.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "record/streams.h"
#include "tree/enumerator.h"

namespace {
int isspacechar(int c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f'; }
}  // namespace

const char* Scanner::next() {
  if (again_) {
    again_ = false;
    return buf_;
  }
  int c;
  do {
    c = std::getc(f_);
    if (c == '\n') ++line_;
  } while (c != EOF && isspacechar(c));
  // At the end of the file this is the line where a missing field belongs.
  fieldline_ = line_;
  if (c == EOF) return nullptr;
  size_t n = 0;
  while (c != EOF && !isspacechar(c)) {
    // A NUL would cut the field short for every check that follows.
    if (c == 0) {
      nul_ = true;
      return nullptr;
    }
    if (n + 1 >= sizeof buf_) {
      overlong_ = true;
      return nullptr;
    }
    buf_[n++] = static_cast<char>(c);
    c = std::getc(f_);
  }
  if (c == '\n') ++line_;
  buf_[n] = 0;
  return buf_;
}

// The fault with the line it was found on, in a buffer that lives until the
// next fault of the same thread.
static const char* online(const Scanner& in, const char* fault) {
  if (!fault) return nullptr;
  thread_local char text[160];
  std::snprintf(text, sizeof text, "line %d: %s", in.line(), fault);
  return text;
}

static const char* missing(Scanner& in) {
  if (in.nul()) return "NUL byte in a field";
  return in.overlong() ? "overlong field" : "missing field";
}

static bool decimal(const char* t, bool sign) {
  if (sign && (*t == '-' || *t == '+')) ++t;
  if (!*t) return false;
  for (; *t; ++t)
    if (*t < '0' || *t > '9') return false;
  return true;
}

const char* readint64(Scanner& in, int64_t& v) {
  const char* t = in.next();
  if (!t) return missing(in);
  if (!decimal(t, true)) return "not a number";
  errno = 0;
  const long long x = std::strtoll(t, nullptr, 10);
  if (errno == ERANGE) return "number out of range";
  v = x;
  return nullptr;
}

const char* readint(Scanner& in, int& v) {
  int64_t x = 0;
  if (const char* fault = readint64(in, x)) return fault;
  if (x < INT_MIN || x > INT_MAX) return "number out of range";
  v = static_cast<int>(x);
  return nullptr;
}

const char* readuint32(Scanner& in, uint32_t& v) {
  const char* t = in.next();
  if (!t) return missing(in);
  if (!decimal(t, false)) return "not an unsigned number";
  errno = 0;
  const unsigned long long x = std::strtoull(t, nullptr, 10);
  if (errno == ERANGE || x > UINT32_MAX) return "number out of range";
  v = static_cast<uint32_t>(x);
  return nullptr;
}

static const char* sequencefrom(const char* t, int node, int8_t* seq) {
  if (static_cast<int>(std::strlen(t)) != node) return "sequence length differs from the node count";
  // -1 stands for "no saved tree" in olayout.
  if (!fromchars(t, node, seq, -1, maxnode)) return "character out of range in a sequence";
  return nullptr;
}

const char* readsequence(Scanner& in, int node, int8_t* seq) {
  const char* t = in.next();
  if (!t) return missing(in);
  return sequencefrom(t, node, seq);
}

// Sibling subtrees must come in non-increasing lexicographic order.
static bool canonical(const int8_t* seq, int node) {
  auto end = [&](int v) {
    int e = v + 1;
    while (e < node && seq[e] > seq[v]) ++e;
    return e;
  };
  for (int v = 0; v < node; ++v) {
    int prev = -1, prevend = -1;
    for (int c = v + 1; c < node && seq[c] > seq[v]; c = end(c)) {
      if (seq[c] != seq[v] + 1) continue;
      const int cend = end(c);
      if (prev >= 0) {
        const int la = prevend - prev, lb = cend - c;
        int i = 0;
        while (i < la && i < lb && seq[prev + i] == seq[c + i]) ++i;
        const bool less = (i < la && i < lb) ? seq[prev + i] < seq[c + i] : la < lb;
        if (less) return false;
      }
      prev = c;
      prevend = cend;
    }
  }
  return true;
}

const char* checkstarttree(const int8_t* seq, int node) {
  if (seq[0] != 0) return "tree does not start at depth 0";
  for (int i = 1; i < node; ++i)
    if (seq[i] < 1 || seq[i] > seq[i - 1] + 1) return "not a level sequence";
  int children = 0;
  for (int i = 1; i < node; ++i)
    if (seq[i] == 1) ++children;
  if (children < 2) return "root has fewer than two children";
  if (!canonical(seq, node)) return "tree is not in canonical order";
  if (checkcentre(seq, node) != 0) return "tree is not rooted at its representative centre";
  return nullptr;
}

const char* checklabelling(const int8_t* seq, int node) {
  for (int i = 0; i < node; ++i)
    if (seq[i] < 0 || seq[i] >= node) return "label out of range in the saved labelling";
  return nullptr;
}

static const char* checknode(int node) {
  return (node < 3 || node > maxnode) ? "node count out of range 3 to 39" : nullptr;
}

// Bounds of the counters, chosen so that counting on from any accepted value
// can't overflow within a unit.  A walk hands over each tree of the
// enumeration at most once, and there are fewer than 2^47 free trees of 39
// nodes (131290543779126), so:
//   headcount   only counts down, once per finished head (and once more for
//               a continuation that ends a head, see readinput): any value
//               from INT64_MIN + 2^48 up, INT64_MAX included;
//   count, dfscount, matchcount
//               each grows by at most 1 per tree: 0 to INT64_MAX - 2^48;
//   hardcount   an int, 1 per hard tree: 0 to 2^30, room for a billion
//               hard trees where none is known;
//   workpoint   grows by at most some 2^28 per tree (the swap stage's 301
//               calls), so no bound covers a whole enumeration; 0 to 2^62
//               leaves 4.6e18 of work, years of any device's time.
// Each is checked as it is read, so that a fault names the counter's own
// line.
namespace {
constexpr int64_t treeroom = int64_t{1} << 48;
constexpr int64_t mincount = INT64_MIN + treeroom;
constexpr int64_t maxcount = INT64_MAX - treeroom;
constexpr int64_t maxwork = int64_t{1} << 62;
}  // namespace

static const char* inrange(int64_t v, int64_t lo, int64_t hi) {
  if (v < lo) return lo == 0 ? "negative counter" : "counter out of range";
  return v > hi ? "counter out of range" : nullptr;
}

static const char* readcounter(Scanner& in, int64_t& v, int64_t lo, int64_t hi) {
  if (const char* fault = readint64(in, v)) return fault;
  return inrange(v, lo, hi);
}

static const char* readhardcount(Scanner& in, int& v) {
  if (const char* fault = readint(in, v)) return fault;
  if (v < 0) return "negative counter";
  if (v > (1 << 30)) return "counter out of range";
  return nullptr;
}

// One line of the state record by its kind (TCR_RECORD_FIELDS).
namespace readfield {
const char* counter(Scanner& in, const Record&, int64_t& v, int64_t lo, int64_t hi) {
  return readcounter(in, v, lo, hi);
}
const char* hard(Scanner& in, const Record&, int& v, int64_t, int64_t) { return readhardcount(in, v); }
const char* seed(Scanner& in, const Record&, uint32_t& v, int64_t, int64_t) { return readuint32(in, v); }
const char* tree(Scanner& in, const Record& r, int8_t* seq, int64_t, int64_t) {
  if (const char* fault = readsequence(in, r.node, seq)) return fault;
  return checkstarttree(seq, r.node);
}
const char* saved(Scanner& in, const Record& r, int8_t* seq, int64_t, int64_t) {
  return readsequence(in, r.node, seq);
}
const char* labelling(Scanner& in, const Record& r, int8_t* seq, int64_t, int64_t) {
  if (const char* fault = readsequence(in, r.node, seq)) return fault;
  return checklabelling(seq, r.node);
}
}  // namespace readfield

// A field of the final form of result.txt by its kind: as in the state
// record, but its tree, the last the unit handed over, gives the node
// count by its length.
namespace finalfield {
using readfield::counter;
using readfield::hard;
using readfield::labelling;
using readfield::saved;
using readfield::seed;
const char* tree(Scanner& in, Record& r, int8_t* seq, int64_t, int64_t) {
  const char* t = in.next();
  if (!t) return missing(in);
  r.node = static_cast<int>(std::strlen(t));
  if (const char* fault = checknode(r.node)) return fault;
  if (const char* fault = sequencefrom(t, r.node, seq)) return fault;
  return checkstarttree(seq, r.node);
}
}  // namespace finalfield

// Each field of the record read as in the final form, by its name.
namespace finalof {
#define TCR_FINALOF(kind, m, lo, hi) \
  inline const char* m(Scanner& in, Record& r) { return finalfield::kind(in, r, r.m, lo, hi); }
TCR_RECORD_FIELDS(TCR_FINALOF)
#undef TCR_FINALOF
}  // namespace finalof

// Lines 2 to 11 of the state record.
static const char* readrest(Scanner& in, Record& r) {
#define TCR_READ(kind, m, lo, hi) \
  if (const char* fault = readfield::kind(in, r, r.m, lo, hi)) return fault;
  TCR_RECORD_FIELDS(TCR_READ)
#undef TCR_READ
  return nullptr;
}

// The end tree of a unit, from the field t: a tree of the enumeration after
// the record's current tree (the enumeration runs in decreasing
// lexicographic order, so memcmp orders trees).  A unit that ended on its
// current tree would have nothing left to hand over, and none is written so.
static const char* endtree(const char* t, Record& r) {
  if (const char* fault = sequencefrom(t, r.node, r.endlayout)) return fault;
  if (const char* fault = checkstarttree(r.endlayout, r.node)) return fault;
  if (std::memcmp(r.endlayout, r.layout, static_cast<size_t>(r.node)) >= 0)
    return "end tree not after the starting tree";
  r.hasend = 1;
  return nullptr;
}

// The keyword of the end line that follows the recordlines lines of a record.
constexpr const char* endword = "end";

// The field after the recordlines lines of a record: when it is the end line,
// the end is read and `after` is the field after it, else `after` is that
// field itself (null at the end of the file).
static const char* readendline(Scanner& in, Record& r, const char*& after) {
  after = in.next();
  if (!after || std::strcmp(after, endword) != 0) return nullptr;
  const char* t = in.next();
  if (!t) return missing(in);
  if (const char* fault = endtree(t, r)) return fault;
  after = in.next();
  return nullptr;
}

static const char* workunit(Scanner& in, Record& r, Form& form) {
  const char* fault = readint(in, r.node);
  if (fault) return fault;
  if (r.node < 1) {
    form = Form::continuation;
    // Checked before the negation, which would overflow for INT_MIN.
    if (r.node < -maxnode) return "node count out of range 3 to 39";
    r.node = -r.node;
    if ((fault = checknode(r.node)) || (fault = readrest(in, r))) return fault;
    // The hard-tree lines of the result it was written into may follow;
    // they are not read.
    const char* after = nullptr;
    return readendline(in, r, after);
  }
  form = Form::plain;
  if ((fault = checknode(r.node)) || (fault = readcounter(in, r.headcount, mincount, INT64_MAX)) ||
      (fault = readuint32(in, r.rnum)) || (fault = readsequence(in, r.node, r.layout)) ||
      (fault = checkstarttree(r.layout, r.node)))
    return fault;
  // The optional fifth line, the end tree, is the last one.
  const char* t = in.next();
  if (!t) return in.overlong() || in.nul() ? missing(in) : nullptr;
  if ((fault = endtree(t, r))) return fault;
  if (in.next() || in.overlong() || in.nul()) return "more than a work unit after the end tree";
  return nullptr;
}

const char* readworkunit(FILE* f, Record& r, Form& form) {
  Scanner in(f);
  r = Record{};
  return online(in, workunit(in, r, form));
}

static const char* checkpoint(Scanner& in, Record& r) {
  const char* fault = readint(in, r.node);
  if (fault) return fault;
  if ((fault = checknode(r.node)) || (fault = readrest(in, r))) return fault;
  const char* after = nullptr;
  if ((fault = readendline(in, r, after))) return fault;
  if (after || in.overlong() || in.nul()) return "more than the state record before the checksum";
  return nullptr;
}

// The checkpoint is small (lines of at most 20 characters and three of at
// most 39), so it is read whole into a buffer of fixed size; the record in
// it is read only when the checksum line matches the bytes before it.
const char* readcheckpoint(FILE* f, Record& r) {
  r = Record{};
  char buf[recordmax + 64];
  const size_t n = std::fread(buf, 1, sizeof buf, f);
  if (std::ferror(f)) return "can't be read";
  if (n == sizeof buf) return "longer than a checkpoint";
  if (n == 0 || buf[n - 1] != '\n') return "no checksum line";
  size_t start = n - 1;
  while (start > 0 && buf[start - 1] != '\n') --start;
  if (start == 0) return "no checksum line";
  // The line is written as "%u %d\n"; nothing else is taken for it.
  buf[n - 1] = 0;
  const char* line = buf + start;
  char* end = nullptr;
  errno = 0;
  if (*line < '0' || *line > '9') return "malformed checksum line";
  const unsigned long long crc = std::strtoull(line, &end, 10);
  if (errno || *end != ' ' || end[1] < '0' || end[1] > '9') return "malformed checksum line";
  const unsigned long long len = std::strtoull(end + 1, &end, 10);
  // The whole line, up to the end of the file: a NUL would end the number.
  if (errno || end != buf + n - 1) return "malformed checksum line";
  // The record is recordlines lines, so the checksum is the line after
  // them, or the one after that after the end line of a unit with an end: a
  // checksum of more lines would let blank lines slip into the record
  // unnoticed.
  static const std::string notafter = "checksum not on line " + std::to_string(recordlines + 1);
  static const std::string notafterend = "checksum not on line " + std::to_string(recordlines + 2);
  const auto lines = std::count(buf, buf + start, '\n');
  const char* lineafter = buf;
  for (int k = 0; k < recordlines && lines == recordlines + 1; ++k)
    lineafter = static_cast<const char*>(std::memchr(lineafter, '\n', static_cast<size_t>(buf + start - lineafter))) + 1;
  const bool endline = lines == recordlines + 1 && std::strncmp(lineafter, "end ", 4) == 0;
  if (lines != recordlines && !endline) return notafter.c_str();
  if (len != start || crc != cksum(buf, start)) return "checksum does not match";
  FILE* body = appfiles::openmemory(buf, start);
  if (!body) return "can't be read";
  Scanner in(body);
  const char* fault = checkpoint(in, r);
  if (!fault && r.hasend != endline) fault = endline ? notafterend.c_str() : notafter.c_str();
  fault = online(in, fault);
  std::fclose(body);
  return fault;
}

int writecheckpoint(FILE* f, const Record& r) {
  char buf[recordmax];
  const int n = formatrecord(buf, r, r.node);
  if (n < 0) return -1;
  const size_t len = static_cast<size_t>(n);
  if (std::fwrite(buf, 1, len, f) != len) return -1;
  return std::fprintf(f, "%u %d\n", static_cast<unsigned>(cksum(buf, len)), n) < 0 ? -1 : 0;
}

// POSIX cksum: CRC-32 with polynomial 0x04C11DB7, most significant bit
// first, over the bytes and then their count in as few bytes as it takes,
// least significant first; the result inverted.
uint32_t cksum(const char* bytes, size_t len) {
  uint32_t crc = 0;
  auto step = [&crc](unsigned char c) {
    crc ^= static_cast<uint32_t>(c) << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  };
  for (size_t i = 0; i < len; ++i) step(static_cast<unsigned char>(bytes[i]));
  for (size_t l = len; l; l >>= 8) step(static_cast<unsigned char>(l & 0xff));
  return ~crc;
}

static const char* result(Scanner& in, Result& res, const Treekeeper& keep) {
  Record& r = res.rec;
  int64_t first = 0;
  const char* fault = readint64(in, first);
  if (fault) return fault;
  if (first < 0) {
    res.form = Form::continuation;
    if (first < -maxnode) return "node count out of range 3 to 39";
    r.node = static_cast<int>(-first);
    if ((fault = checknode(r.node)) || (fault = readrest(in, r))) return fault;
  } else {
    // Line 1 is the final form's first field, read again as that field.
    res.form = Form::final;
    in.again();
#define TCR_FINAL_READ(m) \
  if ((fault = finalof::m(in, r))) return fault;
    TCR_FINAL_FIELDS(TCR_FINAL_READ)
#undef TCR_FINAL_READ
  }
  const char* t = in.next();
  if (res.form == Form::continuation && t && std::strcmp(t, endword) == 0) {
    if (!(t = in.next())) return missing(in);
    if ((fault = endtree(t, r))) return fault;
    t = in.next();
  }
  for (; t; t = in.next()) {
    int8_t seq[cap] = {};
    if (static_cast<int>(std::strlen(t)) != r.node) return "hard tree of the wrong length";
    if (!fromchars(t, r.node, seq, 0, maxnode)) return "character out of range in a hard tree";
    if (keep) keep(seq, r.node);
    ++res.treelines;
  }
  if (in.overlong()) return "overlong hard-tree line";
  if (in.nul()) return "NUL byte in a hard-tree line";
  return nullptr;
}

const char* readresult(FILE* f, Result& res, const Treekeeper& keep) {
  Scanner in(f);
  res = Result{};
  return online(in, result(in, res, keep));
}

bool lastinhead(const int8_t* seq, int node) {
  Enumerator probe;
  probe.node = node;
  probe.nodem1 = node - 1;
  std::memcpy(probe.layout, seq, static_cast<size_t>(node));
  probe.layout[node] = 0;
  probe.findhl();
  return probe.advancetail() == 0;
}

// The enumeration runs in decreasing lexicographic order, and every value
// of a level sequence is small and positive, so memcmp orders trees.
static const char* laterstate(const Record& r, const Record& unit) {
  if (r.node != unit.node) return "for another node count";
  if (r.count < unit.count || r.dfscount < unit.dfscount || r.matchcount < unit.matchcount ||
      r.hardcount < unit.hardcount)
    return "counters below the unit's";
  if (r.headcount > unit.headcount) return "more heads left than the unit has";
  // Every finished head handed over one tree at least.  Both differences
  // are non-negative and below 2^64, where unsigned arithmetic is exact.
  const uint64_t heads = static_cast<uint64_t>(unit.headcount) - static_cast<uint64_t>(r.headcount);
  const uint64_t trees = static_cast<uint64_t>(r.count) - static_cast<uint64_t>(unit.count);
  if (heads > trees) return "more heads finished than trees handed over";
  const int order = std::memcmp(r.layout, unit.layout, static_cast<size_t>(unit.node));
  if (order > 0) return "a tree before the unit's start";
  if ((order == 0) != (r.count == unit.count)) return "a tree that does not match the trees handed over";
  if (unit.hasend && std::memcmp(r.layout, unit.endlayout, static_cast<size_t>(unit.node)) < 0)
    return "a tree after the unit's end";
  return nullptr;
}

bool sameend(const Record& r, const Record& unit) {
  return r.hasend == unit.hasend &&
         (!r.hasend || std::memcmp(r.endlayout, unit.endlayout, static_cast<size_t>(unit.node)) == 0);
}

const char* checkbelongs(const Record& ck, const Record& unit) {
  if (const char* fault = laterstate(ck, unit)) return fault;
  return sameend(ck, unit) ? nullptr : "for another end tree";
}

// Walks the enumeration from the unit's start over as many trees as the
// result counts, finishing heads as the walk of the application does: the
// start's head is the unit's when trees of it follow, and a final result
// ends on a finished head.  The walk costs a small fraction of computing
// the trees it passes, and it stops where the enumeration ends.
static const char* walkto(const Result& res, const Record& unit) {
  Enumerator p;
  const Record& r = res.rec;
  p.node = unit.node;
  p.nodem1 = unit.node - 1;
  std::memcpy(p.layout, unit.layout, static_cast<size_t>(unit.node));
  p.layout[unit.node] = 0;
  p.findhl();
  const uint64_t trees = static_cast<uint64_t>(r.count) - static_cast<uint64_t>(unit.count);
  uint64_t finished = 0;
  bool ours = false;
  for (uint64_t t = 0; t < trees; ++t) {
    if (p.advancetail()) {
      ours = true;
      continue;
    }
    p.settail();
    finished += ours;
    if (!p.advancetree()) return "more trees than the enumeration has after the unit's start";
    p.findhl();
    ours = true;
  }
  if (std::memcmp(p.layout, r.layout, static_cast<size_t>(r.node)) != 0)
    return "a last tree other than the unit's trees end on";
  if (res.form == Form::final && trees > 0) ++finished;
  if (static_cast<uint64_t>(unit.headcount) - finished != static_cast<uint64_t>(r.headcount))
    return "heads left that do not match the unit's trees";
  return nullptr;
}

const char* checkresultof(const Result& res, const Record& unit) {
  const Record& r = res.rec;
  if (const char* fault = laterstate(r, unit)) return fault;
  if (res.form == Form::continuation) {
    if (!sameend(r, unit)) return "a continuation for another end tree";
    if (r.count - unit.count < limits::batch || !(static_cast<double>(r.workpoint) > limits::worklimit))
      return "a continuation before the work limit";
  } else if (!unit.hasend || std::memcmp(r.layout, unit.endlayout, static_cast<size_t>(r.node)) != 0) {
    // A walk ends on the unit's end, on a finished head, or where the
    // enumeration runs out: on the star, whose root holds every other node.
    // The star is at or after any end, so a unit with an end ends before its
    // end only when its heads ran out.
    if (!lastinhead(r.layout, r.node)) return "a final result in the middle of a head";
    bool star = !unit.hasend;
    for (int i = 1; i < r.node; ++i) star = star && r.layout[i] == 1;
    if (r.headcount != 0 && !star)
      return unit.hasend ? "a final result with heads left before the unit's end"
                         : "a final result with heads left before the last tree";
  }
  return walkto(res, unit);
}

// A field of the record and its member of the state have one type, so a
// whole-object copy serves counters and sequences alike.

void tochars(const int8_t* seq, int node, char* text) {
  for (int i = 0; i < node; ++i) text[i] = static_cast<char>(48 + seq[i]);
  text[node] = 0;
}

bool fromchars(const char* text, int node, int8_t* seq, int lo, int hi) {
  for (int i = 0; i < node; ++i) {
    const int v = static_cast<unsigned char>(text[i]) - 48;
    if (v < lo || v > hi) return false;
    seq[i] = static_cast<int8_t>(v);
  }
  seq[node] = 0;
  return true;
}

// One line of the state record, appended at buf + n (room for recordmax
// bytes in all); the new length, or -1 when it does not fit.
static int putline(char* buf, int n, long long v) {
  if (n < 0) return -1;
  const int k = std::snprintf(buf + n, static_cast<size_t>(recordmax - n), "%lld\n", v);
  return k < 0 || k >= recordmax - n ? -1 : n + k;
}
static int putline(char* buf, int n, uint32_t v) {
  if (n < 0) return -1;
  const int k = std::snprintf(buf + n, static_cast<size_t>(recordmax - n), "%u\n", static_cast<unsigned>(v));
  return k < 0 || k >= recordmax - n ? -1 : n + k;
}
static int putline(char* buf, int n, const int8_t* seq, int node) {
  if (n < 0 || node + 1 >= recordmax - n) return -1;
  tochars(seq, node, buf + n);
  buf[n + node] = '\n';
  buf[n + node + 1] = 0;
  return n + node + 1;
}

// One field of the record by its type: a number, or a sequence of the
// record's node count.
template <class V>
static int putfield(char* b, int at, const Record& rec, const V& v) {
  if constexpr (std::is_array_v<V>)
    return putline(b, at, v, rec.node);
  else if constexpr (std::is_same_v<V, uint32_t>)
    return putline(b, at, v);
  else
    return putline(b, at, static_cast<long long>(v));
}

int formatrecord(char* buf, const Record& r, int first) {
  int n = putline(buf, 0, static_cast<long long>(first));
#define TCR_PUT(kind, m, lo, hi) n = putfield(buf, n, r, r.m);
  TCR_RECORD_FIELDS(TCR_PUT)
#undef TCR_PUT
  if (r.hasend && n >= 0) {
    const int k = std::snprintf(buf + n, static_cast<size_t>(recordmax - n), "%s ", endword);
    n = k < 0 || k >= recordmax - n ? -1 : putline(buf, n + k, r.endlayout, r.node);
  }
  return n;
}

int formatfinal(char* buf, const Record& r) {
  int n = 0;
#define TCR_PUT(m) n = putfield(buf, n, r, r.m);
  TCR_FINAL_FIELDS(TCR_PUT)
#undef TCR_PUT
  if (n < 0 || n + 1 >= recordmax) return -1;
  buf[n++] = '\n';
  buf[n] = 0;
  return n;
}

int writefinal(FILE* f, const Record& r) {
  char buf[recordmax];
  const int n = formatfinal(buf, r);
  if (n < 0) return -1;
  return std::fwrite(buf, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n) ? 0 : -1;
}

int writerecord(FILE* f, const Record& r, int first) {
  char buf[recordmax];
  const int n = formatrecord(buf, r, first);
  if (n < 0) return -1;
  return std::fwrite(buf, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n) ? 0 : -1;
}

