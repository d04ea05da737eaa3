// Every fixed limit of the census in one table.  Each value is part of the
// computed result: a different one changes draws, counters or the place where
// a unit stops, so results from different builds would no longer agree.
#pragma once

#include <cstdint>

namespace limits {

// Trees.  The byte arrays hold node values and a zero byte at index node.
constexpr int maxnode = 39;
constexpr int cap = maxnode + 1;
// Pairs of non-root nodes the swap search may exchange: at most
// (maxnode - 1) (maxnode - 2) / 2 = 703, each packed as i * pairbase + j.
constexpr int maxpairs = 800;
constexpr int pairbase = 256;
// The pending pairs of the leaf propagation: one (entry, label) pair per
// waiting leaf.
constexpr int maxpending = 2 * cap;

// Driver.  A checkpoint is offered and the work limit tested only at a head
// boundary and after every batch of trees, never on the per-tree path.
constexpr int batch = 20000;
// A unit whose work counter passes this at a batch end is cut off and
// handed on as a continuation; also the denominator of the work part of
// the progress fraction.
constexpr double worklimit = 5e11;

// Cascade.  The depth-first and propagation passes start at the first
// budget and double it from pass to pass; the doubling after the last pass
// leaves the final budget for the propagation and swap stages.
constexpr int firstbudget = 500;
constexpr int passes = 6;
constexpr int lastbudget = firstbudget << (passes - 1);
constexpr int finalbudget = firstbudget << passes;
static_assert(firstbudget > 0 && passes >= 1 && finalbudget / firstbudget == 1 << passes,
              "the budgets of every pass fit an int");
// Attempts of the propagation stage inside a pass and of the final one.
constexpr int proptries = 50;
constexpr int finalproptries = 300;

// Pair-swap stage: the step taken off the budget per iteration, the number
// of calls with random restarts between them, the budget of one call (so
// swapbudget / swapstep iterations), and the coin: a draw above it refuses
// a worse move.
constexpr int swapstep = 30;
constexpr int swapcalls = 301;
constexpr int swapbudget = 60000;
constexpr int swapiterations = swapbudget / swapstep;
constexpr int swapcoin = 16383;
constexpr int maxtabu = maxnode / 3;

// Work counted per strategy, beside the tries of the searches: the leaf
// propagation per free label, the swap search per iteration.
constexpr int propworkperlabel = 40;
constexpr int64_t swapworkperiter = 300;

}  // namespace limits
