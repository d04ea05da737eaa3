#pragma once

// Runs one work unit in the current directory and ends the process: the
// runtime is started, the state loaded, the heads walked, the result written.
[[noreturn]] void appmain();
