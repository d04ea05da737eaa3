// The leaf propagation (label/leafprop.h) compiled for x86-64 processors
// with AVX2 besides BMI1, BMI2, LZCNT and POPCNT, taken by
// label/propsearch.cpp once searchisa is Isa::avx2: the same as
// label/propwide.cpp, with the byte scans 32 at a time.
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "label/isa.h"
#include "label/state.h"

#ifdef TREECENSUS_AVX2
#include <immintrin.h>

// The headers label/leafprop.h includes were read above, outside the
// pragma; what it defines itself is compiled for the wider set, its scans
// in their AVX2 form.
#define TREECENSUS_AVX2SCANS 1
#pragma GCC target("avx2,bmi,bmi2,lzcnt,popcnt")
#include "label/leafprop.h"

int propstepavx2(State& s, int a, uint64_t lused, uint64_t sused) { return s.propstep<Isa::avx2>(a, lused, sused); }
int propagateavx2(State& s, uint64_t freelabels, uint64_t freeedges) {
  return s.propagate<Isa::avx2>(freelabels, freeedges);
}
#else
int propstepavx2(State&, int, uint64_t, uint64_t) { std::abort(); }
int propagateavx2(State&, uint64_t, uint64_t) { std::abort(); }
#endif
