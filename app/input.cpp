// Loads the search state from the checkpoint, when there is a sound one of
// this unit, or else from the work unit.
#include <cerrno>
#include <cstring>
#include <string>

#include "app/files.h"
#include "app/runtime.h"
#include "app/staterecord.h"
#include "app/unit.h"
#include "label/state.h"
#include "record/record.h"

using appfiles::stop;

// The physical name of a logical file; the runtime's own message and -1
// when it has none.
static void resolve(const char* logical, char* path) {
  if (runtime::resolve(logical, path, files::pathsize) != 0) {
    std::printf("can't resolve filename %s", logical);
    std::fflush(stdout);
    runtime::finish(-1);
  }
}

static Record readunit(const char* path, Form& form) {
  int err = 0;
  FILE* f = appfiles::openread(path, err);
  if (!f) stop("can't open", files::data, err == ENOENT ? nullptr : appfiles::errtext(err));
  Record wu;
  const char* fault = readworkunit(f, wu, form);
  if (!fault && std::ferror(f)) fault = "can't be read";
  std::fclose(f);
  if (fault) stop("malformed", files::data, fault);
  return wu;
}

// A result already complete for this unit means a run ended here and was
// stopped before the runtime recorded the end (the library waits a moment
// before it does, and a shutdown often falls there): the unit is done and
// is not computed again.  A result that is not this unit's is replaced when
// the unit ends.
static bool resultcomplete(const Record& unit) {
  char path[files::pathsize];
  resolve(files::result, path);
  int err = 0;
  FILE* f = appfiles::openread(path, err);
  if (!f) {
    if (err != ENOENT)
      appfiles::note("%s: %s; it is replaced when this unit ends", files::result, appfiles::errtext(err));
    return false;
  }
  Result res;
  const char* fault = readresult(f, res);
  if (!fault && std::ferror(f)) fault = "can't be read";
  std::fclose(f);
  if (!fault) fault = checkresultof(res, unit);
  if (fault) appfiles::note("%s: %s; it is replaced when this unit ends", files::result, fault);
  return fault == nullptr;
}

// A checkpoint that is damaged, cut short, or of another unit must not end
// the unit nor steer it: it is renamed aside, where it can be looked at,
// and the unit starts from data.txt.
static bool readckpt(const Record& unit, Record& ck) {
  int err = 0;
  FILE* f = appfiles::openread(files::checkpoint, err);
  const char* fault = nullptr;
  if (!f) {
    if (err == ENOENT) return false;
    fault = appfiles::errtext(err);
  } else {
    fault = readcheckpoint(f, ck);
    std::fclose(f);
    if (!fault) fault = checkbelongs(ck, unit);
  }
  if (!fault) return true;
  const std::string aside = std::string(files::checkpoint) + ".bad";
  if (appfiles::replace(files::checkpoint, aside.c_str()))
    appfiles::note("%s: %s; set aside as %s, the unit starts from %s", files::checkpoint, fault, aside.c_str(),
                   files::data);
  else
    appfiles::note("%s: %s; the unit starts from %s", files::checkpoint, fault, files::data);
  return false;
}

Outcome readinput(State& s) {
  char path[files::pathsize];
  resolve(files::data, path);
  Form form = Form::plain;
  Record unit = readunit(path, form);
  // The progress denominator is the unit's own head count, and the origin
  // of a unit with an end its own starting tree, on every start.
  s.totalheadcount = unit.headcount;
  std::memcpy(s.startlayout, unit.layout, sizeof s.startlayout);
  // A continuation is written at a batch end, before the head it is in is
  // counted.  When that batch ended on the last tree of the head, the head
  // is finished: it is counted here, so that the continued unit ends where
  // the uninterrupted one would.  (A continuation written anywhere else is
  // in the middle of a head.)
  const bool headfinished = form == Form::continuation && lastinhead(unit.layout, unit.node);
  if (headfinished) --unit.headcount;
  // A plain unit has nothing saved for reuse; a continuation carries its
  // saved tree and labelling on, and starts with a fresh work budget.
  if (form == Form::plain)
    for (int i = 0; i < unit.node; ++i) unit.olayout[i] = -1;
  unit.workpoint = 0;

  if (resultcomplete(unit)) return Outcome::complete;
  if (headfinished && unit.headcount == 0) {
    // The continuation ended on the last tree of the unit's last head.
    loadrecord(s, unit);
    return Outcome::final;
  }
  Record ck;
  const bool resumed = readckpt(unit, ck);
  loadrecord(s, resumed ? ck : unit);
  // A checkpoint in the middle of a head was written at a batch end; past
  // the work limit, the uninterrupted run stopped there with the
  // continuation, and so does this one.
  if (resumed && static_cast<double>(s.workpoint) > limits::worklimit && !lastinhead(s.layout, s.node))
    return Outcome::continuation;
  return Outcome::computing;
}
