// Control of the fuzz runtime (runtime_fuzz.cpp).
#pragma once

#include <csetjmp>
#include <cstdlib>

namespace fuzzrt {
// Where runtime::finish jumps to; it records the status first.
extern std::jmp_buf* finishpoint;
extern int status;
// What runtime::timetocheckpoint answers.
extern int ckptdue;
}  // namespace fuzzrt
