// The whole start of the application on fuzzed files, and what follows an
// accepted start: a few steps of the walk, a checkpoint and the result,
// each read back.
//
// The input is data.txt; when it holds a NUL byte, the bytes after the
// first one are ckpt.txt.  The files live in a directory of their own (on
// tmpfs when there is one, since every checkpoint and result is synced).
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/staterecord.h"
#include "app/unit.h"
#include "fuzzcheck.h"
#include "label/state.h"
#include "runtime_fuzz.h"

namespace {
FILE* devnull = nullptr;
std::string fuzzdir;

void removefuzzdir() {
  for (const char* name :
       {"data.txt", "ckpt.txt", "ckpt.txt.new", "ckpt.txt.bad", "tree.txt", "result.txt", "result.txt.new"})
    std::remove((fuzzdir + "/" + name).c_str());
  rmdir(fuzzdir.c_str());
}

// The application's messages go to the null device, so that millions of
// refused inputs don't flood the fuzzer's output; the sanitizers and the
// fuzzer write to the descriptor, not through these streams.
struct Quiet {
  FILE* out = stdout;
  FILE* err = stderr;
  Quiet() { stdout = stderr = devnull; }
  ~Quiet() {
    stdout = out;
    stderr = err;
  }
};

// True when `call` returned, false when it ended in runtime::finish (the
// status is in fuzzrt::status).  Nothing in this frame changes between
// setjmp and the jump.
bool returned(void (*call)()) {
  std::jmp_buf here;
  fuzzrt::finishpoint = &here;
  if (setjmp(here) != 0) {
    fuzzrt::finishpoint = nullptr;
    return false;
  }
  call();
  fuzzrt::finishpoint = nullptr;
  return true;
}

void writefile(const char* name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(name, "wb");
  FUZZ_CHECK(f, "can't write a file in the fuzz directory");
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

int lines(const char* name) {
  int n = 0;
  if (FILE* f = std::fopen(name, "r")) {
    for (int c; (c = std::getc(f)) != EOF;) n += c == '\n';
    std::fclose(f);
  }
  return n;
}

void expectstate(const Record& r, bool counters, bool work, bool labels, bool saved) {
  FUZZ_CHECK(S.node == r.node && S.nodem1 == r.node - 1, "node count not loaded");
  FUZZ_CHECK(S.headcount == r.headcount && S.rnum == r.rnum, "heads or generator not loaded");
  FUZZ_CHECK(std::memcmp(S.layout, r.layout, r.node + 1) == 0, "tree not loaded");
  const Record none;
  const Record& c = counters ? r : none;
  FUZZ_CHECK(S.count == c.count && S.dfscount == c.dfscount && S.matchcount == c.matchcount &&
                 S.hardcount == c.hardcount,
             "counters not loaded");
  FUZZ_CHECK(S.workpoint == (work ? r.workpoint : 0), "work counter not loaded");
  FUZZ_CHECK(std::memcmp(S.olabel, (labels ? r : none).olabel, r.node) == 0, "saved labelling not loaded");
  for (int i = 0; i < S.node; ++i)
    FUZZ_CHECK(S.olayout[i] == (saved ? r.olayout[i] : -1), saved ? "saved tree not kept" : "saved tree not cleared");
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
  std::string tmpl = base + "/fuzz_readinput.XXXXXX";
  if (!mkdtemp(tmpl.data()) || chdir(tmpl.c_str()) != 0) {
    std::perror("fuzz directory");
    std::abort();
  }
  fuzzdir = tmpl;
  std::atexit(removefuzzdir);
  devnull = std::fopen("/dev/null", "w");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* sep = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t datasize = sep ? static_cast<size_t>(sep - data) : size;
  writefile("data.txt", data, datasize);
  if (sep)
    writefile("ckpt.txt", sep + 1, size - datasize - 1);
  else
    std::remove("ckpt.txt");
  std::remove("tree.txt");
  std::remove("result.txt");
  std::remove("ckpt.txt.bad");

  // What the readers make of the two files on their own.
  Record wu, ck;
  Form form = Form::final;
  FILE* f = openinput(data, datasize);
  const char* wufault = readworkunit(f, wu, form);
  std::fclose(f);
  const char* ckfault = "absent";
  if (sep) {
    f = openinput(sep + 1, size - datasize - 1);
    ckfault = readcheckpoint(f, ck);
    std::fclose(f);
  }

  // A continuation on the last tree of a head has finished that head, and
  // a checkpoint is taken only as a later state of the unit.
  Record unit = wu;
  const bool ended = !wufault && form == Form::continuation && lastinhead(wu.layout, wu.node);
  if (ended) --unit.headcount;
  if (!ckfault && !wufault && checkbelongs(ck, unit)) ckfault = "not of this unit";

  S = State{};
  bool loaded;
  {
    Quiet q;
    // As appmain does: a unit that ends at once ends through endunit.
    loaded = returned([] {
      const Outcome end = readinput(S);
      if (end != Outcome::computing) endunit(S, end);
    });
  }
  if (wufault) {
    FUZZ_CHECK(!loaded && fuzzrt::status == -1, "a refused work unit did not end the run with -1");
    return 0;
  }
  // Units that end as soon as they are loaded: a continuation that finished
  // its last head, and a checkpoint of the batch that passed the work limit.
  const bool done = ended && unit.headcount == 0;
  const bool stopped = !done && !ckfault && static_cast<double>(ck.workpoint) > limits::worklimit &&
                       !lastinhead(ck.layout, ck.node);
  if (done || stopped) {
    FUZZ_CHECK(!loaded && fuzzrt::status == 0, "a unit with nothing left to do did not end with 0");
    Result res;
    f = std::fopen("result.txt", "r");
    FUZZ_CHECK(f, "no result written");
    const char* rf = readresult(f, res);
    std::fclose(f);
    FUZZ_CHECK(rf == nullptr, "the application's own result is refused");
    FUZZ_CHECK(res.form == (done ? Form::final : Form::continuation), "result of the wrong form");
    return 0;
  }
  if (ckfault && sep) FUZZ_CHECK(access("ckpt.txt", F_OK) != 0, "a refused checkpoint was not set aside");
  FUZZ_CHECK(loaded, "a sound work unit ended the run");
  FUZZ_CHECK(S.totalheadcount == wu.headcount, "progress denominator not from data.txt");
  if (!ckfault)
    expectstate(ck, true, true, true, true);
  else if (form == Form::continuation)
    expectstate(unit, true, false, true, true);
  else
    expectstate(unit, false, false, false, false);

  // A few trees on from the loaded one, as the walk takes them; every one a
  // representative.  Small trees also go through the cascade.  A unit with
  // an end takes none after it, and ends on it, not on its head's last tree.
  S.findhl();
  for (int t = 0; t < 6 && !atend(S); ++t) {
    if (!S.advancetail()) {
      S.settail();
      if (!S.advancetree()) break;
      S.findhl();
    }
    FUZZ_CHECK(checkstarttree(S.layout, S.node) == nullptr, "the walk reached a sequence that is no representative");
    ++S.count;
    if (S.node <= 12) {
      Quiet q;
      S.solvetree();
    }
  }
  if (!S.hasend) S.settail();
  FUZZ_CHECK(checkstarttree(S.layout, S.node) == nullptr, "settail left no representative");

  // The checkpoint written now is read back as this state.  On its end tree
  // a unit offers no checkpoint (it ends there at once), so none is made.
  const Record now = staterecord(S);
  const char* fault = nullptr;
  if (!atend(S)) {
    fuzzrt::ckptdue = 1;
    savecheckpoint(S);
    fuzzrt::ckptdue = 0;
    Record back;
    f = std::fopen("ckpt.txt", "r");
    FUZZ_CHECK(f, "no checkpoint written");
    fault = readcheckpoint(f, back);
    std::fclose(f);
    FUZZ_CHECK(fault == nullptr, "the application's own checkpoint is refused");
    FUZZ_CHECK(samerecord(back, now), "checkpoint read back differs from the state");
  }

  // So is the result, which ends the run with 0 and takes the checkpoint
  // away.
  const int hard = lines("tree.txt");
  {
    Quiet q;
    FUZZ_CHECK(!returned([] { endunit(S, Outcome::final); }), "the end of the unit returned");
  }
  FUZZ_CHECK(fuzzrt::status == 0, "the result ended the run with a nonzero status");
  FUZZ_CHECK(access("ckpt.txt", F_OK) != 0, "checkpoint left after the result");
  Result res;
  f = std::fopen("result.txt", "r");
  FUZZ_CHECK(f, "no result written");
  fault = readresult(f, res);
  std::fclose(f);
  FUZZ_CHECK(fault == nullptr, "the application's own result is refused");
  FUZZ_CHECK(res.form == Form::final && res.treelines == hard, "result of the wrong form or hard trees");
  FUZZ_CHECK(res.rec.node == now.node && res.rec.count == now.count && res.rec.headcount == now.headcount &&
                 res.rec.dfscount == now.dfscount && res.rec.matchcount == now.matchcount &&
                 res.rec.hardcount == now.hardcount && res.rec.rnum == now.rnum &&
                 res.rec.workpoint == now.workpoint && std::memcmp(res.rec.layout, now.layout, now.node) == 0,
             "result read back differs from the state");
  return 0;
}
