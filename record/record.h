// The text files of a work unit: the plain and continuation forms of the
// work unit, the checkpoint, and the result.  Every field is checked on
// reading; a reader returns null on success or a short text naming the
// fault, with the line it was found on ("line 3: not a number"); the text
// lives until the next fault.  Shared by the application and the census
// tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "core/limits.h"

using limits::cap;
using limits::maxnode;

// Lines 2 to 11 of the state record, in file order: the members of the
// search state that a checkpoint and a continuation carry (line 1 is the
// node count), and how each line is read.  Record, the reader and the
// writer here, and the application's copies to and from the state
// (app/staterecord.h), are all made from this one list.
//   X(kind, member, low, high): a counter within low to high, the hard
//   count, the generator state, the current tree (a starting tree), the
//   saved tree, or the saved labelling.
#define TCR_RECORD_FIELDS(X)                  \
  X(counter, headcount, mincount, INT64_MAX)  \
  X(counter, count, 0, maxcount)              \
  X(counter, dfscount, 0, maxcount)           \
  X(counter, matchcount, 0, maxcount)         \
  X(hard, hardcount, 0, 0)                    \
  X(seed, rnum, 0, 0)                         \
  X(tree, layout, 0, 0)                       \
  X(saved, olayout, 0, 0)                     \
  X(labelling, olabel, 0, 0)                  \
  X(counter, workpoint, 0, maxwork)

// The lines of the state record: the node count, then one per field.
#define TCR_RECORD_LINE(kind, m, lo, hi) +1
constexpr int recordlines = 1 TCR_RECORD_FIELDS(TCR_RECORD_LINE);
#undef TCR_RECORD_LINE

// The final form of result.txt: these fields of the record, one a line in
// this order, then an empty line.  Its line 1, the trees handed over, is
// never negative, which tells it from a continuation (line 1 is -node);
// its tree, the last handed over, gives the node count by its length.
// Each field is read with its kind and bounds from TCR_RECORD_FIELDS.
#define TCR_FINAL_FIELDS(X) \
  X(count) X(dfscount) X(headcount) X(matchcount) X(hardcount) X(layout) X(rnum) X(workpoint)
#define TCR_FINAL_LINE(m) +1
constexpr int finallines = 0 TCR_FINAL_FIELDS(TCR_FINAL_LINE);
#undef TCR_FINAL_LINE

// The type of a field by its kind: the type of its member in the search
// state (which app/staterecord.cpp checks).
namespace recordkind {
using counter = int64_t;
using hard = int;
using seed = uint32_t;
using tree = int8_t[cap];
using saved = int8_t[cap];
using labelling = int8_t[cap];
}  // namespace recordkind

// The fields of the state record; the plain form fills node, headcount, rnum
// and layout.  A unit may end inside a head: then hasend is 1 and endlayout
// holds the last tree it hands over.  The end is no line of the recordlines; it
// follows them as one more line, "end <tree>", only in a unit that has one,
// so that every record of a unit without an end reads and writes as ever.
struct Record {
  int node = 0;
#define TCR_RECORD_MEMBER(kind, m, lo, hi) recordkind::kind m = {};
  TCR_RECORD_FIELDS(TCR_RECORD_MEMBER)
#undef TCR_RECORD_MEMBER
  int hasend = 0;
  int8_t endlayout[cap] = {};
};

enum class Form { plain, continuation, final };

// White-space separated fields of bounded length read from a stream; a
// longer field is a fault, so no line can overrun a buffer.
class Scanner {
 public:
  explicit Scanner(FILE* f) : f_(f) {}
  // The next field, or null at the end of the file, on an overlong field
  // or on a NUL byte.
  const char* next();
  bool overlong() const { return overlong_; }
  bool nul() const { return nul_; }
  // The line, from 1, of the field last returned or of the place where
  // next() met the end or a fault.
  int line() const { return fieldline_; }
  // The next call of next() gives the field last returned once more.
  void again() { again_ = true; }

 private:
  FILE* f_;
  bool again_ = false;
  char buf_[64];
  bool overlong_ = false;
  bool nul_ = false;
  int line_ = 1;
  int fieldline_ = 1;
};

const char* readint(Scanner& in, int& v);
const char* readint64(Scanner& in, int64_t& v);
const char* readuint32(Scanner& in, uint32_t& v);

// A line of exactly `node` characters, each 48 + value, into seq[0..node-1].
const char* readsequence(Scanner& in, int node, int8_t* seq);
// The starting tree of a walk: a canonical level sequence that is the
// representative of its free tree, with at least two children at the root.
const char* checkstarttree(const int8_t* seq, int node);
const char* checklabelling(const int8_t* seq, int node);

// data.txt: plain form (node count, heads, seed, starting tree, and as an
// optional fifth line the end tree) or, with a node count of 0 or less, the
// continuation form (the state record, and its end line when the unit has
// an end).  An end must be a tree of the enumeration after the start.
const char* readworkunit(FILE* f, Record& r, Form& form);
// ckpt.txt: the state record with a positive node count (and the end line,
// line 12, for a unit with an end), then the line "<crc> <length>" over the
// bytes of the lines before it: the POSIX cksum of them, so that
// `head -n 11 ckpt.txt | cksum` (12 with an end) prints the same line.  A
// checkpoint is the application's own file; the checksum tells a damaged
// one from a sound one, which the field checks alone can't (a flipped digit
// is still a number).  Nothing may follow the checksum line.
const char* readcheckpoint(FILE* f, Record& r);
int writecheckpoint(FILE* f, const Record& r);
uint32_t cksum(const char* bytes, size_t len);

// result.txt: the final form (finallines fields and an empty line) or the
// continuation form; the hard-tree lines that follow are counted and
// checked, and each is handed to `keep` when it is given.
struct Result {
  Form form = Form::final;
  Record rec;
  int64_t treelines = 0;
};
using Treekeeper = std::function<void(const int8_t* seq, int node)>;
const char* readresult(FILE* f, Result& r, const Treekeeper& keep = nullptr);

// True when seq is the last tree of its head in the enumeration.
bool lastinhead(const int8_t* seq, int node);
// Whether r's end is the same as unit's (both none, or the same tree).
bool sameend(const Record& r, const Record& unit);
// Whether a checkpoint can be a later state of the walk of `unit` (the work
// unit as loaded from data.txt): the same node count, counters not below
// the unit's, no more heads finished than trees handed over, a tree at or
// after the unit's start tree and not after its end, and the unit's end.
// Null when it can, else the contradiction.
const char* checkbelongs(const Record& ck, const Record& unit);
// Whether a result is the complete result of `unit`: a later state of it
// as for a checkpoint (a final form carries no end, so only its tree is
// held against the end); a final form on the unit's end tree, or on the
// last tree of a head (the enumeration's last tree when heads are left, and
// with no heads left when the unit has an end it did not reach), or a
// continuation past the work limit after at least one batch; and the trees
// it counts, walked from the unit's start, end on its last tree having
// finished the heads it counts.
const char* checkresultof(const Result& res, const Record& unit);

// The character form of a sequence in the files: value v is the character
// 48 + v, so that -1 to 39 are all printable, from '/' to 'W'.  tochars
// writes `node` characters and a zero byte into text (room for cap bytes).
void tochars(const int8_t* seq, int node, char* text);
// The `node` characters of text as values into seq, and a zero byte after
// them; false when a character stands for a value outside lo to hi.
bool fromchars(const char* text, int node, int8_t* seq, int lo, int hi);

// The state record of recordlines lines with `first` on line 1 (node in a
// checkpoint, -node in a continuation), the sequences in character form,
// and the end line when the record has an end, into buf (room for
// recordmax bytes); its length, or -1.
constexpr int recordmax = 512;
int formatrecord(char* buf, const Record& r, int first);
// The final form of result.txt (TCR_FINAL_FIELDS) into buf (room for
// recordmax bytes), its empty line included; its length, or -1.
int formatfinal(char* buf, const Record& r);
int writefinal(FILE* f, const Record& r);
// Writes the same record; 0, or -1 when the write failed.
int writerecord(FILE* f, const Record& r, int first);
