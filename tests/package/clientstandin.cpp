// A stand-in for the BOINC client's side of the Windows app protocol, built
// against the same BOINC library as the app version and run under wine (the
// real Windows client is built only with Microsoft's compiler).
//
//   clientstandin.exe APP.exe        in a task directory holding data.txt
//
// It creates the shared memory shm_boinc_7, names it in init_data.xml with
// its own process id as the client's, starts the app, sends a heartbeat
// every second and reads the app's status messages, and then: waits for the
// first status (the app attached), suspends it (its fraction done stops),
// resumes it (it moves again), asks it to quit (it exits 0 without a
// result), and starts it again to its end (exit 0, result.txt and
// boinc_finish_called).  One line per step, "ok ..." or "FAIL ..."; exit
// status 0 when every step passed.
#include <windows.h>

#include <boinc/app_ipc.h>
#include <boinc/shmem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const char* const segment = "boinc_7";

SHARED_MEM* shm;
PROCESS_INFORMATION app;
double fraction = -1;
int statuses = 0;
DWORD lastbeat = 0;

int fail(const char* what) {
  std::printf("FAIL %s\n", what);
  std::fflush(stdout);
  if (app.hProcess) TerminateProcess(app.hProcess, 1);
  return 1;
}

void ok(const char* what) {
  std::printf("ok %s\n", what);
  std::fflush(stdout);
}

bool writeinitdata() {
  APP_INIT_DATA aid;
  std::strcpy(aid.shmem_seg_name, segment);
  aid.client_pid = static_cast<int>(GetCurrentProcessId());
  aid.checkpoint_period = 1;
  aid.fraction_done_start = 0;
  aid.fraction_done_end = 1;
  FILE* f = std::fopen(INIT_DATA_FILE, "wb");
  if (!f) return false;
  write_init_data_file(f, aid);
  return std::fclose(f) == 0;
}

bool startapp(const char* exe) {
  char cmd[MAX_PATH + 2];
  std::snprintf(cmd, sizeof cmd, "%s", exe);
  STARTUPINFOA si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  ZeroMemory(&app, sizeof app);
  return CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &app) != 0;
}

// One tenth of a second of the client's loop: the heartbeat once a second,
// and the app's latest status.
void tick() {
  Sleep(100);
  if (GetTickCount() - lastbeat >= 1000 && shm->heartbeat.send_msg("<heartbeat/>")) lastbeat = GetTickCount();
  char buf[MSG_CHANNEL_SIZE];
  if (shm->app_status.get_msg(buf)) {
    ++statuses;
    const char* p = std::strstr(buf, "<fraction_done>");
    if (p) fraction = std::atof(p + std::strlen("<fraction_done>"));
  }
}

bool running() { return WaitForSingleObject(app.hProcess, 0) == WAIT_TIMEOUT; }

// Ticks until `done` holds or the deadline (seconds) passes; false then.
template <class Pred>
bool until(Pred done, int seconds) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
  while (!done()) {
    if (static_cast<LONG>(GetTickCount() - end) > 0) return false;
    tick();
  }
  return true;
}

void control(const char* msg) {
  until([msg] { return shm->process_control_request.send_msg(msg); }, 60);
}

DWORD exitcode() {
  DWORD code = 0;
  GetExitCodeProcess(app.hProcess, &code);
  return code;
}

bool exists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: clientstandin APP.exe\n");
    return 2;
  }
  char name[256];
  std::snprintf(name, sizeof name, "%s%s", SHM_PREFIX, segment);
  void* p = nullptr;
  if (!create_shmem(name, sizeof(SHARED_MEM), &p) || !p) return fail("create the shared memory");
  shm = static_cast<SHARED_MEM*>(p);
  std::memset(shm, 0, sizeof *shm);
  if (!writeinitdata()) return fail("write init_data.xml");
  if (!startapp(argv[1])) return fail("start the app");

  if (!until([] { return statuses > 0 && fraction > 0; }, 120)) return fail("no status with progress from the app within 120 s");
  ok("attached: status messages through shm_boinc_7");

  control("<suspend/>");
  // Suspended once its fraction done has stood still for three seconds.
  double seen = fraction;
  DWORD since = GetTickCount();
  if (!until([&] {
        if (fraction != seen) seen = fraction, since = GetTickCount();
        return GetTickCount() - since >= 3000;
      }, 60))
    return fail("the fraction done still moves 60 s after <suspend/>");
  if (!running()) return fail("the app exited when suspended");
  ok("suspended: no progress, still running");

  const double stopped = fraction;
  control("<resume/>");
  if (!until([stopped] { return fraction != stopped; }, 60)) return fail("no progress within 60 s of <resume/>");
  ok("resumed");

  control("<quit/>");
  if (!until([] { return !running(); }, 60)) return fail("the app still runs 60 s after <quit/>");
  if (exitcode() != 0) return fail("the app exited with a nonzero status on <quit/>");
  if (exists("result.txt")) return fail("the app wrote its result before it was asked to quit: lengthen the unit");
  if (!exists("ckpt.txt")) return fail("no checkpoint when asked to quit");
  ok("quit: exit status 0, checkpoint kept");

  std::memset(shm, 0, sizeof *shm);
  statuses = 0;
  if (!startapp(argv[1])) return fail("start the app again");
  if (!until([] { return !running(); }, 600)) return fail("the restarted app did not end within 600 s");
  if (exitcode() != 0) return fail("the restarted app exited with a nonzero status");
  if (statuses == 0) return fail("no status from the restarted app");
  if (!exists("result.txt") || !exists(BOINC_FINISH_CALLED_FILE)) return fail("no result.txt or boinc_finish_called");
  ok("restarted: ran to its end under the client");
  return 0;
}
