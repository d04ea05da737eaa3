// The choice of the form of the search and the propagation that runs
// (label/isa.h): the widest this processor and this build have, or the one
// TREECENSUS_ISA names.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "label/isa.h"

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
