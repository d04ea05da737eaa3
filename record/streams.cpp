#include "record/streams.h"

#include <cerrno>
#include <cstdlib>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace appfiles {

#ifdef _WIN32
// Windows has no fmemopen: the bytes go through a pipe large enough to
// take them all before anything reads it.
FILE* openmemory(char* bytes, size_t len) {
  int fd[2];
  const unsigned size = static_cast<unsigned>(len < 4096 ? 4096 : len);
  if (::_pipe(fd, size, _O_BINARY | _O_NOINHERIT) != 0) return nullptr;
  const bool written = ::_write(fd[1], bytes, static_cast<unsigned>(len)) == static_cast<int>(len);
  ::_close(fd[1]);
  FILE* f = written ? ::_fdopen(fd[0], "rb") : nullptr;
  if (!f) ::_close(fd[0]);
  return f;
}

// Windows has no getline either.  A line may hold any byte, NUL included.
ptrdiff_t readline(char** line, size_t* room, FILE* f) {
  size_t n = 0;
  for (int c; (c = std::getc(f)) != EOF;) {
    if (n + 2 > *room) {
      const size_t more = *room < 64 ? 128 : *room * 2;
      char* grown = static_cast<char*>(std::realloc(*line, more));
      if (!grown) {
        errno = ENOMEM;
        return -1;
      }
      *line = grown;
      *room = more;
    }
    (*line)[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0) return -1;
  (*line)[n] = 0;
  return static_cast<ptrdiff_t>(n);
}
#else
FILE* openmemory(char* bytes, size_t len) { return fmemopen(bytes, len, "r"); }

ptrdiff_t readline(char** line, size_t* room, FILE* f) { return getline(line, room, f); }
#endif

}  // namespace appfiles
