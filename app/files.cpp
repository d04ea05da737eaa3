#include "app/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "app/runtime.h"

// Every stream is opened in binary mode ("b", O_BINARY): a Windows text
// stream would write each line end as CR LF and end a read at a ^Z, and the
// files must hold the same bytes on every device.
namespace appfiles {

namespace {
#ifdef _WIN32
// Windows has no FIFOs to wait on; a device name (CON, NUL) is refused by
// the regular-file check as on Linux.  _O_NOINHERIT keeps the descriptor out
// of any process the runtime starts.
FILE* openfd(const char* path, int flags, const char* mode, int& err) {
  const int fd = ::_open(path, flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    // A directory can't be opened here at all (EACCES); it is named as on
    // Linux, where it opens and fails the regular-file check.
    const DWORD attr = errno == EACCES ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
    err = attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) ? notregular : errno;
    return nullptr;
  }
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    err = notregular;
    ::_close(fd);
    return nullptr;
  }
  FILE* f = ::_fdopen(fd, mode);
  if (!f) {
    err = errno;
    ::_close(fd);
  }
  return f;
}

int syncfile(FILE* f) { return ::_commit(::_fileno(f)); }

int unlinkfile(const char* path) { return ::_unlink(path); }

// rename() on Windows refuses an existing target; MoveFileEx replaces it in
// one step, and with write-through returns only when the move is on disk.
bool renameover(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  errno = GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
  return false;
}
#else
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

int syncfile(FILE* f) { return fsync(fileno(f)); }

int unlinkfile(const char* path) { return ::unlink(path); }

// The new name is made to survive a power loss by syncing its directory.  A
// directory that can't be synced (some file systems refuse) still has the
// new name; only its durability is weaker.
bool renameover(const char* from, const char* to) {
  if (std::rename(from, to) != 0) return false;
  const char* slash = std::strrchr(to, '/');
  const std::string dir = slash ? std::string(to, static_cast<size_t>(slash - to + 1)) : std::string(".");
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    ::close(fd);
  }
  return true;
}
#endif
}  // namespace

FILE* openread(const char* path, int& err) { return openfd(path, O_RDONLY, "rb", err); }

FILE* openappend(const char* path, int& err) { return openfd(path, O_WRONLY | O_APPEND | O_CREAT, "ab", err); }

// Removing first means that a FIFO or a stale file of this name can't be
// opened in its place; O_EXCL then refuses anything that reappears.
FILE* openfresh(const char* path, int& err) {
  if (unlinkfile(path) != 0 && errno != ENOENT) {
    err = errno;
    return nullptr;
  }
  return openfd(path, O_WRONLY | O_CREAT | O_EXCL, "wb", err);
}

const char* errtext(int err) { return err == notregular ? "not a regular file" : std::strerror(err); }

bool closewritten(FILE* f) {
  bool ok = std::fflush(f) == 0 && !std::ferror(f);
  ok = syncfile(f) == 0 && ok;
  return std::fclose(f) == 0 && ok;
}

bool replace(const char* from, const char* to) { return renameover(from, to); }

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
