#pragma once

// Runs one work unit in the current directory and ends the process: the
// runtime is started, the state loaded, the heads walked, the result written.
// The steps return how the unit stands; only a fault (a file that can't be
// read or written) ends the process from inside one.
[[noreturn]] void appmain();
