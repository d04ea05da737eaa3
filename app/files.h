// Opening, syncing and failing on the application's files.
//
// Every file is opened without blocking and must be a regular file: a FIFO
// or a device in place of data.txt, ckpt.txt or tree.txt would otherwise
// hang the unit in open or read, or swallow what is written to it.
#pragma once

#include <cstdio>

// File names.  ckpt.txt and tree.txt are plain names in the working
// directory; data.txt and result.txt are logical names the runtime resolves.
namespace files {
constexpr const char* data = "data.txt";
constexpr const char* result = "result.txt";
constexpr const char* checkpoint = "ckpt.txt";
constexpr const char* checkpointtemp = "ckpt.txt.new";
constexpr const char* hardtrees = "tree.txt";
// Room for a physical name resolved by the runtime.
constexpr int pathsize = 2000;
}  // namespace files

namespace appfiles {

// An errno-like code for a path that exists but is no regular file.
constexpr int notregular = -1;

// Open for reading.  Null with `err` set (ENOENT when the file does not
// exist, notregular, or another errno value) when it can't be read.
FILE* openread(const char* path, int& err);
// Open for appending, creating the file when it does not exist.
FILE* openappend(const char* path, int& err);
// A fresh, empty file for writing, replacing whatever had this name; the
// files written this way are renamed over their final names when complete.
FILE* openfresh(const char* path, int& err);
// The text for an error code of the calls above.
const char* errtext(int err);

// Flushes, syncs and closes a stream that was written; false when any of
// it failed (the stream is closed either way).
bool closewritten(FILE* f);
// Renames `from` over `to` in one step (on Windows with MoveFileEx, as
// rename() there refuses an existing target) and makes the new name durable
// (the directory synced; on Windows written through), so that it survives a
// power loss; false (errno set) when the rename failed.
bool replace(const char* from, const char* to);

// A fault that ends the unit: "<what> <file>[: <fault>]" on standard output
// without a line end, as the runtime's resolution messages are, and as one
// line on standard error, which the grid client returns with a failed
// task; then the runtime ends the process with status -1.
[[noreturn]] void stop(const char* what, const char* file, const char* fault);
// A line on standard error about something the unit recovers from.
void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace appfiles
