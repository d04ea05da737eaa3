// The grid runtime, reached only through these calls.  The application links
// them to the BOINC API library; test and diagnostic builds link the same
// code against a scripted runtime of their own.
#pragma once

#include <cstdio>

namespace runtime {
void init();
// 0 when the physical name of a logical file is in `physical`.
int resolve(const char* logical, char* physical, int len);
FILE* open(const char* path, const char* mode);
// Nonzero when a checkpoint should be written now.
int timetocheckpoint();
void checkpointcompleted();
// The checkpoint that was due could not be written; it is asked for again.
void checkpointfailed();
void fractiondone(double fraction);
[[noreturn]] void finish(int status);
}  // namespace runtime
