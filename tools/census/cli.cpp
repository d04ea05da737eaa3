/*
 * Checks option values, spells out a unit as text, and finds or makes directories for the command
 * line tools. A count goes through one parser twice: the validator refuses bad text during the
 * parse, and the later conversion relies on that, giving 0 without a message for text that is no
 * number.
 */
#include "tools/census/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace census {

namespace {
bool number(const std::string& text, int64_t& v) {
  char* end = nullptr;
  // strtoll tells of overflow through errno and never clears it, so a stale value would refuse a
  // good number. "12x" is refused because end stops at the x, empty text because end does not
  // move.
  errno = 0;
  const long long x = std::strtoll(text.c_str(), &end, 10);
  if (errno || end == text.c_str() || *end) return false;
  v = x;
  return true;
}
}  // namespace

CLI::Validator countcheck(const std::string& what, int64_t lo, int64_t hi) {
  return CLI::Validator(
      [what, lo, hi](std::string& text) -> std::string {
        int64_t v = 0;
        if (number(text, v) && v >= lo && v <= hi) return "";
        return what + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not '" +
               text + "'";
      },
      "", "count");
}

int64_t tocount(const std::string& text) {
  int64_t v = 0;
  number(text, v);
  return v;
}

bool plainname(const std::string& name) {
  return !name.empty() && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") ==
                              std::string::npos;
}

std::string plaintext(const Unit& u, int node) {
  return std::to_string(node) + "\n" + std::to_string(u.heads) + "\n" + std::to_string(u.seed) + "\n" +
         chars(u.start, node) + "\n" + (u.hasend ? chars(u.end, node) + "\n" : "");
}

std::string makedirs(const std::string& path) {
  std::string sofar;
  size_t i = 0;
  // For "a/b" this makes "a", then "a/b"; a leading '/' gives an empty prefix, which is skipped.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    sofar = path.substr(0, j);
    i = j + 1;
    if (sofar.empty()) continue;
    // EEXIST is no fault, but a plain file gives it too, so the stat below decides.
    if (mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST) return sofar + ": " + std::strerror(errno);
    struct stat st;
    if (stat(sofar.c_str(), &st) != 0) return sofar + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return sofar + ": not a directory";
  }
  return "";
}

std::string selfdir() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero; the byte held back leaves room for it.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string p = buf;
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace census
