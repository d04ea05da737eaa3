/*
 * Writes lines of evidence as a zstd stream and reads them back from a stream that may be cut
 * short. Added lines gather in a buffer that goes to the compressor once it reaches `chunk`, or on
 * flush or close. The adding methods return nothing, so the first fault is remembered and a caller
 * must look at the result of flush or close.
 */
#include "tools/evidence/evidence.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "record/record.h"

namespace evidence {

namespace {
// Lines are gathered to this size before they go to the compressor.
constexpr size_t chunk = 1 << 18;
// A level that keeps the writer well ahead of the search.
constexpr int level = 6;
}  // namespace

Writer::~Writer() {
  if (f_) std::fclose(f_);
  ZSTD_freeCCtx(z_);
}

// The compression context is reused from one file to the next. The reset drops any unfinished
// stream along with the parameters, which is why level and checksum are set again.
std::string Writer::open(const std::string& path) {
  path_ = path;
  fault_.clear();
  if (!z_) z_ = ZSTD_createCCtx();
  ZSTD_CCtx_reset(z_, ZSTD_reset_session_and_parameters);
  ZSTD_CCtx_setParameter(z_, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(z_, ZSTD_c_checksumFlag, 1);
  in_.clear();
  if (!(f_ = std::fopen(path.c_str(), "wb"))) return path + ": " + std::strerror(errno);
  return "";
}

// With `node` 3 the line is 3 + 1 + 3 + 1 = 8 bytes, or 2 * node + 2. The buffer has room for
// `node` up to 40.
void Writer::add(const int8_t* tree, const int8_t* labels, int node) {
  char line[2 * 40 + 2];
  tochars(tree, node, line);
  line[node] = ' ';
  tochars(labels, node, line + node + 1);
  line[2 * node + 1] = '\n';
  in_.append(line, static_cast<size_t>(2 * node + 2));
  if (in_.size() >= chunk) compress(ZSTD_e_continue);
}

void Writer::addline(const char* text, size_t len) {
  in_.append(text, len);
  in_ += '\n';
  if (in_.size() >= chunk) compress(ZSTD_e_continue);
}

// Hands the gathered lines to the compressor and writes what it gives; a
// write fault is kept and reported by flush or close.
std::string Writer::compress(ZSTD_EndDirective mode) {
  if (!f_) return fault_.empty() ? path_ + ": not open" : fault_;
  ZSTD_inBuffer zin = {in_.data(), in_.size(), 0};
  out_.resize(ZSTD_CStreamOutSize());
  for (;;) {
    ZSTD_outBuffer zout = {out_.data(), out_.size(), 0};
    const size_t left = ZSTD_compressStream2(z_, &zout, &zin, mode);
    if (ZSTD_isError(left)) {
      if (fault_.empty()) fault_ = path_ + ": " + ZSTD_getErrorName(left);
      break;
    }
    // A failed write does not end the loop; the first fault is kept until the next open.
    if (zout.pos && std::fwrite(out_.data(), 1, zout.pos, f_) != zout.pos && fault_.empty())
      fault_ = path_ + ": " + std::strerror(errno);
    // When continuing, it is enough that the input is consumed, as zstd may hold data back. A
    // flush or end must repeat until nothing is left inside.
    if (mode == ZSTD_e_continue ? zin.pos == zin.size : left == 0) break;
  }
  in_.clear();
  return fault_;
}

// The stream stays open, so more lines can follow. With no file open, compress returns a fault and
// `f_` is not touched.
std::string Writer::flush() {
  if (std::string e = compress(ZSTD_e_flush); !e.empty()) return e;
  if (std::fflush(f_) != 0 || fsync(fileno(f_)) != 0) return fault_ = path_ + ": " + std::strerror(errno);
  return "";
}

// The file is closed even after a fault, and the first fault is the one returned.
std::string Writer::close() {
  std::string e = compress(ZSTD_e_end);
  if (e.empty() && (std::fflush(f_) != 0 || fsync(fileno(f_)) != 0)) e = path_ + ": " + std::strerror(errno);
  if (f_ && std::fclose(f_) != 0 && e.empty()) e = path_ + ": " + std::strerror(errno);
  f_ = nullptr;
  return e;
}

// The result may be less than `want` if the file ends early. Faults in writing to `to` are not
// reported here but by its own flush or close.
int64_t copylines(const std::string& path, int64_t want, Writer& to, std::string& fault) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (errno == ENOENT) return 0;
    fault = path + ": " + std::strerror(errno);
    return -1;
  }
  ZSTD_DCtx* z = ZSTD_createDCtx();
  std::vector<char> in(ZSTD_DStreamInSize()), out(ZSTD_DStreamOutSize());
  std::string pending;
  int64_t copied = 0;
  bool cut = false;
  while (copied < want && !cut) {
    const size_t got = std::fread(in.data(), 1, in.size(), f);
    if (got == 0) break;
    ZSTD_inBuffer zin = {in.data(), got, 0};
    while (zin.pos < zin.size && copied < want) {
      ZSTD_outBuffer zout = {out.data(), out.size(), 0};
      // The stream of a stopped run ends in the middle of a block: what
      // came before it is whole, the rest is dropped.
      if (ZSTD_isError(ZSTD_decompressStream(z, &zout, &zin))) {
        cut = true;
        break;
      }
      pending.append(out.data(), zout.pos);
      size_t start = 0;
      // With `want` 2 and "a\nb\nc\n" pending, a and b are copied and c is left out.
      for (size_t nl; copied < want && (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
        to.addline(pending.data() + start, nl - start);
        ++copied;
      }
      // An unfinished last line stays here until the next output completes it; if none comes, it
      // is never copied.
      pending.erase(0, start);
    }
  }
  if (std::ferror(f)) {
    fault = path + ": " + std::strerror(errno);
    copied = -1;
  }
  std::fclose(f);
  ZSTD_freeDCtx(z);
  return copied;
}

}  // namespace evidence
