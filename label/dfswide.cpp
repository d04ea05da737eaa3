// The depth-first search compiled for x86-64 processors with BMI1, BMI2,
// LZCNT and POPCNT, and the choice of the form that runs.
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/testcase.h"
#include "label/isa.h"
#include "label/state.h"

namespace {
constexpr Isa forms[] = {Isa::baseline, Isa::bmi2, Isa::avx2};
constexpr const char* formnames[] = {"baseline", "bmi2", "avx2"};
// Why a processor cannot run the form, by form.
constexpr const char* lacking[] = {
    "", "this processor lacks BMI1, BMI2, LZCNT or POPCNT (or this build has no BMI2 form)",
    "this processor lacks AVX2, BMI1, BMI2, LZCNT or POPCNT (or this build has no AVX2 form)"};
int index(Isa isa) { return static_cast<int>(isa); }
}  // namespace

const Isa* chooseisa(const char* name, Isa widest, const char** why) {
  if (name == nullptr) return &forms[index(widest)];
  for (const Isa& f : forms) {
    if (std::strcmp(name, isaname(f)) != 0) continue;
    if (index(f) > index(widest)) {
      *why = lacking[index(f)];
      return nullptr;
    }
    return &f;
  }
  *why = "the forms are baseline, bmi2 and avx2";
  return nullptr;
}

const char* isaname(Isa isa) { return formnames[index(isa)]; }

static Isa widestisa() {
#ifdef TREECENSUS_BMI2
  __builtin_cpu_init();
  if (!(__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("lzcnt") &&
        __builtin_cpu_supports("popcnt")))
    return Isa::baseline;
#ifdef TREECENSUS_AVX2
  // The check for AVX2 includes the system's saving of the vector
  // registers on a switch.
  if (__builtin_cpu_supports("avx2")) return Isa::avx2;
#endif
  return Isa::bmi2;
#else
  return Isa::baseline;
#endif
}

static Isa startisa() {
  const char* name = std::getenv("TREECENSUS_ISA");
  const char* why = "";
  const Isa* isa = chooseisa(name, widestisa(), &why);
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
  return q <= 32 ? search<true, countdeep>(s, d0) : search<false, countwide>(s, d0);
}
#else
int searchbmi2(State&, int) { std::abort(); }
#endif
