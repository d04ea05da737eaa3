// result.txt in both forms: any bytes are refused or give a result that,
// written the way the application writes it, reads back the same, hard-tree
// lines included.
#include <memory>

#include "fuzzcheck.h"

namespace {
constexpr int64_t room = 4096;  // more lines than an input of libFuzzer's length can hold
int8_t trees[room][cap];

void writeresult(FILE* out, const Result& res, int64_t lines) {
  const Record& r = res.rec;
  if (res.form == Form::final) {
    char tree[cap];
    for (int i = 0; i < r.node; ++i) tree[i] = static_cast<char>(r.layout[i] + 48);
    tree[r.node] = 0;
    std::fprintf(out, "%lld\n%lld\n%lld\n%lld\n%d\n%s\n%u\n%lld\n\n", static_cast<long long>(r.count),
                 static_cast<long long>(r.dfscount), static_cast<long long>(r.headcount),
                 static_cast<long long>(r.matchcount), r.hardcount, tree, static_cast<unsigned>(r.rnum),
                 static_cast<long long>(r.workpoint));
  } else {
    State s;
    loadrecord(s, r);
    writestaterecord(out, s, -r.node);
  }
  for (int64_t k = 0; k < lines; ++k) {
    for (int i = 0; i < r.node; ++i) std::fputc(trees[k][i] + 48, out);
    std::fputc('\n', out);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A buffer of exactly two lines: the reader must count the rest without
  // storing it.
  std::unique_ptr<int8_t[][cap]> two(new int8_t[2][cap]);
  FILE* f = openinput(data, size);
  Result res;
  const char* fault = readresult(f, res, two.get(), 2);
  std::fclose(f);
  if (fault) return 0;
  checkaccepted(res.rec);
  FUZZ_CHECK(res.form == Form::final || res.form == Form::continuation, "result of the plain form");
  FUZZ_CHECK(res.treelines >= 0, "negative count of hard-tree lines");
  Result x;
  checknul(
      data, size, [&](FILE* in) { return readresult(in, x) == nullptr; },
      [&] { return x.form == res.form && x.treelines == res.treelines && samerecord(x.rec, res.rec); });

  f = openinput(data, size);
  Result again;
  fault = readresult(f, again, trees, room);
  std::fclose(f);
  FUZZ_CHECK(fault == nullptr, "result refused with a larger tree buffer");
  FUZZ_CHECK(again.treelines == res.treelines && samerecord(again.rec, res.rec),
             "result read differently with a larger tree buffer");
  const int64_t lines = res.treelines < room ? res.treelines : room;
  for (int64_t k = 0; k < lines && k < 2; ++k)
    FUZZ_CHECK(std::memcmp(two[k], trees[k], res.rec.node + 1) == 0, "stored hard trees differ");
  for (int64_t k = 0; k < lines; ++k)
    for (int i = 0; i < res.rec.node; ++i)
      FUZZ_CHECK(trees[k][i] >= 0 && trees[k][i] <= maxnode, "accepted hard tree out of range");

  Result back;
  fault = roundtrip([&](FILE* out) { writeresult(out, res, lines); },
                    [&](FILE* in) { return readresult(in, back); });
  FUZZ_CHECK(fault == nullptr, "result written back is refused");
  FUZZ_CHECK(back.form == res.form, "result read back in another form");
  FUZZ_CHECK(back.treelines == lines, "result read back with another number of hard trees");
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
