"""The census tools as whole programs: wugen, resultcheck, localcensus,
treesolve and censusreport, run against the application built with the scripted runtime.

    python3 census_programs_test.py BIN_DIR GOLDEN_DIR
"""

import csv
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from xml.etree import ElementTree

BIN = GOLDEN = ""
# A000055: free trees with n nodes.
FREE = {8: 23, 9: 47, 10: 106, 11: 235, 12: 551, 13: 1301, 14: 3159, 15: 7741, 16: 19320, 17: 48629,
        18: 123867}


def tool(name):
    return os.path.join(BIN, name)


def run(args, cwd=None, env=None, check=None):
    e = dict(os.environ)
    for k in ("TCR_CKPT", "TCR_KILL", "TCR_LOG", "TCR_UNRESOLVED"):
        e.pop(k, None)
    e.update(env or {})
    p = subprocess.run(args, cwd=cwd, env=e, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                       timeout=240)
    if check is not None and p.returncode != check:
        raise AssertionError("%s: status %d, expected %d\n%s%s" % (args, p.returncode, check, p.stdout, p.stderr))
    return p


def manifest(path):
    units = []
    with open(path) as f:
        for line in f:
            if line.startswith("#"):
                continue
            name, start, heads, seed, trees, last, *end = line.split()
            units.append(dict(name=name, start=start, heads=int(heads), seed=int(seed), trees=int(trees), last=last,
                              end=end[0] if end else None))
    return units


def lines(path):
    with open(path) as f:
        return f.read().split("\n")


def census_args(dirname, n, *extra):
    return [tool("localcensus"), str(n), "--dir", dirname, "--app", tool("treecensus-testrt"), "--jobs", "2"] + list(extra)


def census(dirname, n, *extra, env=None, check=0):
    return run(census_args(dirname, n, *extra), env=env, check=check)


def source_versions():
    """The programs' version and the results version, as the source states them."""
    src = os.path.dirname(os.path.dirname(GOLDEN))
    with open(os.path.join(src, "CMakeLists.txt")) as f:
        version = re.search(r"project\(treecensus VERSION (\S+)", f.read()).group(1)
    with open(os.path.join(src, "tools", "census", "version.h.in")) as f:
        results = re.search(r"resultsversion = (\d+);", f.read()).group(1)
    return version, results


def load(dirname):
    with open(os.path.join(dirname, "census.json")) as f:
        return json.load(f)


def unitends(doc):
    return [(u["name"], u.get("trees"), u.get("last")) for u in doc["unit_results"]]


def processes_in(dirname):
    """Processes whose working directory lies under dirname."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/cwd" % pid).startswith(dirname):
                found.append(int(pid))
        except OSError:
            pass
    return found


# Deadlines for what a loaded machine may take long to do; each wait polls
# and returns as soon as the awaited state is there.
PATIENCE = 120


def wait_gone(dirname, seconds=PATIENCE):
    until = time.monotonic() + seconds
    while processes_in(dirname) and time.monotonic() < until:
        time.sleep(0.02)
    return processes_in(dirname)


def wait_processes(dirname, count, seconds=PATIENCE):
    until = time.monotonic() + seconds
    while len(processes_in(dirname)) < count and time.monotonic() < until:
        time.sleep(0.01)
    return len(processes_in(dirname))


def results_in(dirname):
    return len(glob.glob(os.path.join(dirname, "*", "result.txt")))


def fake(path, body):
    """A stand-in application: a shell script around the real one."""
    with open(path, "w") as f:
        f.write("#!/bin/bash\nAPP=%s\n%s\n" % (tool("treecensus-testrt"), body))
    os.chmod(path, 0o755)
    return path


def harmonious(tree, labelling):
    """An oracle apart from the application's checker: distinct edge labels
    modulo the edge count, every residue carried."""
    n, q = len(tree), len(tree) - 1
    if len(labelling) != n:
        return False
    lab = [ord(c) - 48 for c in labelling]
    last = {}
    edges = set()
    for v, c in enumerate(tree):
        d = ord(c) - 48
        last[d] = v
        if v:
            edges.add((lab[v] + lab[last[d - 1]]) % q)
    return len(edges) == q and {l % q for l in lab} == set(range(q))


class Tmp(unittest.TestCase):
    def setUp(self):
        self.started = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() - 1))
        self.tmp = tempfile.mkdtemp(prefix="census-tools-")

    def tearDown(self):
        if not os.environ.get("KEEP_TEST_DIRS"):
            shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *names):
        return os.path.join(self.tmp, *names)


class Units(Tmp):
    def test_units_hand_over_every_tree_once(self):
        """Run unit by unit, the trees traced are the enumeration less the centred path, in order."""
        for n in range(8, 17):
            enum = run([tool("treeenum"), "--chars", str(n)], check=0).stdout.split()
            sizes = [["--heads", "7"], ["--trees", "300"]] + ([["--heads", "1"]] if n <= 12 else [])
            for size in sizes:
                with self.subTest(n=n, size=size):
                    out = self.path("wu-%d-%s" % (n, size[1]))
                    run([tool("wugen"), str(n), out] + size, check=0)
                    units = manifest(os.path.join(out, "manifest.txt"))
                    self.assertEqual(sum(u["trees"] for u in units), FREE[n] - 1)
                    traced = []
                    for u in units:
                        d = os.path.join(out, "run-" + u["name"])
                        os.mkdir(d)
                        shutil.copy(os.path.join(out, u["name"] + ".txt"), os.path.join(d, "data.txt"))
                        run([tool("treetrace"), "-o", os.path.join(d, "trace.txt"), d], check=0)
                        result = lines(os.path.join(d, "result.txt"))
                        self.assertEqual((int(result[0]), result[2], result[5]), (u["trees"], "0", u["last"]))
                        traced += [l.split()[0] for l in lines(os.path.join(d, "trace.txt")) if l]
                    self.assertEqual(traced, enum[1:])

    def test_units_by_work_are_cut_by_counting(self):
        """Units by work chain from the centred path to the star, cover every tree once and name their
        end tree on a fifth line and in the manifest; the plan's size is refused before anything is
        written."""
        out = self.path("wu")
        run([tool("wugen"), "14", out, "--work", "400000"], check=0)
        units = manifest(os.path.join(out, "manifest.txt"))
        enum = run([tool("treeenum"), "--chars", "14"], check=0).stdout.split()
        self.assertGreater(len(units), 5)
        self.assertEqual(sum(u["trees"] for u in units), FREE[14] - 1)
        at, traced = 0, []
        for u in units:
            self.assertEqual(u["start"], enum[at])
            at = enum.index(u["last"])
            self.assertEqual(u["end"], u["last"])
            data = os.path.join(out, u["name"] + ".txt")
            with open(data) as f:
                self.assertEqual(f.read().split("\n")[3:5], [u["start"], u["last"]])
            d = os.path.join(out, "run-" + u["name"])
            os.mkdir(d)
            shutil.copy(data, os.path.join(d, "data.txt"))
            run([tool("treetrace"), "-o", os.path.join(d, "trace.txt"), d], check=0)
            result = lines(os.path.join(d, "result.txt"))
            self.assertEqual((int(result[0]), result[2], result[5]), (u["trees"], "0", u["last"]))
            traced += [l.split()[0] for l in lines(os.path.join(d, "trace.txt")) if l]
        self.assertEqual(at, len(enum) - 1)
        self.assertEqual(traced, enum[1:])
        big = self.path("big")
        p = run([tool("wugen"), "30", big, "--seconds", "1"], check=2)
        self.assertIn("more than 100000", p.stderr)
        self.assertFalse(os.path.exists(big))

    def test_grid_files(self):
        out = self.path("wu")
        run([tool("wugen"), "12", out, "--heads", "20", "--seed", "5", "--app", "tc"], check=0)
        units = manifest(os.path.join(out, "manifest.txt"))
        self.assertEqual({u["seed"] for u in units}, {5})
        with open(os.path.join(out, "create_work.sh")) as f:
            script = f.read()
        for u in units:
            self.assertIn("\nunit %s " % u["name"], script)
            with open(os.path.join(out, u["name"] + ".txt")) as f:
                self.assertEqual(f.read(), "12\n%d\n5\n%s\n" % (u["heads"], u["start"]))
        with open(os.path.join(out, "templates", "tc_in.xml")) as f:
            self.assertIn("<open_name>data.txt</open_name>", f.read())
        with open(os.path.join(out, "templates", "tc_out.xml")) as f:
            self.assertIn("<open_name>result.txt</open_name>", f.read())
        # With --heads the pilot measures the estimates only: the same units.
        piloted = self.path("wu-pilot")
        run([tool("wugen"), "12", piloted, "--heads", "20", "--seed", "5", "--app", "tc", "--pilot", "2"], check=0)
        with open(os.path.join(out, "manifest.txt")) as a, open(os.path.join(piloted, "manifest.txt")) as b:
            self.assertEqual(a.read(), b.read())
        # A pilot sparser than the census's fresh trees measures none, and says so.
        sparse = self.path("wu-sparse")
        p = run([tool("wugen"), "10", sparse, "--pilot", "1000"], check=0)
        self.assertIn("none measured", p.stdout)
        with open(os.path.join(sparse, "manifest.txt")) as f:
            self.assertNotIn("measured", f.read())

    def test_create_work_registers_in_batches_and_runs_again(self):
        """Outside a project's root the script refuses, naming what it needs.  In the root it
        registers every unit exactly once, in batches of one estimate through create_work --stdin,
        each with a bound above the estimate and a credit in proportion to it; run again after a
        failure, or after being killed between create_work and its mark, it goes on.  Names
        another census took are a loud failure, with nothing of the batch registered."""
        out = self.path("wu")
        run([tool("wugen"), "16", out, "--heads", "1"], check=0)
        units = manifest(os.path.join(out, "manifest.txt"))
        project = self.path("project")
        os.makedirs(os.path.join(project, "bin"))
        os.mkdir(os.path.join(project, "templates"))
        open(os.path.join(project, "config.xml"), "w").close()
        # One batch is one SQL insert: all of it, or nothing of it on a duplicate name.
        create = ('args="$*"; batch=$(cat)\n'
                  'for n in $(awk \'{print $2}\' <<< "$batch"); do\n'
                  '  if grep -q "^$n " created.log 2>/dev/null; then\n'
                  '    echo "MySQL error: Duplicate entry \'$n\' for key \'name\'" >&2; exit 1; fi\n'
                  'done\n'
                  'if [ -e fail ] && grep -q "_00004 " <<< "$batch"; then rm fail; exit 1; fi\n'
                  'est=$(sed "s/.*--rsc_fpops_est \\([^ ]*\\).*/\\1/" <<< "$args")\n'
                  'bound=$(sed "s/.*--rsc_fpops_bound \\([^ ]*\\).*/\\1/" <<< "$args")\n'
                  'credit=$(sed "s/.*--credit \\([^ ]*\\).*/\\1/" <<< "$args")\n'
                  'echo "call" >> calls.log\n'
                  'awk -v e=$est -v b=$bound -v c=$credit \'{print $2, e, b, c}\' <<< "$batch" >> created.log\n'
                  'if [ -e crash ] && grep -q "_00002 " <<< "$batch"; then rm crash; kill -KILL 0; fi')
        for name, body in (("stage_file", 'for f in "$2"/*; do basename "$f" >> staged.log; done'),
                           ("create_work", create)):
            with open(os.path.join(project, "bin", name), "w") as f:
                f.write("#!/bin/bash\n%s\n" % body)
            os.chmod(os.path.join(project, "bin", name), 0o755)
        script = os.path.join(out, "create_work.sh")
        p = run([script], cwd=self.path("wu"), check=2)
        self.assertIn("bin/create_work", p.stderr)
        self.assertFalse(os.path.exists(os.path.join(out, "batches")))
        open(os.path.join(project, "fail"), "w").close()
        open(os.path.join(project, "crash"), "w").close()
        statuses = [subprocess.run([script], cwd=project, capture_output=True, text=True, start_new_session=True,
                                   timeout=300).returncode for _ in range(3)]
        self.assertEqual([s != 0 for s in statuses], [True, True, False], statuses)
        created = [l.split() for l in lines(os.path.join(project, "created.log")) if l]
        self.assertEqual(sorted(c[0] for c in created), sorted(u["name"] for u in units))
        self.assertEqual(set(lines(os.path.join(project, "staged.log"))[:-1]), {u["name"] + ".txt" for u in units})
        self.assertLess(len(lines(os.path.join(project, "calls.log"))), len(units) / 20)
        est, bound, credit = ([float(c[k]) for c in created] for k in (1, 2, 3))
        self.assertTrue(all(b > 5 * e for e, b in zip(est, bound)))
        ratio = [c / e for e, c in zip(est, credit)]
        self.assertLess(max(ratio) / min(ratio), 1.001)
        # Each batch notes the quorum the server registered it with.
        marks = glob.glob(os.path.join(out, "batches", "*.done"))
        self.assertTrue(marks)
        self.assertEqual({open(m).read() for m in marks}, {"2\n"})
        # Another census of the same names in the same project.
        other = self.path("wu-again")
        run([tool("wugen"), "16", other, "--heads", "1"], check=0)
        p = run([os.path.join(other, "create_work.sh")], cwd=project, check=1)
        self.assertIn("taken by a unit already in the project", p.stderr)
        self.assertEqual(len([l for l in lines(os.path.join(project, "created.log")) if l]), len(created))

    def test_output_directory_and_output(self):
        """A directory is written again only with its own plan; names of any length; a failed write
        of the standard output is a failure."""
        out = self.path("wu")
        prefix = "p" * 240
        run([tool("wugen"), "12", out, "--heads", "50", "--prefix", prefix], check=0)
        units = manifest(os.path.join(out, "manifest.txt"))
        self.assertEqual(units[1]["name"], prefix + "_00001")
        before = sorted(os.listdir(out))
        run([tool("wugen"), "12", out, "--heads", "50", "--prefix", prefix], check=0)
        for args in (["--heads", "40", "--prefix", prefix], ["--heads", "50"], ["--heads", "50", "--seed", "4"]):
            with self.subTest(args=args):
                p = run([tool("wugen"), "12", out] + args, check=2)
                self.assertIn("holds another plan", p.stderr)
        self.assertEqual(sorted(os.listdir(out)), before)
        other = self.path("other")
        os.mkdir(other)
        open(os.path.join(other, "notes"), "w").close()
        self.assertIn("holds no plan", run([tool("wugen"), "12", other], check=2).stderr)
        with open("/dev/full", "w") as full:
            p = subprocess.run([tool("wugen"), "12", self.path("full")], stdout=full, stderr=subprocess.PIPE,
                               text=True)
        self.assertEqual(p.returncode, 2)
        self.assertIn("standard output", p.stderr)

    def test_next_reads_bounded_input(self):
        """A continuation followed by a long hard-tree list is read in bounded memory; a FIFO or a
        device is refused rather than read forever."""
        import resource
        gold = os.path.join(GOLDEN, "continuation_n14")
        big = self.path("big.txt")
        with open(os.path.join(gold, "data.txt")) as f:
            record = "".join(f.readlines()[:11])
        with open(big, "w") as f:
            f.write(record)
            line = "0" + "1" * 13 + "\n"
            f.write(line * (25 * 2 ** 20 // len(line)))
        limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (150 * 2 ** 20, 150 * 2 ** 20))
        # A sanitizer build reserves its shadow memory beyond any such limit.
        if subprocess.run([tool("wugen"), "--help"], preexec_fn=limit, capture_output=True).returncode != 0:
            limit = None
        p = subprocess.run([tool("wugen"), "--next", big, self.path("data.txt")], preexec_fn=limit,
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(self.path("data.txt")) as f:
            self.assertEqual(f.read(), record)
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        for path in (fifo, "/dev/zero"):
            with self.subTest(path=path):
                p = run([tool("wugen"), "--next", path, self.path("d2.txt")], check=2)
                self.assertIn("not a regular file", p.stderr)

    def test_continuation_round_trip(self):
        """A continuation fed back through wugen --next gives the golden result."""
        gold = os.path.join(GOLDEN, "continuation_n14")
        d = self.path("cont")
        os.mkdir(d)
        run([tool("wugen"), "--next", os.path.join(gold, "data.txt"), os.path.join(d, "data.txt")], check=0)
        with open(os.path.join(gold, "data.txt")) as a, open(os.path.join(d, "data.txt")) as b:
            self.assertEqual(a.read(), b.read())
        shutil.copy(os.path.join(gold, "tree_in.txt"), os.path.join(d, "tree.txt"))
        run([tool("treecensus-testrt")], cwd=d, check=0)
        with open(os.path.join(gold, "result.txt")) as a, open(os.path.join(d, "result.txt")) as b:
            self.assertEqual(a.read(), b.read())

    def test_continuation_at_the_end_of_a_head(self):
        """Stopped on the last tree of a head, the next unit takes only the heads still planned."""
        out = self.path("wu")
        run([tool("wugen"), "12", out, "--heads", "1"], check=0)
        units = manifest(os.path.join(out, "manifest.txt"))
        end, after = units[5], units[6]
        for heads, status in ((2, 0), (1, 3)):
            d = self.path("h%d" % heads)
            os.mkdir(d)
            with open(os.path.join(d, "result.txt"), "w") as f:
                f.write("-12\n%d\n40\n1\n2\n0\n5\n%s\n////////////\n000000000000\n500000000001\n%s\n"
                        % (heads, end["last"], end["start"]))
            p = run([tool("wugen"), "--next", os.path.join(d, "result.txt"), os.path.join(d, "data.txt")],
                    check=status)
            if status:
                # The unit is complete; the data written is one the
                # application finishes at once with the final result.
                self.assertIn("complete", p.stdout)
                os.remove(os.path.join(d, "result.txt"))
                run([tool("treecensus-testrt")], cwd=d, check=0)
                result = lines(os.path.join(d, "result.txt"))
                self.assertEqual((int(result[0]), result[2], result[5]), (40, "0", end["last"]))
                continue
            self.assertEqual(lines(os.path.join(d, "data.txt"))[1], "2")
            os.remove(os.path.join(d, "result.txt"))
            run([tool("treecensus-testrt")], cwd=d, check=0)
            result = lines(os.path.join(d, "result.txt"))
            self.assertEqual((int(result[0]), result[2], result[5]), (40 + after["trees"], "0", after["last"]))

    def test_bad_arguments(self):
        for args, message in (([], "usage"), (["2", self.tmp], "3 to 39"),
                              (["12", self.tmp, "--heads", "0"], "heads per unit must be a number from 1"),
                              (["12", self.tmp, "--trees", "x"], "trees per unit must be a number from 1"),
                              (["12", self.tmp, "--heads", "3", "--trees", "3"], "--heads excludes --trees"),
                              (["12", self.tmp, "--seed", "3", "--base-seed", "3"], "--seed excludes --base-seed"),
                              (["12"], "OUTDIR is required"),
                              (["--next", "a", "b", "--heads", "3"], "--heads excludes --next"),
                              (["12", self.tmp, "--seed", "-1"], "seed"),
                              (["12", self.tmp, "--app", "tc;rm -rf x"], "letters, digits"),
                              (["12", self.tmp, "--prefix", "a b"], "letters, digits"),
                              (["--next", os.path.join(GOLDEN, "census_n10_s1", "result.txt"), self.path("d")],
                               "not a continuation")):
            with self.subTest(args=args):
                p = run([tool("wugen")] + args, check=2)
                self.assertIn(message, p.stderr)


class Help(Tmp):
    def test_help(self):
        for name, words in (("wugen", ("--heads", "--base-seed", "--next")),
                            ("localcensus", ("--dir", "--work", "--jobs", "resumes"))):
            with self.subTest(tool=name):
                p = run([tool(name), "--help"], check=0)
                for w in words:
                    self.assertIn(w, p.stdout)
                self.assertEqual(p.stderr, "")

    def test_help_writes_nothing(self):
        """The application, its evidence-keeping form and package.sh answer --help in a directory of
        their own, leaving it as it was."""
        package = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "package.sh")
        for argv, words in (([tool("treecensus-testrt"), "--help"], ("data.txt", "result.txt")),
                            ([tool("treecensus-testrt"), "-h"], ("data.txt",)),
                            ([tool("treeevidence"), "--help"], ("evidence.zst",)),
                            (["bash", package, "--help"], ("PLATFORM", "BOINC_SOURCE_DIR"))):
            with self.subTest(argv=argv):
                d = self.path("help-" + os.path.basename(argv[-2]) + argv[-1])
                os.makedirs(d)
                p = run(argv, cwd=d, check=0)
                for w in words:
                    self.assertIn(w, p.stdout)
                self.assertEqual((p.stderr, os.listdir(d)), ("", []))


class ResultCheck(Tmp):
    def test_report_and_compare(self):
        final = os.path.join(GOLDEN, "census_n10_s1", "result.txt")
        cont = os.path.join(GOLDEN, "continuation_n14", "data.txt")
        p = run([tool("resultcheck"), final, cont], check=0)
        self.assertIn("final form, 10 nodes", p.stdout)
        self.assertIn("continuation form, 14 nodes", p.stdout)
        text = lines(final)
        other = self.path("other.txt")
        with open(other, "w") as f:
            f.write("\n".join(text[:6] + ["12345"] + text[7:]))  # another generator state
        run([tool("resultcheck"), "--compare", final, other], check=0)
        p = run([tool("resultcheck"), "--compare", "--exact", final, other], check=1)
        self.assertIn("generator state", p.stdout)
        with open(other, "w") as f:
            f.write("\n".join(["104"] + text[1:]))
        run([tool("resultcheck"), "--compare", final, other], check=1)
        with open(other, "w") as f:
            f.write("105\n26\n")
        p = run([tool("resultcheck"), "--compare", final, other], check=2)
        self.assertIn(other + ": line 3: missing field", p.stderr)


class CommandLines(Tmp):
    """The tools' shared behaviour: --help, a wrong command line, output that cannot be written."""

    TOOLS = ("resultcheck", "treeenum", "treetrace")

    def test_help_and_wrong_arguments(self):
        for name in self.TOOLS:
            with self.subTest(tool=name):
                p = run([tool(name), "--help"], cwd=self.tmp, check=0)
                self.assertIn("Usage: " + name, p.stdout)
                p = run([tool(name), "--frobnicate"], cwd=self.tmp, check=2)
                self.assertIn("--help", p.stderr)
        for args in (["resultcheck"], ["resultcheck", "--exact", "a", "b"], ["resultcheck", "--compare", "a"],
                     ["treeenum"], ["treeenum", "40"], ["treeenum", "7", "8"], ["treetrace", "a", "b"]):
            with self.subTest(args=args):
                run([tool(args[0])] + args[1:], cwd=self.tmp, check=2)

    def test_output_on_a_full_disk_is_a_failure(self):
        unit = self.path("u")
        os.mkdir(unit)
        shutil.copy(os.path.join(GOLDEN, "census_n10_s1", "data.txt"), unit)
        result = os.path.join(GOLDEN, "census_n10_s1", "result.txt")
        for args in (["treeenum", "12"], ["treeenum", "--count", "--heads", "12"], ["resultcheck", result],
                     ["resultcheck", "--compare", result, result], ["treetrace", unit],
                     ["treetrace", "-o", "/dev/full", unit]):
            with self.subTest(args=args):
                # A unit whose result is complete ends at once, writing nothing.
                if os.path.exists(os.path.join(unit, "result.txt")):
                    os.remove(os.path.join(unit, "result.txt"))
                with open("/dev/full", "w") as full:
                    p = subprocess.run([tool(args[0])] + args[1:], stdout=full, stderr=subprocess.PIPE,
                                       stdin=subprocess.DEVNULL, text=True, timeout=60)
                self.assertNotEqual(p.returncode, 0)
                self.assertIn("can't write", p.stderr)

    def test_result_input_is_bounded(self):
        # An endless input is refused once it passes the bound, not read
        # until memory runs out.
        p = run([tool("resultcheck"), "/dev/zero"], check=2)
        self.assertIn("/dev/zero: larger than", p.stderr)
        big = self.path("big")
        with open(os.path.join(GOLDEN, "census_n10_s1", "result.txt")) as f:
            text = f.read()
        with open(big, "w") as f:
            f.write(text)
            line = "0111111111\n"
            f.write(line * ((64 << 20) // len(line) + 1))
        p = run([tool("resultcheck"), "-q", big], check=2)
        self.assertIn("larger than", p.stderr)


class LocalCensus(Tmp):
    def test_whole_censuses(self):
        """Merged totals and stages; the tracer as the application tells each tree's stage."""
        # A census's stage is named by the treetrace stages it joins.
        traces = ("caterpillar", "reuse", "dfs", "prop", "reroot", "prop300", "swap", "hard")
        for n in range(8, 17):
            with self.subTest(n=n):
                d = self.path("c%d" % n)
                p = run([tool("localcensus"), str(n), "--dir", d, "--app", tool("treetrace")], check=0)
                doc = load(d)
                self.assertTrue(doc["complete"])
                self.assertEqual(doc["trees"], FREE[n] - 1)
                self.assertEqual(doc["trees"], sum(u["trees"] for u in doc["unit_results"]))
                stagesof = {t: g for g in doc["stages"] for t in g.split("+")}
                self.assertEqual(sorted(stagesof), sorted(traces))
                traced = dict.fromkeys(doc["stages"], 0)
                for u in doc["unit_results"]:
                    for line in lines(os.path.join(d, u["name"], "stdout.txt")):
                        if line:
                            traced[stagesof[line.split()[1]]] += 1
                self.assertEqual(doc["stages"], traced)
                with open(os.path.join(d, "summary.txt")) as f:
                    self.assertIn(f.read(), p.stdout)
        d = self.path("by-trees")
        census(d, 13, "--trees", "100", "--seed", "3")
        doc = load(d)
        self.assertEqual(doc["trees"], FREE[13] - 1)
        self.assertTrue(all(u["seed"] == 3 for u in doc["unit_results"]))

    def test_interrupted_census_ends_as_an_uninterrupted_one(self):
        n, size = 17, ["--heads", "25"]
        ckpt = {"TCR_CKPT": "3"}
        ref = self.path("ref")
        census(ref, n, *size)
        reference = load(ref)
        d = self.path("cut")
        args = [tool("localcensus"), str(n), "--dir", d, "--app", tool("treecensus-testrt"), "--jobs", "2"] + size
        env = dict(os.environ, **ckpt)
        # The runner killed outright at several points: its applications die
        # with it, and no process is left in the census directory.
        for results in (3, 30, 60):
            p = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            while p.poll() is None and results_in(d) < results:
                time.sleep(0.01)
            p.kill()
            p.wait()
            self.assertEqual(wait_gone(d), [])
        # Ctrl-C: the runner stops its children and says how to go on.
        p = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        start = results_in(d)
        while p.poll() is None and results_in(d) < start + 5:
            time.sleep(0.01)
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=PATIENCE)
        if p.returncode != 0:  # it may have finished first
            self.assertEqual(p.returncode, 130, out + err)
            self.assertIn("run the same command again", out)
            self.assertLess(results_in(d), len(reference["unit_results"]))
        self.assertEqual(wait_gone(d), [])
        # The stopped run logged its time; the runs killed outright could not.
        with open(os.path.join(d, "runs.txt")) as f:
            self.assertEqual(len(f.read().splitlines()), 1)
        # Applications killed mid-unit: without retries the units are left
        # unfinished; with retries they resume from their checkpoints.
        p = census(d, n, *size, "--retries", "0", env=dict(ckpt, TCR_KILL="4"), check=1)
        self.assertIn("killed by signal 9", p.stdout)
        self.assertFalse(load(d)["complete"])
        census(d, n, *size, "--retries", "100", env=dict(ckpt, TCR_KILL="12"))
        done = load(d)
        self.assertTrue(done["complete"])
        self.assertEqual(done["trees"], reference["trees"])
        self.assertEqual(unitends(done), unitends(reference))
        self.assertEqual(done["hard_trees"], reference["hard_trees"])
        self.assertEqual(done["time"]["runs"], 3)

    def test_children_end_with_the_runner(self):
        """However the runner ends, no application it started runs on."""
        app = fake(self.path("app"), "exec sleep 60")
        for how in (signal.SIGKILL, signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=how):
                d = self.path("c%d" % how)
                args = [tool("localcensus"), "12", "--dir", d, "--app", app, "--jobs", "3", "--heads", "10"]
                p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.assertEqual(wait_processes(d, 3), 3)
                p.send_signal(how)
                self.assertEqual(p.wait(timeout=PATIENCE), -9 if how == signal.SIGKILL else 128 + how)
                self.assertEqual(wait_gone(d), [])

    def test_one_runner_per_directory(self):
        app = fake(self.path("app"), "exec sleep 60")
        d = self.path("c")
        args = [tool("localcensus"), "12", "--dir", d, "--app", app, "--jobs", "2", "--heads", "10"]
        first = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.assertEqual(wait_processes(d, 2), 2)
            p = run(args, check=2)
            self.assertIn("in use by another localcensus", p.stderr)
        finally:
            first.send_signal(signal.SIGTERM)
            first.wait(timeout=PATIENCE)
        self.assertEqual(wait_gone(d), [])
        with open("/dev/full", "w") as full:
            p = subprocess.run([tool("localcensus"), "9", "--dir", self.path("f"), "--app", tool("treecensus-testrt")],
                               stdout=full, stderr=subprocess.PIPE, text=True)
        self.assertEqual(p.returncode, 2)
        self.assertIn("standard output", p.stderr)

    def test_a_finishing_process_holds_no_core(self):
        """A unit whose result is written counts as done while its process lingers in the runtime's
        finish; at the end the lingering processes are ended, not waited for."""
        # Each bound is what the fault would take at least, not what an idle
        # machine takes: one job waiting for the lingering processes takes a
        # linger per unit, and an end that waits for them before it kills
        # them takes the runner's patience (10 s) after the last result.
        linger = 200
        app = fake(self.path("app"), '"$APP"; exec sleep %d' % linger)
        d = self.path("c")
        begun = time.monotonic()
        run([tool("localcensus"), "12", "--dir", d, "--app", app, "--jobs", "1", "--heads", "10"], check=0)
        ended, took = time.time(), time.monotonic() - begun
        self.assertLess(took, linger)
        last = max(os.stat(p).st_mtime for p in glob.glob(os.path.join(d, "*", "result.txt")))
        self.assertLess(ended - last, 10)
        self.assertEqual(processes_in(d), [])
        doc = load(d)
        self.assertTrue(doc["complete"])
        self.assertGreater(doc["units"], 5)

    def test_continued_units(self):
        """Units that stop with a continuation go on in further parts and merge as one."""
        # The first run of a plain unit plants a hard tree, stops after two
        # heads and turns its checkpoint into the continuation the
        # application writes when a batch ends on the last tree of a head:
        # that head still counted.
        app = fake(self.path("app"), """
if [ ! -e ran ] && [ "$(head -1 data.txt)" -gt 0 ]; then
  touch ran
  sed -n 4p data.txt > tree.txt
  TCR_CKPT=always TCR_KILL=2 "$APP"
  if [ ! -e result.txt ]; then
    awk 'NR == 1 { print -$1; next } NR == 2 { print $1 + 1; next } NR <= 11 { print }' ckpt.txt > result.new
    cat tree.txt >> result.new
    mv result.new result.txt
  fi
  rm -f ckpt.txt
  exit 0
fi
exec "$APP"
""")
        d = self.path("c")
        run([tool("localcensus"), "14", "--dir", d, "--app", app, "--heads", "10", "--jobs", "2"], check=0)
        doc = load(d)
        self.assertEqual(doc["trees"], FREE[14] - 1)
        units = doc["unit_results"]
        self.assertTrue(all(u["parts"] == 2 for u in units[:-1]))
        self.assertEqual(doc["hard_trees"], sorted({u["start"] for u in units}, reverse=True))
        with open(os.path.join(d, units[0]["name"], "part-1", "data.txt")) as f:
            self.assertEqual(f.readline(), "-14\n")

    def test_malformed_results(self):
        d = self.path("c")
        census(d, 12, "--heads", "10")
        units = load(d)["unit_results"]
        # Damaged after the census: reported, set aside, the unit runs again.
        bad = os.path.join(d, units[3]["name"], "result.txt")
        with open(bad) as f:
            head = f.read().split("\n")[:3]
        with open(bad, "w") as f:
            f.write("\n".join(head) + "\n")
        p = census(d, 12, "--heads", "10")
        self.assertIn(bad + ": line 4: missing field; set aside", p.stdout)
        self.assertTrue(os.path.exists(bad + ".bad"))
        self.assertTrue(load(d)["complete"])
        # Written malformed by the application: reported and not merged.
        app = fake(self.path("app"),
                   'if [[ $PWD == *_00002 ]]; then echo garbage > result.txt; exit 0; fi\nexec "$APP"')
        d = self.path("g")
        p = run([tool("localcensus"), "12", "--dir", d, "--app", app, "--heads", "10"], check=1)
        path = os.path.join(d, units[2]["name"], "result.txt")
        self.assertIn(path + ": line 1: not a number (not merged)", p.stdout)
        doc = load(d)
        self.assertFalse(doc["complete"])
        self.assertEqual(doc["units_finished"], len(units) - 1)
        self.assertEqual(doc["trees"], FREE[12] - 1 - units[2]["trees"])
        self.assertEqual(doc["faults"], ["%s: %s: line 1: not a number" % (units[2]["name"], path)])

    def test_bad_arguments(self):
        blocker = self.path("file")
        open(blocker, "w").close()
        for args, message in (
                (["2"], "node count must be a number from 3 to 39"),
                (["40"], "node count must be a number from 3 to 39"),
                (["sixteen"], "node count"),
                (["--heads", "0"], "heads per unit must be a number from 1"),
                (["--trees", "0"], "trees per unit must be a number from 1"),
                (["--heads", "5", "--trees", "9"], "excludes"),
                (["--seed", "5", "--base-seed", "9"], "excludes"),
                (["--heads", "5", "--work", "9"], "excludes"),
                (["--jobs", "0"], "jobs must be a number from 1"),
                (["--app", self.path("none")], "missing or not executable"),
                (["--dir", os.path.join(blocker, "sub"), "--app", tool("treecensus-testrt")], "not a directory"),
                (["16", "17"], "usage"),
                (["--frobnicate"], "usage")):
            with self.subTest(args=args):
                p = run([tool("localcensus")] + args, cwd=self.tmp, check=2)
                self.assertIn(message, p.stderr)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["file"])
        d = self.path("c")
        census(d, 9)
        p = census(d, 9, "--heads", "3", check=2)
        self.assertIn("other arguments", p.stderr)


class FullDisk(Tmp):
    def test_too_little_space_stops_at_once(self):
        """On a disk too small for the census's files localcensus stops before
        any run, with one message naming the directory and the space."""
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("a small tmpfs of its own needs root")
        d = self.path("small")
        os.makedirs(d)
        p = subprocess.run(["unshare", "-m", "sh", "-c", 'mount -t tmpfs -o size=256k tmpfs "$0" && exec "$@"', d] +
                           census_args(os.path.join(d, "c"), 16, "--heads", "1"),
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        if "mount" in p.stderr and p.returncode != 2:
            self.skipTest("no tmpfs here: " + p.stderr)
        self.assertEqual(p.returncode, 2, p.stdout + p.stderr)
        self.assertEqual(p.stderr.count("localcensus:"), 1, p.stderr)
        self.assertIn("kB free", p.stderr)
        self.assertIn(os.path.join(d, "c"), p.stderr)


class HardTrees(Tmp):
    SPIDER = "0123456789:123456789:12345678888887567"

    def test_treesolve_reads_every_input_form(self):
        """Trees from the command line, a tree.txt, a result.txt and a census.json; every labelling harmonious."""
        with open(self.path("tree.txt"), "w") as f:
            f.write("0123451234\n012312121\n")
        with open(os.path.join(GOLDEN, "census_n10_s1", "result.txt")) as f:
            result = f.read()
        with open(self.path("result.txt"), "w") as f:
            f.write(result + "0123345512\n")
        with open(self.path("census.json"), "w") as f:
            json.dump({"nodes": 11, "hard_trees": ["01234512345", "01111111111"]}, f)
        p = run([tool("treesolve"), "-t", self.SPIDER, self.path("tree.txt"), self.path("result.txt"),
                 self.path("census.json"), "--time"], cwd=self.tmp, check=10)
        out = [line.split(" ") for line in p.stdout.splitlines()]
        self.assertEqual([t for t, _ in out], [self.SPIDER, "0123451234", "012312121", "0123345512", "01234512345",
                                               "01111111111"])
        for t, lab in out:
            self.assertTrue(harmonious(t, lab), (t, lab))
        self.assertIn("median", p.stderr)
        # Labelled trees leave no certificate files behind.
        self.assertEqual(sorted(os.listdir(self.tmp)), ["census.json", "result.txt", "tree.txt"])

    def test_treesolve_exit_statuses(self):
        """10 labelled, 0 open (the solvers' unknown), 2 bad or no input; the limit's default is stated."""
        p = run([tool("treesolve"), "-t", "0123451234", "-t", self.SPIDER, "--conflicts", "1"], check=0)
        self.assertEqual(p.stdout.splitlines()[1], self.SPIDER + " open")
        # The spider takes about 36500 conflicts: the second copy gets what is left.
        p = run([tool("treesolve"), "-t", self.SPIDER, "-t", self.SPIDER, "--total-conflicts", "40000"], check=0)
        first, second = p.stdout.splitlines()
        self.assertTrue(harmonious(*first.split(" ")), first)
        self.assertEqual(second, self.SPIDER + " open")
        cases = [(["-t", "0120"], "is no tree"), (["-t", "01x"], "is no tree"), (["-t", "1"], "is no tree"),
                 ([self.path("missing.txt")], "can't open"), ([], "no tree given"),
                 (["-t", "0121", "--conflicts", "-1"], "conflicts"),
                 (["-t", "0121", "--conflicts", "2147483648"], "conflicts")]
        for args, message in cases:
            with self.subTest(args=args):
                p = run([tool("treesolve")] + args, check=2)
                self.assertIn(message, p.stderr)
        self.assertIn("1000000", run([tool("treesolve"), "--help"], check=0).stdout)

    def test_treesolve_proofs_directory_checked_first(self):
        """A --proofs that is missing or not a directory: exit 2 with the reason before any tree, no crash."""
        with open(self.path("file"), "w") as f:
            f.write("x")
        for proofs in [self.path("missing"), self.path("file")]:
            with self.subTest(proofs=proofs):
                p = run([tool("treesolve"), "-t", "0123451234", "-p", proofs], check=2)
                self.assertIn("can't write a certificate there", p.stderr)
                self.assertEqual(p.stdout, "")

    def test_treesolve_graph_certificate_checked_independently(self):
        """A graph from the command line: a labelling in its own numbering, or "none" with a CNF and a DRAT
        proof that the tests' own checker accepts."""
        triangles = "7: 1-2 2-3 3-1 4-5 5-6 6-4"
        p = run([tool("treesolve"), "-g", triangles, "-g", "5: 4-0 0-1 1-4 2-3", "-p", self.tmp], check=20)
        first, second = p.stdout.splitlines()
        self.assertEqual(first, "graph " + triangles + " none")
        lab = [ord(c) - 48 for c in second.split(" ")[-1]]
        edges = [(4, 0), (0, 1), (1, 4), (2, 3)]
        self.assertEqual(sorted((lab[a] + lab[b]) % 4 for a, b in edges), [0, 1, 2, 3])
        self.assertEqual(sorted(set(v % 4 for v in lab)), [0, 1, 2, 3])
        name = os.path.join(self.tmp, "graph_7_1-2_2-3_3-1_4-5_5-6_6-4")
        checker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "drat_check.py")
        run([sys.executable, checker, name + ".cnf", name + ".drat"], check=0)
        for spec, message in [("7: 1-2", "edges"), ("3: 0-0 1-2", "not an edge"), ("x", "vertices"),
                              ("5: 0-1 1-2 2-0 0-2", "can't be turned")]:
            with self.subTest(spec=spec):
                self.assertIn(message, run([tool("treesolve"), "-g", spec], check=2).stderr)

    def test_a_census_settles_its_hard_trees(self):
        """A unit that reports a hard tree: the census resolves it, records it and says so."""
        # The application runs aside; its result then counts one hard tree,
        # the unit's last, and lists it.
        app = fake(self.path("app"), """
mkdir -p real && cp data.txt init_data.xml real/ 2>/dev/null; cd real && "$APP"; cd ..
awk 'NR == 5 { print 1; next } { print }' real/result.txt > result.new
sed -n 6p real/result.txt >> result.new
mv result.new result.txt
""")
        d = self.path("c")
        p = run([tool("localcensus"), "10", "--dir", d, "--app", app, "--jobs", "1"], check=0)
        cite = "every tree with 10 nodes has a harmonious labelling: 105 by the cascade, 1 resolved, 0 open"
        self.assertEqual(p.stdout.split("\n")[-3], cite)
        with open(os.path.join(d, "summary.txt")) as f:
            self.assertTrue(f.read().endswith(cite + "\n"))
        doc = load(d)
        self.assertEqual(doc["statement"], cite)
        self.assertEqual(len(doc["resolved"]), 1)
        r = doc["resolved"][0]
        self.assertEqual(r["tree"], doc["hard_trees"][0])
        self.assertTrue(harmonious(r["tree"], r["labelling"]))
        with open(os.path.join(d, "resolved.txt")) as f:
            self.assertEqual(f.read(), "%s %s\n" % (r["tree"], r["labelling"]))
        self.assertEqual(doc["time"]["runs"], 1)
        # Run again, finished: the time of both runs, the same labelling.
        run([tool("localcensus"), "10", "--dir", d, "--app", app, "--jobs", "1"], check=0)
        again = load(d)
        self.assertEqual(again["time"]["runs"], 2)
        self.assertGreaterEqual(again["time"]["wall_seconds"], doc["time"]["wall_seconds"])
        self.assertGreaterEqual(again["time"]["cpu_seconds"], doc["time"]["cpu_seconds"])
        self.assertEqual(again["resolved"], doc["resolved"])
        # The default plan: units by expected work, a share of what is left.
        self.assertEqual(again["plan"], {"heads_per_unit": None, "trees_per_unit": None,
                                         "work_per_unit": 25000000, "work_share": 64, "pilot": None,
                                         "seed": 1, "seeds_derived": True})
        # A census of the dirs as treesolve input: the same tree.
        p = run([tool("treesolve"), os.path.join(d, "census.json")], check=10)
        self.assertEqual(p.stdout.split()[0], r["tree"])


class Report(Tmp):
    def test_report_over_censuses(self):
        """A row per census in node order, as text, CSV and SVG; the same bytes every time."""
        dirs = []
        for n in (11, 9, 10):
            d = self.path("c%d" % n)
            census(d, n, "--heads", "20")
            dirs.append(d)
        csv1, svg1, sum1 = self.path("a.csv"), self.path("a.svg"), self.path("a.txt")
        # A directory of census directories stands for every census in it.
        p = run([tool("censusreport"), "--csv", csv1, "--svg", svg1, "--summary", sum1, self.tmp], check=0)
        rows = p.stdout.split("\n\n")[0].splitlines()
        self.assertEqual([r.split()[0] for r in rows], ["n", "9", "10", "11"])
        with open(csv1) as f:
            table = list(csv.DictReader(f))
        for row in table:
            n = int(row["nodes"])
            self.assertEqual(int(row["free_trees"]), FREE[n])
            self.assertEqual(int(row["trees"]), FREE[n] - 1)
            parts = ("caterpillar", "dfs+reroot", "reuse+prop+prop300", "swap", "hard")
            self.assertEqual(sum(int(row[k]) for k in parts), int(row["trees"]))
            self.assertAlmostEqual(sum(float(row[k + "_share"]) for k in parts), 1.0, places=5)
            self.assertGreater(float(row["cpu_seconds"]), 0)
            # The text table shows each count beside its share.
            cells = rows[[r.split()[0] for r in rows].index(str(n))].split()
            self.assertEqual(cells[2:4], [row["caterpillar"], "%.2f%%" % (100 * float(row["caterpillar_share"]))])
        with open(svg1) as f:
            svg = f.read()
        self.assertTrue(svg.startswith("<svg") and svg.endswith("</svg>\n"))
        for panel in ("Trees settled at each stage", "CPU time per tree (machine-dependent)", "Work per tree"):
            self.assertIn(panel, svg)
        with open(sum1) as f:
            summary = f.read()
        for n in (9, 10, 11):
            self.assertIn("every tree with %d nodes has a harmonious labelling" % n, summary)
        self.assertIn("cover every residue", summary)
        # The figures carry their provenance: the census's in its rows and
        # the plot's caption, the report's own after the table.
        version, results = source_versions()
        for row in table:
            d = os.path.dirname(row["census"])
            # The program by its name alone: no directory of the machine it ran on.
            args = census_args(d, int(row["nodes"]), "--heads", "20")
            self.assertEqual(row["command"], " ".join(["localcensus"] + args[1:]))
            self.assertEqual((row["application_version"], row["results_version"]), (version, results))
            self.assertRegex(row["commit"], "^([0-9a-f]{40}|unknown)$")
            self.assertIn(row["modified"], ("true", "false"))
            self.assertRegex(row["date"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
            self.assertGreaterEqual(row["date"], self.started)
            self.assertRegex(row["host"], "logical cores$")
            self.assertTrue(row["build"] and row["compiler"])
            with open(os.path.join(d, "summary.txt")) as f:
                self.assertIn("  command      %s\n" % row["command"], f.read())
            self.assertIn("results version %s, commit %s" % (results, row["commit"][:12]), svg)
        self.assertIn("\nReport: treecensus %s, results version %s" % (version, results), p.stdout)
        self.assertIn("; censusreport --csv %s" % csv1, p.stdout)
        csv2, svg2 = self.path("b.csv"), self.path("b.svg")
        run([tool("censusreport"), "--csv", csv2, "--svg", svg2] + dirs, check=0)
        with open(csv1) as fa, open(csv2) as fb:
            self.assertEqual(fa.read(), fb.read())
        p = run([tool("censusreport"), self.path("nothing")], check=2)
        self.assertIn("can't open", p.stderr)
        with open(self.path("bad.json"), "w") as f:
            f.write("{\"nodes\": 9}")
        p = run([tool("censusreport"), self.path("bad.json")], check=2)
        self.assertIn("not a census.json", p.stderr)

    def test_odd_census_files(self):
        """A time no clock gives in runs.txt leaves census.json valid JSON; a
        node count no census has is refused, not plotted; a control
        character in provenance leaves the SVG valid XML."""
        d = self.path("c9")
        census(d, 9, "--heads", "20")
        with open(os.path.join(d, "runs.txt"), "a") as f:
            f.write("inf 1e400 localcensus x r1 y\n")
        census(d, 9, "--heads", "20")

        def refuse(c):
            raise ValueError(c)
        with open(os.path.join(d, "census.json")) as f:
            doc = json.loads(f.read(), parse_constant=refuse)
        with open(os.path.join(d, "census.json"), "w") as f:
            json.dump(dict(doc, nodes=100000), f)
        p = run([tool("censusreport"), "--svg", self.path("big.svg"), d], check=2)
        self.assertIn("100000", p.stderr)
        self.assertFalse(os.path.exists(self.path("big.svg")))
        doc["provenance"]["host"] = "cpu\u0000\u0001 x"
        with open(os.path.join(d, "census.json"), "w") as f:
            json.dump(doc, f)
        run([tool("censusreport"), "--svg", self.path("nul.svg"), d], check=0)
        ElementTree.parse(self.path("nul.svg"))

    def test_command_line_that_is_not_utf8(self):
        """A census directory whose name is no UTF-8: the census is merged, its provenance valid JSON."""
        d = os.path.join(self.tmp.encode(), b"c\xff")
        p = subprocess.run([tool("localcensus").encode(), b"9", b"--dir", d, b"--app", tool("treecensus-testrt").encode()],
                           capture_output=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(os.path.join(d, b"census.json"), "rb") as f:
            doc = json.loads(f.read().decode("utf-8"))
        self.assertIn("c\ufffd", doc["provenance"]["command"])

    def test_census_page_in_a_real_browser(self):
        """The web page: finished censuses and one still running on the grid; Chromium loads it with no
        console message, and its screenshot shows the plot's colours."""
        census(self.path("c9"), 9, "--heads", "20")
        run([tool("localcensus"), "10", "--dir", self.path("c10"), "--jobs", "2", "--evidence"], check=0)
        running = self.path("grid")
        run([tool("wugen"), "12", running, "--heads", "20"], check=0)
        page = self.path("page.html")
        run([tool("censusreport"), "--html", page, self.path("c9"), self.path("c10"), running], check=0)
        with open(page) as f:
            html = f.read()
        self.assertTrue(html.startswith("<!DOCTYPE html>") and html.endswith("</html>\n"))
        self.assertNotIn("<script", html)
        self.assertIn("every tree with 10 nodes has a harmonious labelling", html)
        self.assertRegex(html, r"<td>12</td><td>0</td><td>\d+</td><td>0\.0 %</td>")
        self.assertRegex(html, r"checked independently: 106 labellings, digest [0-9a-f]{64}")
        browser = shutil.which("chromium")
        if not browser:
            self.skipTest("no chromium (scripts/install-deps.sh --test installs it)")
        shot = self.path("page.png")
        p = run(["timeout", "120", browser, "--headless", "--no-sandbox", "--disable-gpu", "--enable-logging=stderr",
                 "--v=0", "--user-data-dir=" + self.path("profile"), "--window-size=1000,1600",
                 "--screenshot=" + shot, "file://" + page], check=None)
        self.assertNotIn("CONSOLE", p.stderr)
        width, height, pixels = png_pixels(shot)
        self.assertEqual((width, height), (1000, 1600))
        white = sum(1 for px in pixels if px == (255, 255, 255))
        self.assertLess(white, 0.97 * len(pixels), "a blank page")
        # The caterpillar line's green is in the plot only.
        self.assertTrue(any(abs(r - 0x1b) + abs(g - 0x9e) + abs(b - 0x77) < 40 for r, g, b in pixels), "no plot")


def png_pixels(path):
    """Width, height and the RGB pixels of an 8-bit RGB or RGBA PNG that is not interlaced."""
    import struct
    import zlib
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat = 8, b""
    while at < len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
        elif kind == b"IDAT":
            idat += body
        at += 12 + size
    bpp = 3 if colour == 2 else 4
    raw, stride, out, prev = zlib.decompress(idat), width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out.extend(tuple(row[x * bpp:x * bpp + 3]) for x in range(width))
        prev = row
    return width, height, out


if __name__ == "__main__":
    BIN, GOLDEN = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
