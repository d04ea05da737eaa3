// data.txt in both forms: any bytes are either refused with a fault or give
// a record that the application can use and that reads back the same after
// it is written in the same form.
#include "app/staterecord.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = openinput(data, size);
  Record r;
  // Starts as the one form a work unit may not have, so a reader that accepts the input without
  // setting the form fails the check below. xform and backform start the same way.
  Form form = Form::final;
  const char* fault = readworkunit(f, r, form);
  std::fclose(f);
  if (fault) return 0;
  FUZZ_CHECK(form == Form::plain || form == Form::continuation, "work unit of the final form");
  checkaccepted(r);
  Record x;
  Form xform = Form::final;
  checknul(
      data, size, [&](FILE* in) { return readworkunit(in, x, xform) == nullptr; },
      [&] { return xform == form && samerecord(x, r); });

  Record back;
  Form backform = Form::final;
  if (form == Form::plain) {
    fault = roundtrip(
        [&](FILE* out) {
          // The terminator goes to index r.node, so cap must exceed maxnode, the upper bound
          // checkaccepted has put on the node count.
          char tree[cap];
          for (int i = 0; i < r.node; ++i) tree[i] = static_cast<char>(r.layout[i] + 48);
          tree[r.node] = 0;
          // Four lines: node count, headcount, rnum and the tree, where levels 0 1 1 are written
          // as 011.
          std::fprintf(out, "%d\n%lld\n%u\n%s\n", r.node, static_cast<long long>(r.headcount),
                       static_cast<unsigned>(r.rnum), tree);
        },
        [&](FILE* in) { return readworkunit(in, back, backform); });
    FUZZ_CHECK(fault == nullptr, "plain form written back is refused");
    FUZZ_CHECK(backform == Form::plain, "plain form read back as another form");
    // Just the four values written above are compared; the counters and the saved labelling are
    // not part of this text.
    FUZZ_CHECK(back.node == r.node && back.headcount == r.headcount && back.rnum == r.rnum &&
                   std::memcmp(back.layout, r.layout, r.node) == 0,
               "plain form read back differs");
  } else {
    // Checked before the record is loaded into a state: labels run from 0 to node - 1.
    for (int i = 0; i < r.node; ++i)
      FUZZ_CHECK(r.olabel[i] >= 0 && r.olabel[i] < r.node, "accepted label out of range");
    State s;
    loadrecord(s, r);
    // This writer takes a State, hence the detour through loadrecord; the comparison is still with
    // r, the record first read.
    fault = roundtrip([&](FILE* out) { writestaterecord(out, s, -r.node); },
                      [&](FILE* in) { return readworkunit(in, back, backform); });
    FUZZ_CHECK(fault == nullptr, "continuation written back is refused");
    FUZZ_CHECK(backform == Form::continuation, "continuation read back as another form");
    FUZZ_CHECK(samerecord(back, r), "continuation read back differs");
  }
  return 0;
}
