// The application, keeping evidence: runs the work unit in the current
// directory exactly as treecensus does (the same search, checkpoints and
// result, byte for byte) and writes, for every tree it hands to the cascade
// and labels, the tree and its labelling to evidence.zst (tools/evidence).
// A hard tree has no labelling there; the census adds the one treesolve
// finds.  localcensus --evidence runs it in place of the application.
//
// The file always holds every tree up to the unit's checkpoint: it is
// flushed before each checkpoint is written, and a run resumed from one
// keeps exactly the lines of the trees before it.  Should the file hold
// fewer (it was lost or cut short by a power loss), the checkpoint is
// removed and the run ends without a result, so that the next one computes
// the unit from its start.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/driver.h"
#include "app/files.h"
#include "app/runtime.h"
#include "app/unit.h"
#include "label/state.h"
#include "record/record.h"
#include "tools/evidence/evidence.h"

namespace {

evidence::Writer out;
bool started = false;
int8_t walk[cap];  // the sequence of the last dfssolve(0): a re-rooted tree

void failed(const std::string& fault) { appfiles::stop("can't write", evidence::unitfile, fault.c_str()); }

// The trees handed over before this run began, counted from the unit's
// first tree: the work unit's count (a continuation's is cumulative) up to
// the state the run started from.
int64_t firstcount() {
  char path[files::pathsize];
  if (runtime::resolve(files::data, path, files::pathsize) != 0) return 0;
  int err = 0;
  FILE* f = appfiles::openread(path, err);
  if (!f) return 0;
  Record wu;
  Form form;
  const char* fault = readworkunit(f, wu, form);
  std::fclose(f);
  return !fault && form == Form::continuation ? wu.count : 0;
}

// The file of this run: the lines of the `done` trees before it kept, the
// rest of an earlier run's dropped.
void start(int64_t done) {
  started = true;
  const std::string fresh = std::string(evidence::unitfile) + ".new";
  if (std::string e = out.open(fresh); !e.empty()) failed(e);
  const int64_t want = done - firstcount();
  std::string fault;
  const int64_t kept = evidence::copylines(evidence::unitfile, want, out, fault);
  if (kept < 0) failed(fault);
  if (kept < want) {
    out.close();
    std::remove(fresh.c_str());
    std::remove(files::checkpoint);
    char why[160];
    std::snprintf(why, sizeof why, "holds %lld of the %lld trees before the checkpoint; the checkpoint is removed",
                  static_cast<long long>(kept), static_cast<long long>(want));
    appfiles::stop("incomplete", evidence::unitfile, why);
  }
  if (std::string e = out.flush(); !e.empty()) failed(e);
  if (!appfiles::replace(fresh.c_str(), evidence::unitfile)) failed(std::strerror(errno));
}

void keeptree() {
  if (!started) start(S.count - 1);
  if (S.stage == Stage::hard) return;
  out.add(S.stage == Stage::reroot ? walk : S.layout, S.label, S.node);
}

void recordwalk(int save) {
  if (save == 0) std::memcpy(walk, S.layout, static_cast<size_t>(S.node));
}

void beforecheckpoint() {
  if (std::string e = out.isopen() ? out.flush() : ""; !e.empty()) failed(e);
}

}  // namespace

int main(int argc, char** argv) {
  // Only "--help" or "-h" alone is answered, before anything is written.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs("usage: treeevidence   (no arguments; run in the work unit's directory)\n"
               "Runs the work unit in the current directory exactly as treecensus does and writes\n"
               "every tree it labels, with its labelling, to evidence.zst; localcensus --evidence\n"
               "and tcassimilate --merge --evidence run it.  treeverify checks what it writes.\n",
               stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  ontree = keeptree;
  ondfssolve = recordwalk;
  oncheckpoint = beforecheckpoint;
  const Outcome end = rununit();
  // A unit whose result was already complete ran nothing: its evidence is
  // the earlier run's.
  if (end != Outcome::complete) {
    if (!started) start(S.count);
    if (std::string e = out.close(); !e.empty()) failed(e);
  }
  endunit(S, end);
}
