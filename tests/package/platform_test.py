"""The packaged app version of every platform, run as a volunteer's device
runs it: the Linux executables natively and under qemu-user without a target
root (-L), so that a program needing a loader or a shared library cannot
start; the Windows ones under wine64 and 32-bit wine, each in a prefix of
its own.  Each runs in a
task directory holding only the executable and its files, in the BOINC
library's standalone mode.

    python3 tests/package/platform_test.py BUILD_DIR

- Every determinism and golden unit gives, byte for byte, the x86-64 Linux
  result (and the golden result).
- Bad input and stale files give the same exit status, standard output,
  messages and files as on x86-64 Linux.
- A longer unit checkpoints, is killed, resumes from its checkpoint and ends
  with the uninterrupted x86-64 Linux result, byte for byte.
- Windows, both: the library's client side (the shared memory shm_boinc_N,
  heartbeat, suspend, resume, quit) with a stand-in for the client, and the
  unit it quit resumed to the x86-64 Linux result (clientstandin.cpp).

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
SRC = os.path.join(HERE, "..", "..")
UNIT_DIRS = [os.path.join(SRC, "tests", "golden"), os.path.join(SRC, "tests", "determinism", "units")]
WINESERVER = "/usr/lib/wine/wineserver"

NATIVE = "x86_64-pc-linux-gnu"
# platform: wine's loader for it and its prefix's architecture
WINDOWS = {
    "windows_x86_64": ("/usr/lib/wine/wine64", "win64"),
    "windows_intelx86": ("/usr/lib/wine/wine", "win32"),
}
PLATFORMS = {
    NATIVE: [],
    # The oldest processor it is built for: a Pentium II is an i686 without
    # SSE (a Pentium, i586, stops on its first cmov).
    "i686-pc-linux-gnu": ["qemu-i386", "-cpu", "pentium2"],
    "aarch64-unknown-linux-gnu": ["qemu-aarch64"],
    "arm-unknown-linux-gnueabihf": ["qemu-arm"],
}
PLATFORMS.update({p: [loader] for p, (loader, _) in WINDOWS.items()})

# About 4 s of CPU natively, 20 s under qemu: long enough to be killed after
# its first checkpoint and still have work left.
KILL_UNIT = b"22\n40000\n1\n0123456789:;123456789:\n"
# About 15 s natively: the stand-in suspends, resumes and quits it well
# before its end.
CLIENT_UNIT = b"22\n100000\n1\n0123456789:;123456789:\n"
INIT_DATA = b"<app_init_data>\n<checkpoint_period>1</checkpoint_period>\n</app_init_data>\n"
RUN_S = 300
# BOINC's own lines on standard error begin with the time and process id.
STAMP = re.compile(rb"^\d\d:\d\d:\d\d \(\d+\): ", re.M)

GOOD = b"10\n1000000\n1\n0123451234\n"
# name, {file: content or None for a directory}: bad input and leftovers of
# an earlier run, each of which every platform must treat as Linux does.
CASES = [
    ("no data.txt", {}),
    ("data.txt a directory", {"data.txt": None}),
    ("node count 40", {"data.txt": b"40\n1\n1\n0123\n"}),
    ("truncated data.txt", {"data.txt": b"10\n1000000\n1\n012345"}),
    ("CR LF line ends", {"data.txt": GOOD.replace(b"\n", b"\r\n")}),
    ("a ^Z in data.txt", {"data.txt": GOOD[:3] + b"\x1a" + GOOD[3:]}),
    ("damaged checkpoint over an old .bad", {"data.txt": GOOD, "ckpt.txt": b"10\n5\n", "ckpt.txt.bad": b"old\n"}),
    ("checkpoint a directory", {"data.txt": GOOD, "ckpt.txt": None}),
    ("stale result.txt", {"data.txt": GOOD, "result.txt": b"stale\r\n"}),
]


def app_version(build, platform):
    """The main program named by the platform's version.xml: of its one app
    version, or of its app versions of each plan class, which must all hold
    the same program."""
    dirs = [d for pattern in (platform, platform + "__*")
            for d in glob.glob(os.path.join(build, "apps", "treecensus", "*", pattern))]
    exes = []
    for d in dirs:
        with open(os.path.join(d, "version.xml")) as f:
            text = f.read()
        exes.append(os.path.join(d, re.search(r"<physical_name>(.*?)</physical_name>", text).group(1)))
    versions = set(os.path.dirname(d) for d in dirs)
    if not exes or len(versions) != 1 or len(set(read(e) for e in exes)) != 1:
        raise RuntimeError("want one app version of %s in %s/apps/treecensus, or one per plan class with one "
                           "program, found %s" % (platform, build, dirs))
    return exes[0]


def exe_name(platform):
    return "treecensus.exe" if platform in WINDOWS else "treecensus"


def lay_out(task, platform, exe, files):
    os.makedirs(task)
    shutil.copy2(exe, os.path.join(task, exe_name(platform)))
    for name, data in files.items():
        if data is None:
            os.makedirs(os.path.join(task, name))
        else:
            with open(os.path.join(task, name), "wb") as f:
                f.write(data)


def start(task, platform, env, argv=None, stdout=subprocess.DEVNULL):
    # Units are laid out and started side by side in threads: a child forked
    # by another thread while this one was still writing the executable holds
    # a writable descriptor of it until that child execs, and the exec here
    # then fails with ETXTBSY.  The window is short; starting again is enough.
    argv = argv or PLATFORMS[platform] + ["./" + exe_name(platform)]
    for attempt in range(5):
        try:
            return subprocess.Popen(argv, cwd=task, stdin=subprocess.DEVNULL, stdout=stdout,
                                    stderr=subprocess.DEVNULL, start_new_session=True, env=env)
        except OSError as e:
            if e.errno != errno.ETXTBSY or attempt == 4:
                raise
            time.sleep(0.2)


def finish(proc):
    try:
        out, _ = proc.communicate(timeout=RUN_S)
        return proc.returncode, out
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        return "timeout", b""


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def contents(task, platform):
    """Every file the run left but the executable and its own BOINC files,
    stderr.txt without the time stamps."""
    got = {}
    for root, dirs, names in os.walk(task):
        for name in dirs + names:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, task)
            if rel in (exe_name(platform), "boinc_finish_called", "boinc_lockfile"):
                continue
            data = read(path) if os.path.isfile(path) else None
            if rel == "stderr.txt" and data is not None:
                data = STAMP.sub(b"", data)
            got[rel] = data
    return got


def run_case(task, platform, exe, files, env):
    lay_out(task, platform, exe, files)
    status, out = finish(start(task, platform, env, stdout=subprocess.PIPE))
    return status, out, contents(task, platform)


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


def kill_and_resume(base, platform, exe, reference, env):
    """Problems of one killed and resumed run, compared with `reference`."""
    task = os.path.join(base, "kill-" + platform)
    lay_out(task, platform, exe, {"data.txt": KILL_UNIT, "init_data.xml": INIT_DATA})
    problems = []
    proc = start(task, platform, env)
    try:
        before = wait_for(lambda: ckpt_count(task) or proc.poll() is not None, 120)
        if not ckpt_count(task):
            problems.append("no checkpoint within 120 s" if before is not True else "no checkpoint before the end")
        os.killpg(proc.pid, signal.SIGKILL)
    finally:
        proc.wait()
    if read(os.path.join(task, "result.txt")) is not None:
        return problems + ["the unit ended before it was killed: lengthen KILL_UNIT"]
    before = ckpt_count(task)
    proc = start(task, platform, env)
    after = wait_for(lambda: (ckpt_count(task) or 0) != before and ckpt_count(task) or proc.poll() is not None, 120)
    after = after if after is not True else None
    status, _ = finish(proc)
    if after and before and after < before:
        problems.append("restarted from scratch: first checkpoint count %d after %d" % (after, before))
    got = read(os.path.join(task, "result.txt"))
    if status != 0 or got != reference:
        problems.append("resumed run exited %s, result %s" % (status, describe(got, reference)))
    return problems


def describe(got, want):
    if got is None:
        return "missing"
    if got == want:
        return "identical"
    return "differs (md5 %s, x86-64 Linux %s)" % (hashlib.md5(got).hexdigest()[:8], hashlib.md5(want).hexdigest()[:8])


def client_standin(base, build, platform, exe, reference, env):
    """Problems of the Windows client-side run (clientstandin.exe)."""
    appbuild = os.path.join(build, "appbuild", platform)
    made = subprocess.run(["cmake", "--build", appbuild, "--target", "clientstandin"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if made.returncode != 0:
        return ["building clientstandin failed: %s" % made.stdout.decode(errors="replace")[-2000:]]
    standin = os.path.join(appbuild, "bin", "clientstandin.exe")
    task = os.path.join(base, "client-" + platform)
    lay_out(task, platform, exe, {"data.txt": CLIENT_UNIT})
    status, out = finish(start(task, platform, env, PLATFORMS[platform] + [standin, "treecensus.exe"],
                               stdout=subprocess.PIPE))
    text = out.decode("ascii", "replace")
    problems = [l for l in text.splitlines() if not l.startswith("ok ")]
    if status != 0 and not problems:
        problems.append("stand-in exited %s: %s" % (status, text.strip()))
    got = read(os.path.join(task, "result.txt"))
    if got != reference:
        problems.append("result after quit and restart %s" % describe(got, reference))
    return problems


def wine_env(base, platform):
    loader, arch = WINDOWS[platform]
    return dict(os.environ, WINEPREFIX=os.path.join(base, "wineprefix-" + arch), WINEARCH=arch,
                WINEDEBUG="-all", WINELOADER=loader, WINEDLLOVERRIDES="mscoree,mshtml=")


def main(argv):
    if len(argv) != 2:
        print("usage: platform_test.py BUILD_DIR", file=sys.stderr)
        return 2
    build = os.path.abspath(argv[1])
    missing = [argv[0] for argv in PLATFORMS.values() if argv and not shutil.which(argv[0])]
    missing += [WINESERVER] if not shutil.which(WINESERVER) else []
    if missing:
        print("FAIL setup: not installed: %s (scripts/install-deps.sh --test)" % ", ".join(missing))
        return 1
    exes = {p: app_version(build, p) for p in PLATFORMS}
    units = {}
    for d in UNIT_DIRS:
        for data in sorted(glob.glob(os.path.join(d, "*", "data.txt"))):
            u = os.path.dirname(data)
            files = {"data.txt": read(data)}
            if os.path.exists(os.path.join(u, "tree_in.txt")):
                files["tree.txt"] = read(os.path.join(u, "tree_in.txt"))
            units[os.path.basename(u)] = (files, read(os.path.join(u, "result.txt")))
    base = tempfile.mkdtemp(prefix="treecensus-platforms-")
    envs = {p: wine_env(base, p) if p in WINDOWS else os.environ for p in PLATFORMS}
    failed = 0

    def report(ok, name, detail=""):
        nonlocal failed
        failed += not ok
        print("%s %s%s" % ("PASS" if ok else "FAIL", name, (": " + detail) if detail else ""), flush=True)

    t0 = time.monotonic()
    wineservers = []
    try:
        # One persistent server for each prefix, made before any program
        # runs, so that no run creates the prefix or a server of its own.
        for p in WINDOWS:
            wineservers.append(subprocess.Popen([WINESERVER, "-f", "-p"], env=envs[p], start_new_session=True,
                                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            subprocess.run(PLATFORMS[p] + ["wineboot", "--init"], env=envs[p], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=RUN_S)
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(6, os.cpu_count() or 1)) as pool:
            jobs = {}
            for p in PLATFORMS:
                for u, (files, _) in units.items():
                    jobs[(p, "unit", u)] = pool.submit(run_case, os.path.join(base, p, u), p, exes[p], files, envs[p])
                for i, (name, files) in enumerate(CASES):
                    jobs[(p, "case", name)] = pool.submit(run_case, os.path.join(base, p, "case%d" % i),
                                                          p, exes[p], files, envs[p])
            for u, files in (("kill-reference", KILL_UNIT), ("client-reference", CLIENT_UNIT)):
                jobs[(NATIVE, "ref", u)] = pool.submit(run_case, os.path.join(base, NATIVE, u), NATIVE,
                                                       exes[NATIVE], {"data.txt": files}, envs[NATIVE])
            results = {k: f.result() for k, f in jobs.items()}
            refs = {u: results[(NATIVE, "ref", u)][2].get("result.txt") for u in ("kill-reference", "client-reference")}
            kills = {p: pool.submit(kill_and_resume, base, p, exes[p], refs["kill-reference"], envs[p])
                     for p in PLATFORMS}
            clients = {p: pool.submit(client_standin, base, build, p, exes[p], refs["client-reference"], envs[p])
                       for p in WINDOWS}
            for p in PLATFORMS:
                bad = []
                for u, (_, golden) in units.items():
                    status, _, got = results[(p, "unit", u)]
                    want = golden if golden is not None else results[(NATIVE, "unit", u)][2].get("result.txt")
                    if status != 0 or got.get("result.txt") != want:
                        bad.append("%s: exit %s, result %s" % (u, status, describe(got.get("result.txt"), want)))
                report(not bad, "%s units (%d)" % (p, len(units)), "; ".join(bad))
            for p in PLATFORMS:
                if p == NATIVE:
                    continue
                bad = []
                for name, _ in CASES:
                    want, got = results[(NATIVE, "case", name)], results[(p, "case", name)]
                    if got != want:
                        bad.append("%s: exit %s, stdout %r, files %s; on x86-64 Linux exit %s, stdout %r, files %s"
                                   % (name, got[0], got[1], got[2], want[0], want[1], want[2]))
                report(not bad, "%s bad input and stale files as on x86-64 Linux (%d)" % (p, len(CASES)),
                       "; ".join(bad))
            for p, f in kills.items():
                problems = f.result()
                report(not problems, "%s killed and resumed" % p, "; ".join(problems))
            for p, f in clients.items():
                problems = f.result()
                report(not problems, "%s client side: shared memory, heartbeat, suspend, resume, quit" % p,
                       "; ".join(problems))
    finally:
        for p, wineserver in zip(WINDOWS, wineservers):
            subprocess.run([WINESERVER, "-k"], env=envs[p], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                wineserver.wait(30)
            except subprocess.TimeoutExpired:
                wineserver.kill()
                wineserver.wait()
        shutil.rmtree(base, ignore_errors=True)
    print("time: %.0f s" % (time.monotonic() - t0))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
