// The leaf propagation (label/leafprop.h) compiled for x86-64 processors
// with BMI1, BMI2, LZCNT and POPCNT, taken by label/propsearch.cpp once
// searchisa is Isa::bmi2.
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "label/isa.h"
#include "label/state.h"

#ifdef TREECENSUS_BMI2
#include <emmintrin.h>

// The headers label/leafprop.h includes were read above, outside the
// pragma; what it defines itself is compiled for the wider set.
#pragma GCC target("bmi,bmi2,lzcnt,popcnt")
#include "label/leafprop.h"

int propstepbmi2(State& s, int a, uint64_t lused, uint64_t sused) { return s.propstep<Isa::bmi2>(a, lused, sused); }
int propagatebmi2(State& s, uint64_t freelabels, uint64_t freeedges) {
  return s.propagate<Isa::bmi2>(freelabels, freeedges);
}
#else
int propstepbmi2(State&, int, uint64_t, uint64_t) { std::abort(); }
int propagatebmi2(State&, uint64_t, uint64_t) { std::abort(); }
#endif
