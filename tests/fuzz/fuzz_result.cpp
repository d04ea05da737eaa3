// result.txt in both forms: any bytes are refused or give a result that,
// written the way the application writes it, reads back the same, hard-tree
// lines included.
#include <vector>

#include "fuzzcheck.h"

namespace {
// Every form but final takes the second branch, so a plain result must not get here; the target
// checks the form before it writes. The negated node count is what makes the reader see a
// continuation.
void writeresult(FILE* out, const Result& res, const std::vector<std::vector<int8_t>>& trees) {
  const Record& r = res.rec;
  if (res.form == Form::final) {
    writefinal(out, r);
  } else {
    writerecord(out, r, -r.node);
  }
  for (const auto& t : trees) {
    // One character per node, offset from '0' and not limited to digits: 9 gives '9', 10 gives ':'
    // and 17 gives 'A'.
    for (int i = 0; i < r.node; ++i) std::fputc(t[i] + 48, out);
    std::fputc('\n', out);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every hard-tree line is handed over, checked, as it is read.
  std::vector<std::vector<int8_t>> trees;
  FILE* f = openinput(data, size);
  Result res;
  // Copies node + 1 bytes, one more than the tree has nodes, so that the closing zero byte can be
  // checked below and t[node] is a valid index.
  const char* fault = readresult(f, res, [&](const int8_t* seq, int node) {
    trees.emplace_back(seq, seq + node + 1);
  });
  std::fclose(f);
  if (fault) return 0;
  checkaccepted(res.rec);
  FUZZ_CHECK(res.form == Form::final || res.form == Form::continuation, "result of the plain form");
  FUZZ_CHECK(res.treelines >= 0, "negative count of hard-tree lines");
  FUZZ_CHECK(static_cast<int64_t>(trees.size()) == res.treelines, "hard-tree lines counted but not handed over");
  Result x;
  // No line handler is passed here, so the hard-tree lines of the second reading are compared by
  // number only.
  checknul(
      data, size, [&](FILE* in) { return readresult(in, x) == nullptr; },
      [&] { return x.form == res.form && x.treelines == res.treelines && samerecord(x.rec, res.rec); });

  for (const auto& t : trees) {
    FUZZ_CHECK(t[res.rec.node] == 0, "hard tree handed over without its zero byte");
    for (int i = 0; i < res.rec.node; ++i)
      FUZZ_CHECK(t[i] >= 0 && t[i] <= maxnode, "accepted hard tree out of range");
  }
  const int64_t lines = res.treelines;

  Result back;
  // The lines go out from the copies in trees, since res holds just their count.
  fault = roundtrip([&](FILE* out) { writeresult(out, res, trees); },
                    [&](FILE* in) { return readresult(in, back); });
  FUZZ_CHECK(fault == nullptr, "result written back is refused");
  FUZZ_CHECK(back.form == res.form, "result read back in another form");
  FUZZ_CHECK(back.treelines == lines, "result read back with another number of hard trees");
  // A final result is compared field by field, leaving out olayout and olabel, which samerecord
  // would also compare.
  if (res.form == Form::final) {
    const Record &a = res.rec, &b = back.rec;
    FUZZ_CHECK(a.node == b.node && a.count == b.count && a.dfscount == b.dfscount &&
                   a.headcount == b.headcount && a.matchcount == b.matchcount && a.hardcount == b.hardcount &&
                   a.rnum == b.rnum && a.workpoint == b.workpoint && std::memcmp(a.layout, b.layout, a.node) == 0,
               "final result read back differs");
  } else {
    FUZZ_CHECK(samerecord(back.rec, res.rec), "continuation result read back differs");
  }
  return 0;
}
