/*
 * Turns the white-space separated fields of work units, checkpoints and results into a Record or
 * Result, and a Record back into text. A Scanner hands out one field at a time; each reader
 * returns null or a fault text, and the first fault stops the chain, so that online can put the
 * line number to it. The node count has to be known and checked before any sequence is read, since
 * it sets the length expected. loadrecord and staterecord carry the values between a Record and
 * the State that the search works on, and writerecord writes the fields in the order readrest
 * takes them.
 */
#include "app/record.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
// CR counts as space, so a file with CR LF line ends reads the same.
int isspacechar(int c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f'; }
}  // namespace

// The pointer returned is into the scanner's one buffer and holds only until the next call. Null
// means the end of the file unless nul_ or overlong_ is set.
const char* Scanner::next() {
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
    // One place is kept for the terminating NUL.
    if (n + 1 >= sizeof buf_) {
      overlong_ = true;
      return nullptr;
    }
    buf_[n++] = static_cast<char>(c);
    c = std::getc(f_);
  }
  // The separator is already consumed, so its line end must be counted here or every later field
  // would be placed too early. fieldline_ was set before and still names this field's line.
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

// strtoll by itself would take "12x" as 12. A lone sign is refused, as nothing is left after it.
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
  // strtoll sets errno on overflow but never clears it; an old ERANGE would refuse a good number.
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
  // No sign is allowed, because strtoull accepts "-1" and wraps it to a huge value.
  if (!decimal(t, false)) return "not an unsigned number";
  errno = 0;
  const unsigned long long x = std::strtoull(t, nullptr, 10);
  if (errno == ERANGE || x > UINT32_MAX) return "number out of range";
  v = static_cast<uint32_t>(x);
  return nullptr;
}

const char* readsequence(Scanner& in, int node, int8_t* seq) {
  const char* t = in.next();
  if (!t) return missing(in);
  // Must come before fromchars, which takes node characters without looking for the end of the
  // text.
  if (static_cast<int>(std::strlen(t)) != node) return "sequence length differs from the node count";
  // -1 stands for "no saved tree" in olayout.
  if (!fromchars(t, node, seq, -1, maxnode)) return "character out of range in a sequence";
  return nullptr;
}

// Sibling subtrees must come in non-increasing lexicographic order.
static bool canonical(const int8_t* seq, int node) {
  // The first place after the subtree of v: in 0 1 2 2 1 the subtree at place 1 ends at 4.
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
        // When one subtree is the beginning of the other, the longer is the greater. In 0 1 1 2
        // the children are 1 and 1 2, so the first is less and the tree is refused; 0 1 2 1
        // passes.
        const bool less = (i < la && i < lb) ? seq[prev + i] < seq[c + i] : la < lb;
        if (less) return false;
      }
      prev = c;
      prevend = cend;
    }
  }
  return true;
}

// The order matters: the later checks take it for granted that seq is a level sequence. Depth may
// fall by any amount but rise only by one, so 0 1 3 is refused.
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

// readsequence lets -1 to maxnode through; a label must lie in 0 to node - 1.
const char* checklabelling(const int8_t* seq, int node) {
  for (int i = 0; i < node; ++i)
    if (seq[i] < 0 || seq[i] >= node) return "label out of range in the saved labelling";
  return nullptr;
}

static const char* checknode(int node) {
  return (node < 3 || node > maxnode) ? "node count out of range 3 to 39" : nullptr;
}

// Counters are never negative, and are kept far from the ends of their
// types, so that counting on from a loaded value can never overflow.  Each
// is checked as it is read, so that a fault names the counter's own line.
static const char* widecounter(int64_t v, bool nonnegative) {
  // Half the range of int64_t, which leaves about 2^62 further steps before an overflow.
  constexpr int64_t far = int64_t{1} << 62;
  if (nonnegative && v < 0) return "negative counter";
  if (v > far || v < -far) return "counter out of range";
  return nullptr;
}

static const char* readcounter(Scanner& in, int64_t& v, bool nonnegative) {
  if (const char* fault = readint64(in, v)) return fault;
  return widecounter(v, nonnegative);
}

static const char* readhardcount(Scanner& in, int& v) {
  if (const char* fault = readint(in, v)) return fault;
  if (v < 0) return "negative counter";
  if (v > (1 << 30)) return "counter out of range";
  return nullptr;
}

// Lines 2 to 11 of the state record.
static const char* readrest(Scanner& in, Record& r) {
  const char* fault = nullptr;
  // The chain runs in file order and stops at the first fault. checkstarttree stands directly
  // after the layout is read, so that its fault names the layout's line and not a later one.
  if ((fault = readcounter(in, r.headcount, false)) || (fault = readcounter(in, r.count, true)) ||
      (fault = readcounter(in, r.dfscount, true)) || (fault = readcounter(in, r.matchcount, true)) ||
      (fault = readhardcount(in, r.hardcount)) || (fault = readuint32(in, r.rnum)) ||
      (fault = readsequence(in, r.node, r.layout)) || (fault = checkstarttree(r.layout, r.node)) ||
      (fault = readsequence(in, r.node, r.olayout)) || (fault = readsequence(in, r.node, r.olabel)) ||
      (fault = checklabelling(r.olabel, r.node)) || (fault = readcounter(in, r.workpoint, false)))
    return fault;
  return nullptr;
}

static const char* workunit(Scanner& in, Record& r, Form& form) {
  const char* fault = readint(in, r.node);
  if (fault) return fault;
  // The sign tells the form: 20 is a plain unit, -20 a continuation of 20 nodes. Zero comes this
  // way too and is refused by checknode.
  if (r.node < 1) {
    form = Form::continuation;
    // Checked before the negation, which would overflow for INT_MIN.
    if (r.node < -maxnode) return "node count out of range 3 to 39";
    r.node = -r.node;
    if ((fault = checknode(r.node))) return fault;
    return readrest(in, r);
  }
  form = Form::plain;
  if ((fault = checknode(r.node)) || (fault = readcounter(in, r.headcount, false)) ||
      (fault = readuint32(in, r.rnum)) || (fault = readsequence(in, r.node, r.layout)))
    return fault;
  return checkstarttree(r.layout, r.node);
}

const char* readworkunit(FILE* f, Record& r, Form& form) {
  Scanner in(f);
  r = Record{};
  return online(in, workunit(in, r, form));
}

static const char* checkpoint(Scanner& in, Record& r) {
  const char* fault = readint(in, r.node);
  if (fault) return fault;
  // A negative count fails here, so a continuation is not taken for a checkpoint.
  if ((fault = checknode(r.node))) return fault;
  return readrest(in, r);
}

const char* readcheckpoint(FILE* f, Record& r) {
  Scanner in(f);
  r = Record{};
  return online(in, checkpoint(in, r));
}

static const char* result(Scanner& in, Result& res, const Treekeeper& keep) {
  Record& r = res.rec;
  int64_t first = 0;
  const char* fault = readint64(in, first);
  if (fault) return fault;
  if (first < 0) {
    res.form = Form::continuation;
    // Tested in 64 bits before the cast: -4294967316 would otherwise narrow to 20 nodes.
    if (first < -maxnode) return "node count out of range 3 to 39";
    r.node = static_cast<int>(-first);
    if ((fault = checknode(r.node)) || (fault = readrest(in, r))) return fault;
  } else {
    res.form = Form::final;
    r.count = first;
    // A final result has its own order, with dfscount before headcount, and carries no saved tree
    // or labelling.
    if ((fault = widecounter(r.count, true)) || (fault = readcounter(in, r.dfscount, true)) ||
        (fault = readcounter(in, r.headcount, false)) || (fault = readcounter(in, r.matchcount, true)) ||
        (fault = readhardcount(in, r.hardcount)))
      return fault;
    // The node count of a final result is the length of its last tree.
    const char* t = in.next();
    if (!t) return missing(in);
    r.node = static_cast<int>(std::strlen(t));
    if ((fault = checknode(r.node))) return fault;
    if (!fromchars(t, r.node, r.layout, -1, maxnode)) return "character out of range in a sequence";
    if ((fault = checkstarttree(r.layout, r.node)) || (fault = readuint32(in, r.rnum)) ||
        (fault = readcounter(in, r.workpoint, false)))
      return fault;
  }
  // Trees are passed to keep as they are read, so a fault on a later line comes after earlier ones
  // were handed over. seq lives for one turn only; keep has to copy what it wants to hold.
  for (const char* t; (t = in.next());) {
    int8_t seq[cap] = {};
    if (static_cast<int>(std::strlen(t)) != r.node) return "hard tree of the wrong length";
    if (!fromchars(t, r.node, seq, 0, maxnode)) return "character out of range in a hard tree";
    if (keep) keep(seq, r.node);
    ++res.treelines;
  }
  // The loop ends on any null from next; only a plain end of file is no fault.
  if (in.overlong()) return "overlong hard-tree line";
  if (in.nul()) return "NUL byte in a hard-tree line";
  return nullptr;
}

const char* readresult(FILE* f, Result& res, const Treekeeper& keep) {
  Scanner in(f);
  res = Result{};
  return online(in, result(in, res, keep));
}

// totalheadcount and startlayout are left alone: readinput sets them from the unit, also when a
// checkpoint is loaded. nodem1 is not in the record and must follow node.
void loadrecord(State& s, const Record& r) {
  s.node = r.node;
  s.nodem1 = r.node - 1;
  s.headcount = r.headcount;
  s.count = r.count;
  s.dfscount = r.dfscount;
  s.matchcount = r.matchcount;
  s.hardcount = r.hardcount;
  s.rnum = r.rnum;
  s.workpoint = r.workpoint;
  std::memcpy(s.layout, r.layout, cap);
  std::memcpy(s.olayout, r.olayout, cap);
  std::memcpy(s.olabel, r.olabel, cap);
}

Record staterecord(const State& s) {
  Record r;
  r.node = s.node;
  r.headcount = s.headcount;
  r.count = s.count;
  r.dfscount = s.dfscount;
  r.matchcount = s.matchcount;
  r.hardcount = s.hardcount;
  r.rnum = s.rnum;
  r.workpoint = s.workpoint;
  std::memcpy(r.layout, s.layout, cap);
  std::memcpy(r.olayout, s.olayout, cap);
  std::memcpy(r.olabel, s.olabel, cap);
  return r;
}

// One character per entry, counted from '0': 10 becomes ':', 39 'W' and -1 '/'. text needs node +
// 1 places.
void tochars(const int8_t* seq, int node, char* text) {
  for (int i = 0; i < node; ++i) text[i] = static_cast<char>(48 + seq[i]);
  text[node] = 0;
}

// seq needs node + 1 places for the closing zero. On false it is partly overwritten.
bool fromchars(const char* text, int node, int8_t* seq, int lo, int hi) {
  for (int i = 0; i < node; ++i) {
    const int v = static_cast<unsigned char>(text[i]) - 48;
    if (v < lo || v > hi) return false;
    seq[i] = static_cast<int8_t>(v);
  }
  seq[node] = 0;
  return true;
}

// first is written in place of r.node, so that the caller can give the negated count that marks a
// continuation.
int writerecord(FILE* f, const Record& r, int first) {
  char layout[cap], olayout[cap], olabel[cap];
  tochars(r.layout, r.node, layout);
  tochars(r.olayout, r.node, olayout);
  tochars(r.olabel, r.node, olabel);
  const int n = std::fprintf(f, "%d\n%lld\n%lld\n%lld\n", first, static_cast<long long>(r.headcount),
                             static_cast<long long>(r.count), static_cast<long long>(r.dfscount));
  const int m = std::fprintf(f, "%lld\n%d\n%u\n%s\n%s\n%s\n%lld\n", static_cast<long long>(r.matchcount),
                             r.hardcount, static_cast<unsigned>(r.rnum), layout, olayout, olabel,
                             static_cast<long long>(r.workpoint));
  // Success means only that the stream took the text; errors on flushing show when the file is
  // closed.
  return (n < 0 || m < 0) ? -1 : 0;
}

int writestaterecord(FILE* f, const State& s, int first) { return writerecord(f, staterecord(s), first); }
