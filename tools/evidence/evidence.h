// The evidence of a census: for every tree it counts, the tree and the
// labelling that settles it, so that a verifier of its own can check the
// census without trusting the search.  One line per tree,
// "<tree> <labelling>", both in character form, the tree as the sequence
// the labelling is numbered by; the lines are one zstd stream per file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <zstd.h>

namespace evidence {

// The file each part of a unit keeps in its directory, and the one of a
// census's trees that no unit settles (the centred path, resolved hard
// trees), in the census directory.
constexpr const char* unitfile = "evidence.zst";
constexpr const char* settledfile = "settled.zst";

class Writer {
 public:
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer();

  // A new stream in `path`, replacing any file of that name.  Empty on
  // success, else the fault.
  std::string open(const std::string& path);
  // One line: the tree and its labelling, `node` values each.
  void add(const int8_t* tree, const int8_t* labels, int node);
  // A line given whole, without its line end.
  void addline(const char* text, size_t len);
  // Everything added so far written to the file and synced.
  std::string flush();
  // The stream ended and the file synced and closed.
  std::string close();
  bool isopen() const { return f_ != nullptr; }
  const std::string& path() const { return path_; }

 private:
  std::string compress(ZSTD_EndDirective mode);

  FILE* f_ = nullptr;
  ZSTD_CCtx* z_ = nullptr;
  std::string path_;
  std::string in_, out_;
  std::string fault_;
};

// Copies the first `want` complete lines of the evidence file `path` (one
// that may have been cut short by a stop) into `to`; the number copied, or
// -1 with `fault` set when the file can't be read.  A missing file has no
// lines.
int64_t copylines(const std::string& path, int64_t want, Writer& to, std::string& fault);

}  // namespace evidence
