// The two stream calls of POSIX that the readers use and Windows lacks.
#pragma once

#include <cstddef>
#include <cstdio>

namespace appfiles {

// A stream that reads the `len` bytes at `bytes` (at most a few hundred),
// or null.
FILE* openmemory(char* bytes, size_t len);
// getline(): the next line, its '\n' included, into a buffer grown with
// realloc; its length, or -1 at the end of the file or on an error.
ptrdiff_t readline(char** line, size_t* room, FILE* f);

}  // namespace appfiles
