// The depth-first search compiled for x86-64 processors with BMI1, BMI2,
// LZCNT and POPCNT.
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/testcase.h"
#include "label/isa.h"
#include "label/state.h"

#ifdef TREECENSUS_BMI2
// Everything the header below defines lies in an unnamed namespace, this
// file's own: no function compiled here for the wider set can stand in at
// link time for a baseline one of the same name.  The headers it includes
// were read above, outside the pragma.
#pragma GCC target("bmi,bmi2,lzcnt,popcnt")
#include "label/search.h"

int searchbmi2(State& s, int d0) {
  const int q = s.nodem1;
  if (q < deepfrom) return search<true, countshallow>(s, d0);
  return q <= 32 ? search<true, countdeep>(s, d0) : search<false, countwide>(s, d0);
}
#else
int searchbmi2(State&, int) { std::abort(); }
#endif
