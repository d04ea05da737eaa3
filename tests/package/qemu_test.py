"""The packaged app versions of the ARM platforms, run as a volunteer's
device runs them: under qemu-user on the multiarch root (-L /, as on a
Debian arm64 or armhf system), in a task directory laid out as the client
lays it out (the executable, the app version's BOINC libraries under their
logical names), in the BOINC library's standalone mode.

    python3 tests/package/qemu_test.py BUILD_DIR

- Every determinism unit gives, byte for byte, the x86-64 app version's result.
- A longer unit checkpoints, is killed (SIGKILL), resumes from its checkpoint
  and ends with the uninterrupted x86-64 run's tree count, heads and last tree.
- While it runs, the BOINC libraries mapped into the process are the app
  version's own files in the task directory.

One PASS/FAIL line per check, exit status 1 on any failure.
"""

import concurrent.futures
import errno
import glob
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
UNITS = os.path.join(HERE, "..", "determinism", "units")

PLATFORMS = {
    "x86_64-pc-linux-gnu": [],
    "aarch64-unknown-linux-gnu": ["qemu-aarch64", "-L", "/"],
    "arm-unknown-linux-gnueabihf": ["qemu-arm", "-L", "/"],
}
NATIVE = "x86_64-pc-linux-gnu"

# About 1 s of CPU natively, 4 s under qemu: long enough to be killed after
# its first checkpoint and still have work left.
KILL_UNIT = b"21\n6000\n1\n0123456789:123456789:\n"
INIT_DATA = b"<app_init_data>\n<checkpoint_period>1</checkpoint_period>\n</app_init_data>\n"
RUN_S = 300


def app_version(build, platform):
    """(main program, {logical name: physical path}) from version.xml."""
    dirs = glob.glob(os.path.join(build, "apps", "treecensus", "*", platform))
    if len(dirs) != 1:
        raise RuntimeError("want one app version for %s in %s/apps/treecensus, found %d"
                           % (platform, build, len(dirs)))
    with open(os.path.join(dirs[0], "version.xml")) as f:
        text = f.read()
    main, libs = None, {}
    for block in re.findall(r"<file>(.*?)</file>", text, re.S):
        phys = os.path.join(dirs[0], re.search(r"<physical_name>(.*?)</physical_name>", block).group(1))
        if "<main_program/>" in block:
            main = phys
        else:
            libs[re.search(r"<logical_name>(.*?)</logical_name>", block).group(1)] = phys
    return main, libs


def lay_out(task, version, unit, init_data=None):
    os.makedirs(task)
    main, libs = version
    shutil.copy2(main, os.path.join(task, "treecensus"))
    for logical, phys in libs.items():
        shutil.copy2(phys, os.path.join(task, logical))
    with open(os.path.join(task, "data.txt"), "wb") as f:
        f.write(unit)
    if init_data:
        with open(os.path.join(task, "init_data.xml"), "wb") as f:
            f.write(init_data)


def start(task, platform):
    # Units are laid out and started side by side in threads: a child forked
    # by another thread while this one was still writing the executable holds
    # a writable descriptor of it until that child execs, and the exec here
    # then fails with ETXTBSY.  The window is short; starting again is enough.
    for attempt in range(5):
        try:
            return subprocess.Popen(PLATFORMS[platform] + ["./treecensus"], cwd=task, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        except OSError as e:
            if e.errno != errno.ETXTBSY or attempt == 4:
                raise
            time.sleep(0.2)


def finish(proc):
    try:
        return proc.wait(RUN_S)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        return "timeout"


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def run_unit(task, platform, version, unit):
    lay_out(task, version, unit)
    status = finish(start(task, platform))
    return status, read(os.path.join(task, "result.txt"))


def ckpt_count(task):
    """The tree count of a complete ckpt.txt (line 3 of eleven, then the
    checksum line), or None."""
    text = read(os.path.join(task, "ckpt.txt"))
    lines = text.decode("ascii", "replace").split("\n") if text else []
    if len(lines) != 13 or lines[12] != "":
        return None
    try:
        return int(lines[2])
    except ValueError:
        return None


def wait_for(pred, timeout, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        v = pred()
        if v:
            return v
        time.sleep(step)
    return pred()


def mapped(pid):
    try:
        with open("/proc/%d/maps" % pid) as f:
            return {l.split(None, 5)[5] for l in f.read().splitlines() if len(l.split(None, 5)) == 6}
    except OSError:
        return set()


def kill_and_resume(base, platform, version, reference):
    """Problems of one killed and resumed run, compared with `reference`."""
    task = os.path.join(base, "kill-" + platform)
    lay_out(task, version, KILL_UNIT, INIT_DATA)
    problems = []
    proc = start(task, platform)
    try:
        libs = wait_for(lambda: {m for m in mapped(proc.pid) if "libboinc" in m}, 30)
        want = {os.path.join(os.path.realpath(task), name) for name in version[1]}
        if {os.path.realpath(m) for m in libs} != want:
            problems.append("BOINC libraries mapped from %s, want %s" % (sorted(libs), sorted(want)))
        before = wait_for(lambda: ckpt_count(task), 60)
        if not before:
            problems.append("no checkpoint within 60 s")
        os.killpg(proc.pid, signal.SIGKILL)
    finally:
        proc.wait()
    if read(os.path.join(task, "result.txt")) is not None:
        return problems + ["the unit ended before it was killed: lengthen KILL_UNIT"]
    before = ckpt_count(task)
    proc = start(task, platform)
    after = wait_for(lambda: (ckpt_count(task) or 0) != before and ckpt_count(task), 60)
    status = finish(proc)
    if after and before and after < before:
        problems.append("restarted from scratch: first checkpoint count %d after %d" % (after, before))
    got = read(os.path.join(task, "result.txt"))
    if status != 0 or got is None:
        return problems + ["resumed run exited %s, result.txt %s" % (status, "missing" if got is None else "there")]
    g, w = got.decode().split("\n"), reference.decode().split("\n")
    for line, what in ((0, "trees"), (2, "heads left"), (5, "last tree")):
        if g[line] != w[line]:
            problems.append("%s (line %d) %r, the uninterrupted x86-64 run has %r" % (what, line + 1, g[line], w[line]))
    return problems


def main(argv):
    if len(argv) != 2:
        print("usage: qemu_test.py BUILD_DIR", file=sys.stderr)
        return 2
    build = os.path.abspath(argv[1])
    missing = [p for p in ("qemu-aarch64", "qemu-arm") if not shutil.which(p)]
    if missing:
        print("FAIL setup: not installed: %s (scripts/install-deps.sh --test)" % ", ".join(missing))
        return 1
    versions = {p: app_version(build, p) for p in PLATFORMS}
    units = sorted(os.path.basename(os.path.dirname(d)) for d in glob.glob(os.path.join(UNITS, "*", "data.txt")))
    base = tempfile.mkdtemp(prefix="treecensus-qemu-")
    failed = 0

    def report(ok, name, detail=""):
        nonlocal failed
        failed += not ok
        print("%s %s%s" % ("PASS" if ok else "FAIL", name, (": " + detail) if detail else ""), flush=True)

    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(6, os.cpu_count() or 1)) as pool:
            jobs = {}
            for u in units:
                with open(os.path.join(UNITS, u, "data.txt"), "rb") as f:
                    data = f.read()
                for p in PLATFORMS:
                    jobs[(p, u)] = pool.submit(run_unit, os.path.join(base, p, u), p, versions[p], data)
            jobs[(NATIVE, "kill-reference")] = pool.submit(run_unit, os.path.join(base, NATIVE, "kill-reference"),
                                                          NATIVE, versions[NATIVE], KILL_UNIT)
            results = {k: f.result() for k, f in jobs.items()}
            reference = results[(NATIVE, "kill-reference")]
            kills = {p: pool.submit(kill_and_resume, base, p, versions[p], reference[1])
                     for p in PLATFORMS if p != NATIVE and reference[0] == 0 and reference[1]}
            for p in PLATFORMS:
                if p == NATIVE:
                    continue
                bad = []
                for u in units:
                    want, got = results[(NATIVE, u)], results[(p, u)]
                    if want[0] != 0 or want[1] is None:
                        bad.append("%s: the x86-64 run exited %s" % (u, want[0]))
                    elif got[0] != 0 or got[1] != want[1]:
                        bad.append("%s: exit %s, result %s" % (u, got[0], "missing" if got[1] is None else
                                   "differs (md5 %s, x86-64 %s)" % (hashlib.md5(got[1]).hexdigest()[:8],
                                                                    hashlib.md5(want[1]).hexdigest()[:8])))
                report(not bad, "%s determinism units (%d)" % (p, len(units)), "; ".join(bad))
            if not kills:
                report(False, "kill and resume", "the x86-64 reference run exited %s" % reference[0])
            for p, f in kills.items():
                problems = f.result()
                report(not problems, "%s killed and resumed" % p, "; ".join(problems))
    finally:
        shutil.rmtree(base, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
