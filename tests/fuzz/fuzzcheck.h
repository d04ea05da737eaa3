// Shared by the fuzz targets: a property check that stops the run with the
// input saved, and the comparison of parsed records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "record/record.h"
#include "label/state.h"

// abort() makes libFuzzer keep the input as a crash, and the replay runner
// report the file.
#define FUZZ_CHECK(cond, what)                                                   \
  do {                                                                           \
    if (!(cond)) {                                                               \
      std::fprintf(stderr, "fuzz property failed: %s (%s:%d)\n", what, __FILE__, \
                   __LINE__);                                                    \
      std::abort();                                                              \
    }                                                                            \
  } while (0)

// The fields of two records that a reader fills for `node` nodes.
inline bool samerecord(const Record& a, const Record& b) {
  return a.node == b.node && a.headcount == b.headcount && a.count == b.count &&
         a.dfscount == b.dfscount && a.matchcount == b.matchcount && a.hardcount == b.hardcount &&
         a.rnum == b.rnum && a.workpoint == b.workpoint && std::memcmp(a.layout, b.layout, a.node) == 0 &&
         std::memcmp(a.olayout, b.olayout, a.node) == 0 && std::memcmp(a.olabel, b.olabel, a.node) == 0;
}

// What every accepted record must satisfy, whatever the bytes were: the
// application indexes its 40-entry arrays with these values.
inline void checkaccepted(const Record& r) {
  FUZZ_CHECK(r.node >= 3 && r.node <= maxnode, "accepted node count out of range");
  FUZZ_CHECK(checkstarttree(r.layout, r.node) == nullptr, "accepted tree that checkstarttree rejects");
}

// A stream over the fuzz input, NUL bytes included; fmemopen refuses an
// empty buffer.
inline FILE* openinput(const uint8_t* data, size_t size) {
  if (size == 0) return std::fopen("/dev/null", "r");
  return fmemopen(const_cast<uint8_t*>(data), size, "r");
}

// Writes with `write` into memory and reads the text back with `read`; the
// reader's fault, or null.
template <class Write, class Read>
const char* roundtrip(Write write, Read read) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  write(out);
  std::fclose(out);
  FILE* in = len ? fmemopen(buf, len, "r") : std::fopen("/dev/null", "r");
  const char* fault = read(in);
  std::fclose(in);
  std::free(buf);
  return fault;
}

// A NUL byte is neither white space nor a character any field may hold, so
// an accepted input must read the same with every NUL replaced by another
// such character: a NUL inside a field must not end the field unseen.
// `read` parses a stream into what the target compares with `same`.
template <class Read, class Same>
void checknul(const uint8_t* data, size_t size, Read read, Same same) {
  if (!std::memchr(data, 0, size)) return;
  std::vector<uint8_t> other(data, data + size);
  for (uint8_t& c : other)
    if (c == 0) c = 'x';
  FILE* f = openinput(other.data(), size);
  const bool ok = read(f);
  std::fclose(f);
  FUZZ_CHECK(ok && same(), "a NUL byte inside a field was taken for the end of the field");
}
