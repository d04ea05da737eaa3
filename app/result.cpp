// The hard-tree list and the two result writers.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/record.h"
#include "app/runtime.h"

void State::savehardtree() {
  char tree[cap];
  tochars(layout, node, tree);
  FILE* f = runtime::open(files::hardtrees, "a");
  if (f) {
    fio = f;
    std::fprintf(f, "%s\n", tree);
    std::fclose(f);
    fio = nullptr;
  }
}

// The result is written beside its resolved name and renamed over it, so
// that the file is always either absent or one complete block, whenever the
// process is stopped.
static FILE* openresult(State& s, char* resolved, char* temp, size_t tempsize) {
  if (runtime::resolve(files::result, resolved, files::pathsize) != 0) {
    std::printf("can't resolve filename result.txt");
    std::fflush(stdout);
    runtime::finish(-1);
  }
  std::snprintf(temp, tempsize, "%s.new", resolved);
  FILE* f = runtime::open(temp, "w");
  if (!f) {
    std::printf("can't write result.txt");
    std::fflush(stdout);
    std::fprintf(stderr, "can't write result.txt\n");
    runtime::finish(-1);
  }
  s.fio = f;
  return f;
}

void State::saveresult() {
  char resolved[files::pathsize], temp[files::pathsize + 100];
  FILE* f = openresult(*this, resolved, temp, sizeof temp);
  char last[cap];
  tochars(layout, node, last);
  std::fprintf(f, "%lld\n%lld\n%lld\n%lld\n%d\n%s\n%u\n%lld\n\n", static_cast<long long>(count),
               static_cast<long long>(dfscount), static_cast<long long>(headcount),
               static_cast<long long>(matchcount), hardcount, last, static_cast<unsigned>(rnum),
               static_cast<long long>(workpoint));
  closeresult(f, temp, resolved);
}

void State::savecontinuation() {
  char resolved[files::pathsize], temp[files::pathsize + 100];
  FILE* f = openresult(*this, resolved, temp, sizeof temp);
  writestaterecord(f, *this, -node);
  closeresult(f, temp, resolved);
}

// Appends the hard trees, makes the result durable, and ends the unit.  No
// checkpoint is offered here: one holding the finished state could outlive
// the removal below and make a restart run on past the unit's end.
void State::closeresult(FILE* out, const char* temp, const char* resolved) {
  if (FILE* in = std::fopen(files::hardtrees, "r")) {
    char buf[1024];
    while (std::fgets(buf, sizeof buf, in)) std::fputs(buf, out);
    std::fclose(in);
  }
  bool ok = std::fflush(out) == 0 && !std::ferror(out);
  ok = fsync(fileno(out)) == 0 && ok;
  ok = std::fclose(out) == 0 && ok;
  fio = nullptr;
  if (!ok || std::rename(temp, resolved) != 0) {
    std::remove(temp);
    std::printf("can't write result.txt");
    std::fflush(stdout);
    std::fprintf(stderr, "can't write result.txt\n");
    runtime::finish(-1);
  }
  runtime::fractiondone(fractiondone());
  std::remove(files::checkpoint);
  runtime::finish(0);
}
