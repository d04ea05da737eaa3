#pragma once

#include "app/unit.h"

struct State;

// The runtime started, the state loaded and the heads walked: how the unit
// ends, not yet written.  A tool that keeps files of its own beside the
// unit's closes them here, before the result tells a supervisor that the
// unit is over.
Outcome rununit();

// What the walk does with each tree: the cascade (solvecascade).  A test
// build points it elsewhere to plant hard trees; it is called where the
// cascade would be, so the pointer costs the walk nothing.
extern void (*treesolver)(State& s);
// Called after every tree handed to the cascade; null in the application.
// The diagnostic and test builds use it to observe the walk.
extern void (*ontree)();

// app/result.cpp: a hard tree's line appended to tree.txt, made durable
// before the cascade counts the tree; a failure stops the unit.
void savehardtree(const State& s);

// Runs one work unit in the current directory and ends the process: the
// runtime is started, the state loaded, the heads walked, the result written.
// The steps return how the unit stands; only a fault (a file that can't be
// read or written) ends the process from inside one.
[[noreturn]] void appmain();
