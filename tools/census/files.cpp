/*
 * Puts files in place through a temporary that is renamed or linked to its final name, gathers
 * large text in an unlinked scratch file, and takes file locks with a time limit. An AtomicWriter
 * goes through open, write and commit; a Spool's copyto feeds such a writer between its open and
 * its commit. The first error stays in error_, and later writes on that object only return it.
 */
#include "tools/census/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace census {

int syncdir(const std::string& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int e = fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return e;
}

std::string writefault(int e) {
  return e == notregular ? "not a regular file; left as it is" : std::strerror(e);
}

// A failure is kept in error_ as well as returned, so a write or commit after a failed open gives
// the same reason and touches no descriptor.
int AtomicWriter::open(const std::string& path, bool durable) {
  path_ = path;
  durable_ = durable;
  // Only a regular file is replaced: a symlink (which could lead out of
  // the directory), a FIFO or a device in its place stays as it is.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return error_ = notregular;
  // A temporary of its own for each writer, created afresh (never through
  // a name that is there already), so that concurrent writers never write
  // into one another's file.
  // The temporary's name stays within the longest name a directory takes.
  const size_t slash = path.rfind('/') + 1;  // 0 when there is none
  // "out/census.json" has slash 4 and 11 characters after it, giving "out/census.json.tmp.XXXXXX".
  // The temporary has to share the target's directory because rename and link fail across file
  // systems.
  temp_ = path.substr(0, slash + std::min<size_t>(path.size() - slash, 200)) + ".tmp.XXXXXX";
  fd_ = mkostemp(&temp_[0], O_CLOEXEC);
  if (fd_ < 0) return error_ = errno;
  // mkostemp gives access to the owner alone, and the final file keeps whatever mode the temporary
  // has.
  fchmod(fd_, 0644);
  return 0;
}

int AtomicWriter::write(const char* data, size_t n) {
  size_t done = 0;
  while (error_ == 0 && done < n) {
    const ssize_t k = ::write(fd_, data + done, n - done);
    if (k < 0 && errno != EINTR) error_ = errno;
    if (k > 0) done += static_cast<size_t>(k);
  }
  return error_;
}

// The data is synced before the file gets its name, so a durable file doesn't appear with contents
// the disk may still lose. Unlike rename, link fails with EEXIST when the path is taken, and it
// leaves the temporary's name behind to be removed. A second commit after a success finds fd_ at
// -1 and gives EBADF.
int AtomicWriter::commit(bool replace) {
  if (fd_ < 0) return error_ ? error_ : EBADF;
  int e = error_;
  if (e == 0 && durable_ && fsync(fd_) != 0) e = errno;
  if (::close(fd_) != 0 && e == 0) e = errno;
  fd_ = -1;
  if (e == 0 && (replace ? std::rename(temp_.c_str(), path_.c_str()) : ::link(temp_.c_str(), path_.c_str())) != 0)
    e = errno;
  if (!replace) ::unlink(temp_.c_str());
  if (e != 0) {
    ::unlink(temp_.c_str());
    return error_ = e;
  }
  // The rename itself lasts only once the directory is on the disk.
  if (!durable_) return 0;
  const size_t slash = path_.rfind('/') + 1;
  // "a/b" has slash 2 and syncs "a"; "/b" has slash 1 and syncs "/". An error from here is
  // returned although the new file is already in place.
  return error_ = syncdir(slash == 0 ? "." : slash == 1 ? "/" : path_.substr(0, slash - 1));
}

AtomicWriter::~AtomicWriter() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(temp_.c_str());
}

int writeatomically(const std::string& path, const std::string& text, bool durable) {
  AtomicWriter w;
  if (const int e = w.open(path, durable)) return e;
  if (const int e = w.write(text)) return e;
  return w.commit();
}

Spool::Spool(const std::string& dir) {
  std::string path = dir + "/.spool.XXXXXX";
  fd_ = mkostemp(&path[0], O_CLOEXEC);
  if (fd_ < 0) error_ = errno;
  else ::unlink(path.c_str());
}

Spool::~Spool() {
  if (fd_ >= 0) ::close(fd_);
}

int Spool::write(const std::string& s) {
  buf_ += s;
  if (buf_.size() >= (1u << 20)) flush();
  return error_;
}

void Spool::flush() {
  for (size_t done = 0; error_ == 0 && done < buf_.size();) {
    const ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
    if (n < 0 && errno != EINTR) error_ = errno;
    if (n > 0) done += static_cast<size_t>(n);
  }
  // Emptied after an error too, so that a spool that can no longer write doesn't keep growing in
  // memory.
  buf_.clear();
}

int Spool::copyto(AtomicWriter& w) {
  flush();
  if (error_ == 0 && lseek(fd_, 0, SEEK_SET) < 0) error_ = errno;
  std::vector<char> piece(1u << 20);
  while (error_ == 0) {
    const ssize_t n = ::read(fd_, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error_ = errno;
    if (n <= 0) break;
    error_ = w.write(piece.data(), static_cast<size_t>(n));
  }
  return error_;
}

FileLock::FileLock(const std::string& path, Kind kind, double patience) {
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error_ = errno;
    fault_ = Fault::open;
    return;
  }
  const auto trylock = [&] {
    if (kind == Kind::shared) return flock(fd_, LOCK_EX | LOCK_NB) == 0;
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return fcntl(fd_, F_SETLK, &whole) == 0;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience);
  // The deadline is checked only after a failed try, so a patience of 0 still tries once. A held
  // lock or an interrupted call is retried every 20 ms; another errno ends the wait at once.
  while (!trylock()) {
    const bool held = errno == EWOULDBLOCK || errno == EAGAIN || errno == EACCES;
    if ((!held && errno != EINTR) || std::chrono::steady_clock::now() >= until) {
      error_ = errno;
      fault_ = held ? Fault::busy : Fault::lock;
      close(fd_);
      fd_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// With Kind::process, closing any other descriptor of the same file in this process also drops the
// lock, so the file must not be opened and closed elsewhere meanwhile.
FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace census
