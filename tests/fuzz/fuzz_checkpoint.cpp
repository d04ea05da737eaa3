// ckpt.txt: any bytes are refused or give a state that the checkpoint
// writer turns back into the same record.
#include "app/staterecord.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = openinput(data, size);
  Record r;
  const char* fault = readcheckpoint(f, r);
  std::fclose(f);
  if (fault) return 0;
  checkaccepted(r);
  Record x;
  checknul(
      data, size, [&](FILE* in) { return readcheckpoint(in, x) == nullptr; }, [&] { return samerecord(x, r); });
  for (int i = 0; i < r.node; ++i) {
    FUZZ_CHECK(r.olabel[i] >= 0 && r.olabel[i] < r.node, "accepted label out of range");
    FUZZ_CHECK(r.olayout[i] >= -1 && r.olayout[i] <= maxnode, "accepted saved tree out of range");
  }

  State s;
  loadrecord(s, r);
  Record back;
  fault = roundtrip([&](FILE* out) { writecheckpoint(out, s); },
                    [&](FILE* in) { return readcheckpoint(in, back); });
  FUZZ_CHECK(fault == nullptr, "checkpoint written back is refused");
  FUZZ_CHECK(samerecord(back, r), "checkpoint read back differs");
  // The writer converts in place; the state must be as it was.
  FUZZ_CHECK(std::memcmp(s.layout, r.layout, cap) == 0 && std::memcmp(s.olabel, r.olabel, cap) == 0,
             "writer left the sequences converted");
  return 0;
}
