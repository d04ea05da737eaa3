// Which compiled form of the depth-first search and the leaf propagation
// runs.  Every form is the same source, so each finds the same labellings
// with the same draws; they differ only in the instructions the compiler
// may use.  On x86-64 both are compiled a second time for processors with
// BMI1, BMI2, LZCNT and POPCNT (shifts by any register instead of CL
// alone, bit scans without a test for zero, a population count), and the
// propagation a third time for those that also have AVX2 (its byte scans
// 32 at a time), each taken when the processor has it.  The search has no
// byte scans for AVX2 to widen: the avx2 form runs its BMI2 form.
#pragma once

#include <cstdint>

// Where GCC compiles for x86-64, the wider forms are there to take; but
// not the AVX2 form on Windows, where GCC does not align the stack to the
// 32 bytes its spills of AVX registers assume.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TREECENSUS_BMI2 1
#if !defined(_WIN32)
#define TREECENSUS_AVX2 1
#endif
#endif

// From narrowest to widest: a processor that runs a form runs every
// narrower one.
enum class Isa : int8_t { baseline, bmi2, avx2 };

// The form named by TREECENSUS_ISA ("baseline", "bmi2" or "avx2"; unset:
// the argument widest, the widest form this processor and this build run),
// so that one machine can check every form against the others.  Null when
// the name is unknown or names a form wider than widest; why is then in
// *why.
const Isa* chooseisa(const char* name, Isa widest, const char** why);

// The form this process uses, chosen once at start (label/isa.cpp); a bad
// TREECENSUS_ISA stops the program with a message before main.
extern const Isa searchisa;

const char* isaname(Isa isa);

// The search of label/search.h in its BMI2 form (label/dfswide.cpp), for
// State::dfsassign once searchisa is Isa::bmi2 or wider.
struct State;
int searchbmi2(State& s, int d0);
// State::propstep and State::propagate in their BMI2 form
// (label/propwide.cpp) and their AVX2 form (label/propavx2.cpp).
int propstepbmi2(State& s, int a, uint64_t lused, uint64_t sused);
int propagatebmi2(State& s, uint64_t freelabels, uint64_t freeedges);
int propstepavx2(State& s, int a, uint64_t lused, uint64_t sused);
int propagateavx2(State& s, uint64_t freelabels, uint64_t freeedges);
