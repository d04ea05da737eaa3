// The state record's fields into the search state and back: the
// application's side of the record formats (record/record.h), which know
// no search state.
#pragma once

#include <cstdio>

#include "record/record.h"

struct State;

// The fields into the state (nodem1 follows from node) and back out of it.
void loadrecord(State& s, const Record& r);
Record staterecord(const State& s);
// The state's checkpoint, and its record with `first` on line 1; 0, or -1
// when the write failed.
int writecheckpoint(FILE* f, const State& s);
int writestaterecord(FILE* f, const State& s, int first);
