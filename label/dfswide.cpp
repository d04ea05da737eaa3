// The depth-first search compiled for x86-64 processors with BMI1, BMI2,
// LZCNT and POPCNT, and the choice between it and the baseline form.
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/testcase.h"
#include "label/isa.h"
#include "label/state.h"

const Isa* chooseisa(const char* name, bool hasbmi2, const char** why) {
  static const Isa forms[] = {Isa::baseline, Isa::bmi2};
  if (name == nullptr) return &forms[hasbmi2 ? 1 : 0];
  for (const Isa& f : forms) {
    if (std::strcmp(name, isaname(f)) != 0) continue;
    if (f == Isa::bmi2 && !hasbmi2) {
      *why = "this processor lacks BMI1, BMI2, LZCNT or POPCNT";
      return nullptr;
    }
    return &f;
  }
  *why = "the forms are baseline and bmi2";
  return nullptr;
}

const char* isaname(Isa isa) { return isa == Isa::bmi2 ? "bmi2" : "baseline"; }

static bool hasbmi2() {
#ifdef TREECENSUS_BMI2
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("lzcnt") &&
         __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

static Isa startisa() {
  const char* name = std::getenv("TREECENSUS_ISA");
  const char* why = "";
  const Isa* isa = chooseisa(name, hasbmi2(), &why);
  if (isa == nullptr) {
    std::fprintf(stderr, "TREECENSUS_ISA=%s: %s\n", name, why);
    std::exit(2);
  }
  return *isa;
}

const Isa searchisa = startisa();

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
  return q <= 32 ? search<true, countdeep>(s, d0) : search<false, countdeep>(s, d0);
}
#else
int searchbmi2(State&, int) { std::abort(); }
#endif
