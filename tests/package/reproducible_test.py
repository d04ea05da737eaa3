"""The app versions build to the same bytes again: scripts/package.sh run a
second time, from scratch in a build directory elsewhere (another path, of
another length), writes the same files as the build directory's own run,
byte for byte, with the same modes and times.  What an operator signs and
publishes can so be rebuilt from the commit and compared.

    python3 tests/package/reproducible_test.py BUILD_DIR

One PASS/FAIL line, with the files that differ; exit status 1 on a
difference.  It builds every platform once more (about a minute).
"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.join(HERE, "..", "..", "scripts", "package.sh")
# What package.sh writes for the project and for testers.
OUTPUTS = ["apps", "anonymous", "plan_class_spec.xml"]


def tree(root):
    """relative path: (mode, mtime, bytes) of every file under root."""
    files = {}
    for top in OUTPUTS:
        path = os.path.join(root, top)
        walk = [(os.path.dirname(path), [], [top])] if os.path.isfile(path) else os.walk(path)
        for d, _, names in walk:
            for name in names:
                p = os.path.join(d, name)
                st = os.stat(p)
                with open(p, "rb") as f:
                    files[os.path.relpath(p, root)] = (stat.S_IMODE(st.st_mode), int(st.st_mtime), f.read())
    return files


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def main(argv):
    if len(argv) != 2:
        print("usage: reproducible_test.py BUILD_DIR", file=sys.stderr)
        return 2
    build = os.path.abspath(argv[1])
    base = tempfile.mkdtemp(prefix="treecensus-rebuild-")
    t0 = time.monotonic()
    try:
        again = os.path.join(base, "elsewhere", "build")
        made = subprocess.run([PACKAGE, again], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if made.returncode != 0:
            print("FAIL second package.sh run: %s" % made.stdout.decode(errors="replace")[-3000:])
            return 1
        first, second = tree(build), tree(again)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    faults = ["only in the first run: %s" % p for p in sorted(set(first) - set(second))]
    faults += ["only in the second run: %s" % p for p in sorted(set(second) - set(first))]
    for p in sorted(set(first) & set(second)):
        (m1, t1, b1), (m2, t2, b2) = first[p], second[p]
        if b1 != b2:
            faults.append("%s: bytes differ from offset %d (%d and %d bytes)" % (p, first_difference(b1, b2),
                                                                              len(b1), len(b2)))
        if (m1, t1) != (m2, t2):
            faults.append("%s: mode %o time %d, then mode %o time %d" % (p, m1, t1, m2, t2))
    if not first:
        faults.append("no app versions in %s: run scripts/package.sh %s" % (build, build))
    print("%s the app versions rebuilt elsewhere are the same files (%d)%s"
          % ("FAIL" if faults else "PASS", len(first), (": " + "; ".join(faults)) if faults else ""))
    print("time: %.0f s" % (time.monotonic() - t0))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
