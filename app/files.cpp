#include "app/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "app/runtime.h"

namespace appfiles {

namespace {
// O_NONBLOCK keeps open from waiting for the other end of a FIFO (or for a
// device); once fstat has shown a regular file, where the flag means
// nothing, it is cleared again.
FILE* openfd(const char* path, int flags, const char* mode, int& err) {
  const int fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    err = errno;
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    err = notregular;
    ::close(fd);
    return nullptr;
  }
  const int fl = fcntl(fd, F_GETFL);
  FILE* f = fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0 ? nullptr : fdopen(fd, mode);
  if (!f) {
    err = errno;
    ::close(fd);
  }
  return f;
}
}  // namespace

FILE* openread(const char* path, int& err) { return openfd(path, O_RDONLY, "r", err); }

FILE* openappend(const char* path, int& err) { return openfd(path, O_WRONLY | O_APPEND | O_CREAT, "a", err); }

// Removing first means that a FIFO or a stale file of this name can't be
// opened in its place; O_EXCL then refuses anything that reappears.
FILE* openfresh(const char* path, int& err) {
  if (::unlink(path) != 0 && errno != ENOENT) {
    err = errno;
    return nullptr;
  }
  return openfd(path, O_WRONLY | O_CREAT | O_EXCL, "w", err);
}

const char* errtext(int err) { return err == notregular ? "not a regular file" : std::strerror(err); }

bool closewritten(FILE* f) {
  bool ok = std::fflush(f) == 0 && !std::ferror(f);
  ok = fsync(fileno(f)) == 0 && ok;
  return std::fclose(f) == 0 && ok;
}

bool replace(const char* from, const char* to) {
  if (std::rename(from, to) != 0) return false;
  const char* slash = std::strrchr(to, '/');
  const std::string dir = slash ? std::string(to, static_cast<size_t>(slash - to + 1)) : std::string(".");
  // A directory that can't be synced (some file systems refuse) still has
  // the new name; only its durability over a power loss is weaker.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    ::close(fd);
  }
  return true;
}

void stop(const char* what, const char* file, const char* fault) {
  std::printf("%s %s%s%s", what, file, fault ? ": " : "", fault ? fault : "");
  std::fflush(stdout);
  std::fprintf(stderr, "%s %s%s%s\n", what, file, fault ? ": " : "", fault ? fault : "");
  runtime::finish(-1);
}

void note(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace appfiles
