/*
 * Moves the search state into a Record and back through one field list expanded for both
 * directions, so that loading and saving can't drift apart; both writers go through such a copy.
 */
#include "app/staterecord.h"

#include <cstring>
#include <type_traits>

#include "label/state.h"

// The copies below move raw bytes, so a size check alone would let an int land in a uint32_t
// member unnoticed.
#define TCR_SAMETYPE(kind, m, lo, hi)                                          \
  static_assert(std::is_same_v<decltype(Record::m), decltype(State::m)>, \
                #m " has another type in Record than in State");
TCR_RECORD_FIELDS(TCR_SAMETYPE)
#undef TCR_SAMETYPE
#define TCR_COPY(from, to) \
  static_assert(sizeof(to) == sizeof(from), "a record field and its member differ"); \
  std::memcpy(&(to), &(from), sizeof(to));

void loadrecord(State& s, const Record& r) {
  s.node = r.node;
  s.nodem1 = r.node - 1;
  s.hasend = r.hasend;
  TCR_COPY(r.endlayout, s.endlayout)
#define TCR_LOAD(kind, m, lo, hi) TCR_COPY(r.m, s.m)
  TCR_RECORD_FIELDS(TCR_LOAD)
#undef TCR_LOAD
}

Record staterecord(const State& s) {
  Record r;
  r.node = s.node;
  r.hasend = s.hasend;
  TCR_COPY(s.endlayout, r.endlayout)
#define TCR_SAVE(kind, m, lo, hi) TCR_COPY(s.m, r.m)
  TCR_RECORD_FIELDS(TCR_SAVE)
#undef TCR_SAVE
  return r;
}
#undef TCR_COPY

// The Record argument selects the other overload, so this doesn't call itself.
int writecheckpoint(FILE* f, const State& s) { return writecheckpoint(f, staterecord(s)); }
// savecontinuation passes -node as `first`: -39 for 39 nodes.
int writestaterecord(FILE* f, const State& s, int first) { return writerecord(f, staterecord(s), first); }
