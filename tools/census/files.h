// The census tools' own files: written whole through a temporary beside
// them or not at all, spooled through a scratch file when too large to
// hold, and locked where several programs share one.
#pragma once

#include <cstddef>
#include <string>

namespace census {

// The text of a file written whole through a temporary beside it, so that
// a crash never leaves half a file; `durable` also waits for the disk, the
// file's and then the directory's, which holds the rename.
// Only a regular file (or none) at `path` is replaced.  0 on success, else
// errno or `notregular`; writefault(e) gives the reason in words.
constexpr int notregular = -1;
int writeatomically(const std::string& path, const std::string& text, bool durable = true);
// The same for a file written piece by piece (census.json of a million
// units is never held whole): the pieces go to the temporary, and commit()
// renames it into place; a writer destroyed without commit() leaves no file.
// Every call gives 0 or the first error (errno or `notregular`).
class AtomicWriter {
 public:
  int open(const std::string& path, bool durable = true);
  int write(const char* data, size_t n);
  int write(const std::string& s) { return write(s.data(), s.size()); }
  // With `replace` false a file already at the path stays, and commit()
  // gives EEXIST: of writers racing for one path, the first one wins.
  int commit(bool replace = true);
  ~AtomicWriter();

 private:
  std::string path_, temp_;
  int fd_ = -1, error_ = 0;
  bool durable_ = true;
};
std::string writefault(int e);
// Waits for the disk to hold the directory's entries; 0 or errno.
int syncdir(const std::string& dir);

// A scratch file in `dir` for text too large to hold (the units of
// census.json, the lines of a manifest): no other program sees it, as it
// is unlinked as soon as it is made, and it is gone with the descriptor
// whatever happens.  Written in pieces, then copied whole into an
// AtomicWriter.  Every call gives 0 or
// the first error (errno).
class Spool {
 public:
  explicit Spool(const std::string& dir);
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  int write(const std::string& s);
  int copyto(AtomicWriter& w);
  int error() const { return error_; }

 private:
  void flush();
  int fd_ = -1, error_ = 0;
  std::string buf_;
};

// An exclusive lock on the file at `path` (created when missing), held
// while the object lives.  `Kind::shared` is an flock, which also excludes
// another open of the file in the same process and is shared with a child
// forked while it is held; `Kind::process` is a record lock, which belongs
// to this process alone (a child forked to start a program holds no share
// of it, even before it execs) and ends with it.  Polled for up to
// `patience` seconds (0: tried once), so that a holder that hangs makes
// the others fail with a message instead of waiting without end.
class FileLock {
 public:
  enum class Kind { shared, process };
  enum class Fault { none, open, busy, lock };
  FileLock(const std::string& path, Kind kind, double patience);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  Fault fault() const { return fault_; }
  int error() const { return error_; }  // errno of the open or the lock

 private:
  int fd_ = -1, error_ = 0;
  Fault fault_ = Fault::none;
};

}  // namespace census
