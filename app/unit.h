// The application's steps over one work unit, on the search state: loading
// it, walking its heads, checkpoints and progress, and the result.
#pragma once

struct State;

// Where the walk of a unit stands when a step returns: heads left to
// compute, or the way the unit ends.  Only appmain acts on an end.
enum class Outcome {
  computing,     // the state is loaded, or a head finished, and heads are left
  final,         // every head is done or the enumeration ran out: the final result
  continuation,  // the work limit was passed at a batch end: the continuation record
  complete,      // a complete result of this unit is already there: nothing to write
};

// app/input.cpp
Outcome readinput(State& s);

// app/driver.cpp
Outcome runheads(State& s);
Outcome processhead(State& s);
// Whether the walk has handed over the unit's end tree.
bool atend(const State& s);

// app/checkpoint.cpp
void savecheckpoint(State& s);
double fractiondone(const State& s);
// Called when a checkpoint is due, before it is written; null in the
// application.  A tool that keeps a file of its own per tree makes it hold
// every tree up to this state, so that a run resumed from the checkpoint
// finds it complete.
extern void (*oncheckpoint)();

// app/result.cpp
void saveresult(const State& s);
void savecontinuation(const State& s);
// Writes what the outcome asks for and ends the process: the one way out
// of a unit that did not fail.
[[noreturn]] void endunit(const State& s, Outcome end);
