#pragma once

#include "app/state/state.h"

// The runtime started, the state loaded and the heads walked: how the unit
// ends, not yet written.  A tool that keeps files of its own beside the
// unit's closes them here, before the result tells a supervisor that the
// unit is over.
Outcome rununit();

// Runs one work unit in the current directory and ends the process: the
// runtime is started, the state loaded, the heads walked, the result written.
// The steps return how the unit stands; only a fault (a file that can't be
// read or written) ends the process from inside one.
[[noreturn]] void appmain();
