"""End-to-end scenarios: the census application under a real BOINC client.

    python3 tests/e2e/scenarios.py APP_VERSION_DIR [SCENARIO ...]

APP_VERSION_DIR is a packaged anonymous-platform app version
(build/anonymous/x86_64-pc-linux-gnu from scripts/package.sh).

Every scenario has its own fake project server, client data directory and
client process, and all scenarios run side by side. One line per scenario,
then "N passed, M failed"; the exit status is non-zero on any failure.
E2E_KEEP=1 keeps the temporary directories (client logs, slots) for a look.
E2E_UNIT and E2E_ORPHAN_UNIT override the work units (with \\n for line ends)
while retuning.
"""

import collections
import concurrent.futures
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Run from a source tree: leave no __pycache__ behind in it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from boincclient import (AppVersion, Client, alive, mapped_files, become_subreaper, cpu_ticks,  # noqa: E402
                         wait_until, CLK_TCK)
from grid import run_grid  # noqa: E402
from fakeproject import (FakeProject, RESULT_COMPUTE_ERROR,  # noqa: E402
                         RESULT_FILES_UPLOADED)

# The work unit of every scenario but "orphan" and "fail": node count, heads, seed, start
# tree (the path of 22 nodes rooted at its centre, the first tree of the whole
# census; depth 11 is ';'). It has to run long enough for a scenario to
# interrupt it after a few checkpoints and still leave work for the resumed
# run: about 12 s of CPU (4268256 trees, checkpoints offered at least every
# second). The search keeps getting faster: the 21-node unit once tuned to
# 12 s took 6 s, and a scenario then found the unit finished, its checkpoint
# gone, before its last interruption; 80000 heads of this path, tuned to
# 12 s, later took 8.6 s. Retune here when the application gets faster or
# slower (time the unit alone with the app version's binary).
WORK_UNIT = b"22\n100000\n1\n0123456789:;123456789:\n"

# The unit of "orphan": the path of 23 nodes, about 35 s of CPU (9887601
# trees). An orphaned application does not stop at once: the library
# looks for its client only every 100 timer ticks (10 s) of the application's
# life, so the orphan computes on for up to 10 s after the kill, at full speed
# if the machine is idle just then. With WORK_UNIT that left the restarted
# application a second of work or none, too little to write the checkpoint
# that shows it went on from ckpt.txt. The kill comes at about 5 s of the
# application's life (later under load), so keep this unit well above 20 s.
ORPHAN_UNIT = b"23\n210000\n1\n0123456789:;123456789:;\n"

# A unit the application must refuse: trees need at least 3 nodes.
BAD_UNIT = b"2\n3\n1\n01\n"

# Bounds on every wait; generous because all scenarios share the CPUs.
APP_START_S = 150      # client start to application process (about 10 s normally)
CKPT_S = 90            # for the next checkpoints of a running application
SUSPEND_S = 30         # for the client and application to act on suspend/resume
RESUME_S = 180         # for a resumed application to use half a second of CPU: the client
                       # runs it at the lowest priority, so on a loaded machine it gets a
                       # sliver of a core
APP_EXIT_S = 60        # for an application to go after a quit or its client's death
                       # (the library looks for its client every 10 s)
CLIENT_EXIT_S = 60     # for a client to exit after SIGTERM or when idle
FINISH_S = 420         # from the last action to the reported result
STANDALONE_S = 400     # one standalone run of the unit

KEEP = bool(os.environ.get("E2E_KEEP"))


class ScenarioFailed(Exception):
    pass


# Everything still running when the run is interrupted, for stop_everything.
_live = []
_live_procs = []
_live_lock = threading.Lock()


# -- files of the application ------------------------------------------------

Ckpt = collections.namedtuple("Ckpt", "t count headcount layout text pids")


def parse_ckpt(text, node):
    """(count, headcount, layout) of a complete ckpt.txt: eleven
    newline-terminated lines, node count first, and a checksum line;
    None for anything else."""
    lines = text.split("\n")
    if len(lines) != 13 or lines[12] != "":
        return None
    try:
        values = [int(lines[i]) for i in (0, 1, 2, 3, 4, 5, 6, 10)]
    except ValueError:
        return None
    if values[0] != node or any(len(lines[i]) != node for i in (7, 8, 9)):
        return None
    return int(lines[2]), int(lines[1]), lines[7]


def tree_chars(node):
    return set(chr(48 + v) for v in range(node))


def parse_result(data, node):
    """Check that result.txt is one final-form block; return (fields, problems).

    fields: count, dfscount, headcount, matchcount, hardcount, layout, rnum,
    workpoint, trees (the hard-tree lines).
    """
    problems = []
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError:
        return None, ["result.txt is not ASCII"]
    if not text.endswith("\n"):
        problems.append("result.txt does not end with a newline")
    lines = text.split("\n")[:-1] if text.endswith("\n") else text.split("\n")
    if len(lines) < 9:
        return None, ["result.txt has %d lines, the final form has at least 9" % len(lines)]
    head, blank, trees = lines[:8], lines[8], lines[9:]
    try:
        nums = [int(head[i]) for i in (0, 1, 2, 3, 4, 6, 7)]
    except ValueError:
        return None, ["result.txt header is not numeric where it should be: %r" % head]
    if nums[0] < 0:
        problems.append("result.txt starts with %d: a continuation record, not the final form"
                        % nums[0])
    if blank != "":
        problems.append("line 9 of result.txt is %r, not empty" % blank)
    if len(head[5]) != node or not set(head[5]) <= tree_chars(node):
        problems.append("line 6 of result.txt is %r, not a tree of %d nodes" % (head[5], node))
    bad = [t for t in trees if len(t) != node or not set(t) <= tree_chars(node)]
    if bad:
        # A second header, a blank line or a torn write shows up here.
        problems.append("result.txt has %d lines after the header that are not trees "
                        "(first %r): more than one block?" % (len(bad), bad[0]))
    fields = dict(zip(("count", "dfscount", "headcount", "matchcount", "hardcount",
                       "rnum", "workpoint"), nums))
    fields["layout"] = head[5]
    fields["trees"] = trees
    return fields, problems


def node_count(unit):
    return int(unit.split()[0])


# -- standalone runs ---------------------------------------------------------

class Standalone:
    """The packaged application run directly in a directory laid out as a
    task's (the libraries under their logical names), with no client: the
    library's standalone mode. Its result is what a client run must match."""

    def __init__(self, appversion, unit, workdir):
        self.appversion, self.unit, self.dir = appversion, unit, workdir
        self.done = threading.Event()
        self.error = None
        self.result = None
        self.stdout = b""
        self.status = None

    def run(self):
        try:
            os.makedirs(self.dir)
            with open(os.path.join(self.dir, "data.txt"), "wb") as f:
                f.write(self.unit)
            exe = self.appversion.lay_out(self.dir)
            # Scenarios run side by side in threads: a child forked by another
            # thread while this one was still writing the executable holds a
            # writable descriptor of it until that child execs, and the exec
            # here then fails with ETXTBSY (timeout's status 126, nothing
            # printed).  The window is short; starting again is enough.
            for _ in range(5):
                # timeout is a backstop in case this harness is killed before it can clean up.
                proc = subprocess.Popen(["timeout", "-s", "KILL", str(STANDALONE_S + 60), exe],
                                        cwd=self.dir, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
                with _live_lock:
                    _live_procs.append(proc)
                try:
                    self.stdout, _ = proc.communicate(timeout=STANDALONE_S)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.communicate()
                    raise ScenarioFailed("standalone run did not end within %d s" % STANDALONE_S)
                finally:
                    if proc.poll() is None:
                        os.killpg(proc.pid, signal.SIGKILL)
                        proc.wait()
                if proc.returncode != 126 or self.stdout:
                    break
                time.sleep(0.2)
            self.status = proc.returncode
            path = os.path.join(self.dir, "result.txt")
            if os.path.exists(path):
                with open(path, "rb") as f:
                    self.result = f.read()
        except Exception as e:
            self.error = str(e)
        finally:
            self.done.set()

    def get(self):
        """The reference result, waiting for it; raises if the run went wrong."""
        if not self.done.wait(STANDALONE_S + 30):
            raise ScenarioFailed("standalone reference run still going")
        if self.error:
            raise ScenarioFailed("standalone reference: " + self.error)
        if self.status != 0 or self.result is None:
            raise ScenarioFailed("standalone reference run exited %s, result.txt %s"
                                 % (self.status, "missing" if self.result is None else "present"))
        return self.result


# -- watching a running application ------------------------------------------

class Monitor(threading.Thread):
    """Samples the slot's ckpt.txt and the application's processes.

    Every distinct complete checkpoint is kept, so a scenario can tell
    whether a restarted application went on from where it was or started
    over (its first checkpoint would then go backwards).
    """

    def __init__(self, client, node):
        super().__init__(daemon=True)
        self.client, self.node = client, node
        self.lock = threading.Lock()
        self.ckpts = []
        self.pid_starts = []         # (time, pid) when a new application process appeared
        self.malformed = []
        self.rounds = 0
        self._halt = threading.Event()

    def run(self):
        last_text, last_bad = None, None
        seen = set()
        while not self._halt.is_set():
            pids = self.client.app_pids()
            self.client.reap_apps()
            now = time.monotonic()
            with self.lock:
                for pid in pids:
                    if pid not in seen:
                        seen.add(pid)
                        self.pid_starts.append((now, pid))
            for path in self.client.slot_files("ckpt.txt"):
                try:
                    with open(path, errors="replace") as f:
                        text = f.read()
                except OSError:
                    continue
                if text == last_text or not text:
                    # A file rewritten with "w" is empty for a moment; the same
                    # malformed content twice is no torn read but a bad file.
                    if text and text == last_bad and text not in self.malformed:
                        with self.lock:
                            self.malformed.append(text)
                    continue
                parsed = parse_ckpt(text, self.node)
                if parsed is None:
                    last_bad = text
                    continue
                last_text = text
                with self.lock:
                    self.ckpts.append(Ckpt(now, *parsed, text, tuple(pids)))
            with self.lock:
                self.rounds += 1
            time.sleep(0.1)

    def sync(self):
        """Return once a whole sampling round has run after this call, so that
        everything on disk now is in the history."""
        with self.lock:
            start = self.rounds
        wait_until(lambda: self.rounds >= start + 2, 10, 0.02)

    def stop(self):
        self._halt.set()
        if self.is_alive():
            self.join(5)

    def ckpts_since(self, t):
        with self.lock:
            return [c for c in self.ckpts if c.t >= t]

    def last_ckpt(self):
        with self.lock:
            return self.ckpts[-1] if self.ckpts else None

    def pids_since(self, t):
        with self.lock:
            return [p for (pt, p) in self.pid_starts if pt >= t]


# -- one scenario ------------------------------------------------------------

class Scenario:
    def __init__(self, name, appversion, workdir, reference, unit, leave_apps_in_memory=0):
        self.name = name
        self.appversion = appversion
        self.dir = workdir
        self.reference = reference
        self.unit = unit
        self.node = node_count(unit)
        self.problems = []
        os.makedirs(self.dir)
        self.project = FakeProject(unit, "treecensus", wu_name="census_" + name.replace("-", "_"))
        self.client = Client(self.dir, self.project, appversion, leave_apps_in_memory)
        self.monitor = Monitor(self.client, self.node)
        self.t0 = time.monotonic()

    # -- bookkeeping

    def check(self, ok, message):
        if not ok:
            self.problems.append(message)
        return ok

    def require(self, ok, message):
        if not ok:
            raise ScenarioFailed(message)
        return ok

    # -- steps

    def start(self):
        self.project.start()
        self.monitor.start()
        self.client.start()

    def wait_app(self, since, timeout=APP_START_S, other_than=()):
        """The application process started after `since` (a new one after a restart)."""
        pid = wait_until(lambda: [p for p in self.monitor.pids_since(since)
                                  if p not in other_than and alive(p)], timeout)
        self.require(pid, "no application process within %d s of %s"
                     % (timeout, "the client start" if not other_than else "the restart"))
        return pid[0]

    def wait_ckpts(self, n, timeout=CKPT_S):
        """Wait for n more checkpoints from now, both written (ckpt.txt
        rewritten) and acknowledged (the client logs it). The client keeps a
        task that never checkpointed in memory whatever the preferences say,
        so an interruption must wait for the acknowledgement too."""
        since, logged = time.monotonic(), self.checkpoint_log_lines()
        got = wait_until(lambda: len(self.monitor.ckpts_since(since)) >= n
                         and self.checkpoint_log_lines() >= logged + n, timeout)
        self.require(got, "within %d s, ckpt.txt rewritten %d times and %d checkpoints logged "
                     "by the client, want %d of each" % (
                         timeout, len(self.monitor.ckpts_since(since)),
                         self.checkpoint_log_lines() - logged, n))
        return self.monitor.last_ckpt()

    def wait_gone(self, pid, timeout):
        return wait_until(lambda: not alive(pid), timeout, 0.1)

    @staticmethod
    def app_age(pid):
        """Seconds since the process started, for the record; None if it is gone."""
        try:
            with open("/proc/%d/stat" % pid) as f:
                text = f.read()
            with open("/proc/uptime") as f:
                uptime = float(f.read().split()[0])
        except OSError:
            return None
        return uptime - int(text[text.rindex(")") + 2:].split()[19]) / CLK_TCK

    def ckpt_on_disk(self, what):
        """The checkpoint that a restart must go on from: the slot's ckpt.txt
        as it is once the application is gone."""
        self.monitor.sync()
        files = self.client.slot_files("ckpt.txt")
        self.require(files, "no ckpt.txt left in the slot after %s" % what)
        with open(files[0], errors="replace") as f:
            text = f.read()
        parsed = parse_ckpt(text, self.node)
        self.require(parsed, "ckpt.txt left after %s is malformed: %r" % (what, text[:200]))
        return Ckpt(time.monotonic(), *parsed, text, ())

    def restart_client(self, what):
        """Start the client again after an interruption; the application must
        come back and go on from the checkpoint it left."""
        self.require(not self.client.app_pids(),
                     "an application process is still running before the restart")
        before = self.ckpt_on_disk(what)
        t = time.monotonic()
        self.client.start()
        self.wait_app(t)
        self.check_resumed(before, t)

    def check_resumed(self, before, since):
        """The first checkpoint written after `since` continues from `before`:
        a run that ignored its checkpoint would start again from the unit and
        write a smaller count."""
        name = self.project.result_name
        wait_until(lambda: self.monitor.ckpts_since(since) or self.project.report_for(name), CKPT_S)
        got = self.monitor.ckpts_since(since)
        if not got:
            if self.project.report_for(name):
                self.check(False, "the task ended without a checkpoint after the restart: too "
                           "little work was left after the interruption (ckpt.txt had count %d, "
                           "headcount %d) to see it go on from there; lengthen the unit"
                           % (before.count, before.headcount))
            else:
                self.check(False, "no checkpoint after the restart within %d s" % CKPT_S)
            return
        first = got[0]
        self.check(first.count >= before.count and first.headcount <= before.headcount,
                   "restarted from scratch, not from ckpt.txt: first checkpoint after the "
                   "restart has count %d, headcount %d; before it count %d, headcount %d"
                   % (first.count, first.headcount, before.count, before.headcount))

    def finish(self):
        """Wait for the result to be reported, then for the client to exit."""
        name = self.project.result_name
        deadline = time.monotonic() + FINISH_S
        poked = 0.0
        while not self.project.report_for(name):
            if time.monotonic() > deadline:
                raise ScenarioFailed("no result reported within %d s%s"
                                     % (FINISH_S, self.client_state_note()))
            if not self.client.running():
                raise ScenarioFailed("client exited (status %s) without reporting the result"
                                     % self.client.popen.returncode)
            # A compute error waits a minute or two before it is reported; a
            # project update makes the client report at once.
            if time.monotonic() - poked > 5:
                t = self.client.task(name)
                if t and t.get("ready to report") == "yes":
                    self.client.boinccmd("--project", self.project.url, "update")
                    poked = time.monotonic()
            self.project.wait_for(lambda p: p.report_for(name), 2)
        self.client.wait_exit(CLIENT_EXIT_S)
        return self.project.report_for(name)

    def client_state_note(self):
        t = self.client.task(self.project.result_name)
        if not t:
            return ""
        return " (client: state %s, task %s, %s done)" % (
            t.get("state"), t.get("active_task_state"), t.get("fraction done"))

    # -- checks

    def check_success(self, report, identical):
        """Reported success and an uploaded result that matches the reference:
        byte for byte (`identical`), or in count, headcount and final tree."""
        self.check(report["state"] == RESULT_FILES_UPLOADED and report["exit_status"] == 0,
                   "reported state %d exit status %d, want %d (files uploaded) and 0"
                   % (report["state"], report["exit_status"], RESULT_FILES_UPLOADED))
        self.check("called boinc_finish(0)" in report["stderr_out"],
                   "reported stderr lacks 'called boinc_finish(0)': %r"
                   % report["stderr_out"][-300:])
        data = self.project.uploads.get(self.project.output_name)
        self.require(data is not None, "result.txt was not uploaded")
        nbytes, md5 = self.project.upload_claims[self.project.output_name]
        self.check(len(data) == nbytes and hashlib.md5(data).hexdigest() == md5,
                   "upload of %d bytes does not match the declared %d bytes / md5" % (len(data), nbytes))
        self.check(self.project.handed_out == 1, "work unit sent %d times" % self.project.handed_out)

        ref = self.reference.get()
        got, problems = parse_result(data, self.node)
        self.problems += problems
        want, ref_problems = parse_result(ref, self.node)
        self.require(want is not None and not ref_problems,
                     "standalone result is malformed: %s" % "; ".join(ref_problems))
        if got is None:
            return
        if identical:
            if data != ref:
                diff = [k for k in want if got.get(k) != want[k]]
                self.check(False, "result.txt differs from the standalone run in %s: got %s, want %s"
                           % (", ".join(diff) or "bytes",
                              {k: got[k] for k in diff if k != "trees"},
                              {k: want[k] for k in diff if k != "trees"}))
            self.check(len(got["trees"]) == got["hardcount"],
                       "%d hard-tree lines for hardcount %d" % (len(got["trees"]), got["hardcount"]))
        else:
            for key, line in (("count", 1), ("headcount", 3), ("layout", 6)):
                self.check(got[key] == want[key], "%s (line %d) is %r, the uninterrupted run has %r"
                           % (key, line, got[key], want[key]))
            # tree.txt outlives restarts and a hard tree found again after a
            # resume is listed twice, so never fewer lines than hardcount.
            self.check(len(got["trees"]) >= got["hardcount"],
                       "%d hard-tree lines for hardcount %d: tree.txt lost across the restart?"
                       % (len(got["trees"]), got["hardcount"]))

    def check_ckpt_history(self):
        """Across every process of the task, checkpoints only move forward."""
        with self.monitor.lock:
            ckpts = list(self.monitor.ckpts)
            malformed = list(self.monitor.malformed)
        self.check(not malformed, "malformed ckpt.txt: %r" % (malformed[:1],))
        for a, b in zip(ckpts, ckpts[1:]):
            if b.count < a.count or b.headcount > a.headcount:
                self.check(False, "checkpoint went back: count %d -> %d, headcount %d -> %d"
                           % (a.count, b.count, a.headcount, b.headcount))
                break

    def slot_stderr(self):
        text = ""
        for path in self.client.slot_files("stderr.txt"):
            with open(path, errors="replace") as f:
                text += f.read()
        return text

    def checkpoint_log_lines(self):
        return self.client.log().count("[checkpoint] result %s checkpointed"
                                       % self.project.result_name)

    # -- teardown

    def cleanup(self):
        try:
            self.client.cleanup()
        finally:
            self.monitor.stop()
            self.client.cleanup()
            self.project.stop()
            if KEEP:
                self.save_server_side()

    def save_server_side(self):
        """What the server saw, next to the client's directory, for a look."""
        out = os.path.join(self.dir, "server")
        os.makedirs(out, exist_ok=True)
        for i, text in enumerate(self.project.sched_requests):
            with open(os.path.join(out, "sched_request_%d.xml" % i), "w") as f:
                f.write(text)
        for name, data in self.project.uploads.items():
            with open(os.path.join(out, "upload_" + name), "wb") as f:
                f.write(data)
        with open(os.path.join(out, "checkpoints.txt"), "w") as f:
            for c in self.monitor.ckpts:
                f.write("%.1f pids=%s count=%d headcount=%d layout=%s\n"
                        % (c.t - self.t0, list(c.pids), c.count, c.headcount, c.layout))


# -- the scenarios -----------------------------------------------------------

def file_md5(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def check_own_executable(s, pid):
    """The running application is the app version's own executable, copied
    into its task directory, and it is static: no shared object, BOINC's or
    the machine's, is mapped into it."""
    maps = wait_until(lambda: mapped_files(pid), 10, 0.1)
    s.require(maps, "no mappings of the application (pid %d)" % pid)
    running = os.readlink("/proc/%d/exe" % pid)
    s.check(os.path.realpath(running).startswith(os.path.realpath(s.client.dir) + os.sep),
            "the running executable %s is outside the client's directory" % running)
    s.check(file_md5(running) == file_md5(os.path.join(s.appversion.dir, s.appversion.main)),
            "the running executable %s is not the app version's %s" % (running, s.appversion.main))
    others = [m for m in maps if os.path.realpath(m) != os.path.realpath(running) and is_elf(m)]
    s.check(not others, "shared objects mapped beside the executable: %s" % others)


def is_elf(path):
    """Whether a mapped file is a program or shared object (the client's
    boinc_mmap_file, the shared memory, is mapped too)."""
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def scenario_basic(s):
    """An undisturbed run of the packaged app version: its own static
    executable, checkpoints along the way, and the very bytes of a standalone
    run."""
    s.start()
    pid = s.wait_app(s.t0)
    check_own_executable(s, pid)
    report = s.finish()
    ckpts = s.monitor.ckpts_since(s.t0)
    s.check(len(ckpts) >= 3, "ckpt.txt rewritten %d times, want at least 3" % len(ckpts))
    logged = s.checkpoint_log_lines()
    s.check(logged >= 3, "client logged %d checkpoints, want at least 3 (is "
            "boinc_checkpoint_completed called?)" % logged)
    s.check_success(report, identical=True)
    s.check_ckpt_history()


def suspend_cycles(s, in_memory):
    s.start()
    pid = s.wait_app(s.t0)
    url, name = s.project.url, s.project.result_name
    for kind, off, on in (("task", ("--task", url, name, "suspend"), ("--task", url, name, "resume")),
                          ("project", ("--project", url, "suspend"), ("--project", url, "resume"))):
        s.wait_ckpts(1)
        out = s.client.boinccmd(*off)
        s.require(out.returncode == 0, "boinccmd %s suspend failed: %s" % (kind, out.stderr.strip()))
        if in_memory:
            state = wait_until(lambda: (s.client.task(name) or {}).get("active_task_state") == "SUSPENDED",
                               SUSPEND_S)
            s.require(state, "%s suspend: task not SUSPENDED within %d s" % (kind, SUSPEND_S))
            # The library stops the worker at its next timer tick.
            time.sleep(1.5)
            s.require(alive(pid), "%s suspend with leave_apps_in_memory 1: the application "
                      "process ended" % kind)
            window = 3.0
            t1 = cpu_ticks(pid)
            time.sleep(window)
            t2 = cpu_ticks(pid)
            s.require(t1 is not None and t2 is not None, "application ended while suspended")
            used = (t2 - t1) / CLK_TCK
            s.check(used <= 0.1 * window, "%s suspend: the application used %.2f s of CPU in "
                    "%.0f s while suspended" % (kind, used, window))
            s.check(s.client.app_pids() == [pid], "%s suspend: application processes %s, want [%d]"
                    % (kind, s.client.app_pids(), pid))
            out = s.client.boinccmd(*on)
            s.require(out.returncode == 0, "boinccmd %s resume failed" % kind)
            ran = wait_until(lambda: (cpu_ticks(pid) or 0) - t2 >= CLK_TCK // 2, RESUME_S)
            s.require(ran, "%s resume: the application did not run again within %d s" % (kind, RESUME_S))
        else:
            gone = s.wait_gone(pid, APP_EXIT_S)
            s.require(gone, "%s suspend with leave_apps_in_memory 0: the application did not "
                      "quit within %d s" % (kind, APP_EXIT_S))
            time.sleep(2)
            s.check(not s.client.app_pids(), "%s suspend: an application runs while suspended" % kind)
            before = s.ckpt_on_disk("the %s suspend" % kind)
            t = time.monotonic()
            out = s.client.boinccmd(*on)
            s.require(out.returncode == 0, "boinccmd %s resume failed" % kind)
            pid = s.wait_app(t, SUSPEND_S + 30, other_than=(pid,))
            s.check_resumed(before, t)
    report = s.finish()
    s.check_success(report, identical=False)
    s.check_ckpt_history()


def scenario_suspend_mem0(s):
    """Suspended, the application quits; resumed, it restarts from ckpt.txt."""
    suspend_cycles(s, in_memory=False)


def scenario_suspend_mem1(s):
    """Suspended, the application stays in memory and uses no CPU."""
    suspend_cycles(s, in_memory=True)


def interrupted(s, how):
    s.start()
    pid = s.wait_app(s.t0)
    s.wait_ckpts(2)
    if how == "term":
        # The client asks its application to quit, then exits itself.
        s.client.signal_client(signal.SIGTERM)
        s.require(s.client.wait_exit(CLIENT_EXIT_S), "client did not exit within %d s of SIGTERM"
                  % CLIENT_EXIT_S)
        s.require(s.wait_gone(pid, APP_EXIT_S), "application still running %d s after its "
                  "client exited on SIGTERM" % APP_EXIT_S)
    elif how == "kill":
        s.client.signal_client(signal.SIGKILL)
        s.require(alive(pid), "the application ended before it could be killed")
        os.kill(pid, signal.SIGKILL)
        s.require(s.client.wait_exit(CLIENT_EXIT_S), "client survived SIGKILL")
        s.require(s.wait_gone(pid, APP_EXIT_S), "application survived SIGKILL")
    elif how == "orphan":
        # Only the client dies; the library notices that its client is gone
        # and ends the application, which must not go on unsupervised.
        age = s.app_age(pid)
        s.require(age is not None, "the application ended before its client was killed")
        s.client.signal_client(signal.SIGKILL)
        killed = time.monotonic()
        s.require(s.client.wait_exit(CLIENT_EXIT_S), "client survived SIGKILL")
        s.require(s.wait_gone(pid, APP_EXIT_S), "application still running %d s after its "
                  "client was killed" % APP_EXIT_S)
        # Until it notices, the orphan computes on. Had it reached the end of
        # the unit, there would be no resume left to check.
        stderr = s.slot_stderr()
        s.require("called boinc_finish" not in stderr,
                  "the orphaned application finished the whole unit before it noticed that "
                  "its client was gone (killed at %.1f s of its life, it went %.1f s later): "
                  "lengthen ORPHAN_UNIT" % (age, time.monotonic() - killed))
    s.restart_client(how)
    report = s.finish()
    s.check_success(report, identical=False)
    s.check_ckpt_history()
    if how == "orphan":
        # The library says why it ended the process; without this line the
        # application died some other way (a crash) after losing its client.
        stderr = report["stderr_out"]
        s.check("client no longer exists" in stderr or "client dead" in stderr,
                "reported stderr does not show the application leaving on its client's "
                "death: %r" % stderr[-300:])


def scenario_term(s):
    interrupted(s, "term")


def scenario_kill(s):
    interrupted(s, "kill")


def scenario_orphan(s):
    interrupted(s, "orphan")


def scenario_fail(s):
    """A unit the application refuses: a compute error with exit status 255,
    the application's message in the reported stderr, nothing uploaded."""
    alone = Standalone(s.appversion, BAD_UNIT, os.path.join(s.dir, "standalone"))
    alone.run()
    s.require(not alone.error, "standalone run of the bad unit: %s" % alone.error)
    message = alone.stdout.decode("utf-8", "replace").strip()
    s.check(alone.status == 255, "standalone run of the bad unit exited %s, want 255" % alone.status)
    s.check(message and "\n" not in message,
            "standalone run of the bad unit printed %r, want a one-line message" % message)
    s.start()
    report = s.finish()
    s.check(report["state"] == RESULT_COMPUTE_ERROR,
            "reported state %d, want %d (compute error)" % (report["state"], RESULT_COMPUTE_ERROR))
    s.check(report["exit_status"] == 255, "reported exit status %d, want 255" % report["exit_status"])
    if message:
        s.check(message in report["stderr_out"], "reported stderr lacks the message %r: %r"
                % (message, report["stderr_out"][-300:]))
    s.check(not s.project.uploads, "something was uploaded: %s" % list(s.project.uploads))


SCENARIOS = collections.OrderedDict([
    ("basic", (scenario_basic, {})),
    ("suspend-mem0", (scenario_suspend_mem0, {"leave_apps_in_memory": 0})),
    ("suspend-mem1", (scenario_suspend_mem1, {"leave_apps_in_memory": 1})),
    ("term", (scenario_term, {})),
    ("kill", (scenario_kill, {})),
    ("orphan", (scenario_orphan, {"unit": ORPHAN_UNIT})),
    ("fail", (scenario_fail, {"unit": BAD_UNIT})),
    # Not a Scenario: two clients, two servers and the project's commands.
    ("grid", (None, {"unit": None})),
])


# -- running them ------------------------------------------------------------

def scenario_unit(name):
    return SCENARIOS[name][1].get("unit", WORK_UNIT)


def run_one(name, appversion, base, references):
    fn, kwargs = SCENARIOS[name]
    start = time.monotonic()
    if fn is None:
        tools = os.environ.get("E2E_TOOLS") or os.path.join(ROOT, "build", "bin")
        problems = run_grid(appversion, os.path.join(base, name), tools)
        return name, problems, time.monotonic() - start
    s = None
    try:
        unit = scenario_unit(name)
        s = Scenario(name, appversion, os.path.join(base, name), references.get(unit),
                     **dict(kwargs, unit=unit))
        with _live_lock:
            _live.append(s)
        fn(s)
    except ScenarioFailed as e:
        if s is not None:
            s.problems.append(str(e))
        else:
            return name, [str(e)], time.monotonic() - start
    except Exception:
        problems = (s.problems if s else []) + ["harness error: " + traceback.format_exc().strip().splitlines()[-1]]
        if os.environ.get("E2E_DEBUG"):
            traceback.print_exc()
        return name, problems, time.monotonic() - start
    finally:
        if s is not None:
            s.cleanup()
    return name, s.problems, time.monotonic() - start


def main(argv):
    if len(argv) < 2:
        print("usage: scenarios.py APP_VERSION_DIR [SCENARIO ...]", file=sys.stderr)
        return 2
    names = argv[2:] or list(SCENARIOS)
    unknown = [n for n in names if n not in SCENARIOS]
    if unknown:
        print("unknown scenario %s; have %s" % (", ".join(unknown), ", ".join(SCENARIOS)), file=sys.stderr)
        return 2
    missing = [p for p in ("boinc", "boinccmd", "timeout") if not shutil.which(p)]
    setup_error = None
    appversion = None
    try:
        appversion = AppVersion(argv[1])
    except (OSError, ValueError, AttributeError) as e:
        setup_error = "no packaged app version at %s (scripts/package.sh): %s" % (argv[1], e)
    if missing and not setup_error:
        setup_error = "not installed: %s (apt-get install boinc-client)" % ", ".join(missing)
    if setup_error:
        for n in names:
            print("FAIL %s: %s" % (n, setup_error))
        print("0 passed, %d failed" % len(names))
        return 1

    global WORK_UNIT
    if os.environ.get("E2E_UNIT"):
        WORK_UNIT = os.environ["E2E_UNIT"].replace("\\n", "\n").encode()
    if os.environ.get("E2E_ORPHAN_UNIT"):
        SCENARIOS["orphan"][1]["unit"] = os.environ["E2E_ORPHAN_UNIT"].replace("\\n", "\n").encode()

    become_subreaper()
    base = tempfile.mkdtemp(prefix="treecensus-e2e-")

    def stop_everything(signum=None, frame=None):
        with _live_lock:
            for s in _live:
                try:
                    s.client.cleanup()
                except Exception:
                    pass
            for proc in _live_procs:
                if proc.poll() is None:
                    try:
                        os.killpg(proc.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                    proc.wait()
        if not KEEP:
            shutil.rmtree(base, ignore_errors=True)
        if signum is not None:
            print("interrupted", flush=True)
            os._exit(130)

    signal.signal(signal.SIGTERM, stop_everything)
    signal.signal(signal.SIGINT, stop_everything)

    passed = failed = 0
    try:
        # One uninterrupted run of each unit that a client run must match;
        # "fail" makes its own.
        references = {}
        for n in names:
            unit = scenario_unit(n)
            if n not in ("fail", "grid") and unit not in references:
                references[unit] = Standalone(appversion, unit, os.path.join(
                    base, "standalone-%d" % len(references)))
                threading.Thread(target=references[unit].run, daemon=True).start()
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(names)) as pool:
            futures = [pool.submit(run_one, n, appversion, base, references) for n in names]
            for f in concurrent.futures.as_completed(futures):
                name, problems, secs = f.result()
                if problems:
                    failed += 1
                    print("FAIL %s (%.0f s): %s" % (name, secs, "; ".join(problems)), flush=True)
                else:
                    passed += 1
                    print("PASS %s (%.0f s)" % (name, secs), flush=True)
    finally:
        stop_everything()
        if KEEP:
            print("kept %s" % base)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
