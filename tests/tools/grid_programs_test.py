"""The programs beside a BOINC project's daemons, as whole programs: the
validator commands (tcvalidate_init, tcvalidate_compare), the assimilator
(tcassimilate) with its chaining of continuation results and its merged
census, on a 14-node census run with the scripted-runtime application.
They are called as the stock daemons call them: with the result's file
alone, named as BOINC names uploads, and with the unit's name before it.

    python3 grid_programs_test.py BIN_DIR
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BIN = ""
NODE = 14
EXPECTED = 3159 - 1   # A000055(14) - 1: every tree but the centred path
VALID, INVALID, TRANSIENT = 0, 1, 3


def tool(name):
    return os.path.join(BIN, name)


def run(args, cwd=None, env=None):
    e = {k: v for k, v in os.environ.items() if not k.startswith(("TCR_", "TREECENSUS_"))}
    e.update(env or {})
    return subprocess.run(args, cwd=cwd, env=e, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=120)


def compute(directory, data):
    """The application's result for a work unit (bytes)."""
    os.makedirs(directory)
    with open(os.path.join(directory, "data.txt"), "w") as f:
        f.write(data)
    p = run([tool("treecensus-testrt")], cwd=directory)
    assert p.returncode == 0, p.stdout + p.stderr
    with open(os.path.join(directory, "result.txt")) as f:
        return f.read()


def continuation(final, headcount, workpoint=500000000001):
    """A continuation result in the application's form, from a final result
    of the same start and seed: its counters and last tree, `headcount`
    heads still counted, the saved tree and labelling of the last tree."""
    lines = final.split("\n")
    count, dfs, _, match, hard, last, rnum = lines[:7]
    trees = [t for t in lines[9:] if t]
    label = "".join(chr(48 + v) for v in range(NODE))
    return "\n".join(["-%d" % NODE, str(headcount), count, dfs, match, hard, rnum, last, last, label,
                      str(workpoint)] + trees) + "\n"


class Grid(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="treecensus-grid-")
        cls.project = os.path.join(cls.tmp, "project")
        cls.census = os.path.join(cls.project, "treecensus")
        os.makedirs(os.path.join(cls.project, "bin"))
        # The stubs record their calls; create_work refuses a name it has
        # registered, as the project's database does.
        refuse = ('for a; do [ "$prev" = --wu_name ] && name=$a; prev=$a; done\n'
                  'if grep -q -- "--wu_name $name " "$(dirname "$0")/../calls.txt" 2>/dev/null; then\n'
                  '  echo "Database error: Duplicate entry \'$name\' for key \'name\'" >&2; exit 1\nfi\n')
        for t in ("stage_file", "create_work"):
            path = os.path.join(cls.project, "bin", t)
            with open(path, "w") as f:
                f.write('#!/bin/sh\n%secho "%s $*" >> "$(dirname "$0")/../calls.txt"\n'
                        % (refuse if t == "create_work" else "", t))
            os.chmod(path, 0o755)
        p = run([tool("wugen"), "--heads", "40", str(NODE), cls.census])
        assert p.returncode == 0, p.stderr
        cls.units = []
        with open(os.path.join(cls.census, "manifest.txt")) as f:
            for line in f:
                if not line.startswith("#"):
                    name, start, heads, seed, trees, last = line.split()[:6]
                    cls.units.append(dict(name=name, start=start, heads=int(heads), seed=int(seed),
                                          trees=int(trees), last=last))
        cls.results = {}
        for u in cls.units:
            with open(os.path.join(cls.census, u["name"] + ".txt")) as f:
                cls.results[u["name"]] = compute(os.path.join(cls.tmp, "run", u["name"]), f.read())
        cls.env = {"TREECENSUS_CENSUS": cls.census, "TREECENSUS_PROJECT": cls.project}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def put(self, name, text):
        path = os.path.join(self.tmp, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def upload(self, wu, text, replica=0):
        """A result file where the upload handler puts it, named after the
        result: the unit's name, the replica, a random tag and the file's
        number."""
        os.makedirs(os.path.join(self.tmp, "upload", "a3"), exist_ok=True)
        return self.put(os.path.join("upload", "a3", "%s_%d_r84200133%d_0" % (wu, replica, replica)), text)

    def init(self, *args, env=None):
        return run([tool("tcvalidate_init")] + list(args), env=self.env if env is None else env)

    def init_both(self, wu, text):
        """The init check's status in both forms the daemon may use (the file
        alone, and the unit's name with a file named otherwise), which must
        agree."""
        alone = self.init(self.upload(wu, text, 9)).returncode
        named = self.init(wu, self.put("init.txt", text)).returncode
        self.assertEqual(alone, named)
        return alone

    # -- the init check

    def test_init_rejects_what_no_honest_run_gives(self):
        u = self.units[1]
        honest = self.results[u["name"]]
        lines = honest.split("\n")

        def edit(i, value):
            return "\n".join(lines[:i] + [value] + lines[i + 1:])

        path_of_star = "0" + "1" * (NODE - 1)
        cases = [
            ("honest", honest, VALID),
            ("tree count changed", edit(0, str(u["trees"] + 1)), INVALID),
            ("dfs successes beyond the trees", edit(1, str(u["trees"] + 1)), INVALID),
            ("heads left at the end", edit(2, "1"), INVALID),
            ("another unit's result", self.results[self.units[2]["name"]], INVALID),
            ("a hard tree more than counted", honest + "01234312331212\n", INVALID),
            ("a hard tree not in canonical form", edit(4, "1").rstrip("\n") + "\n01233123431212\n", INVALID),
            ("a hard caterpillar", edit(4, "1").rstrip("\n") + "\n" + path_of_star + "\n", INVALID),
            ("a hard tree of another node count", edit(4, "1").rstrip("\n") + "\n0123431233121\n", INVALID),
            ("not a result", "hello\n", INVALID),
            ("a continuation below the work limit", continuation(honest, 3, workpoint=1000), INVALID),
            ("a continuation with more heads than the unit", continuation(honest, u["heads"] + 1), INVALID),
        ]
        for what, text, want in cases:
            with self.subTest(what):
                self.assertEqual(self.init_both(u["name"], text), want)

    def test_operator_faults_are_transient_and_upload_faults_invalid(self):
        name = self.units[0]["name"]
        honest = self.results[name]
        broken = os.path.join(self.tmp, "broken-census")
        os.makedirs(broken, exist_ok=True)
        with open(os.path.join(broken, "manifest.txt"), "w") as f:
            f.write("# census of free trees with 14 nodes\nwu_n14_00000 not-a-tree\n")
        empty = os.path.join(self.tmp, "empty-census")
        os.makedirs(empty, exist_ok=True)
        cases = [
            ("missing upload", [os.path.join(self.tmp, "upload", name + "_0_r1_0")], None, INVALID, "can't be opened"),
            ("a unit of no manifest", [self.upload("wu_n15_00000", honest)], None, TRANSIENT, "no unit of"),
            ("no manifest", [self.upload(name, honest)], {"TREECENSUS_CENSUS": empty}, TRANSIENT,
             "no census manifest"),
            ("a manifest that can't be read", [self.upload(name, honest)], {"TREECENSUS_CENSUS": broken},
             TRANSIENT, "manifest.txt:2"),
            ("a part whose work unit is missing", [self.upload(name + "_p7", honest)], None, TRANSIENT,
             name + "_p7.txt"),
            ("named unit of no manifest", ["wu_n15_00000", self.upload(name, honest)], None, TRANSIENT, "no unit of"),
        ]
        for what, args, env, want, says in cases:
            with self.subTest(what):
                p = self.init(*args, env=env)
                self.assertEqual(p.returncode, want, p.stdout + p.stderr)
                self.assertIn(says, p.stderr)

    # -- the comparison

    def test_compare_every_field(self):
        a = self.results[self.units[3]["name"]]
        lines = a.split("\n")
        name = self.units[3]["name"]
        pa = self.upload(name, a, 0)
        for what, i, want in (("same", None, VALID), ("generator state", 6, INVALID), ("work", 7, INVALID),
                              ("reuse or propagation", 3, INVALID)):
            with self.subTest(what):
                b = list(lines)
                if i is not None:
                    b[i] = str(int(b[i]) + 1)
                p = run([tool("tcvalidate_compare"), pa, self.upload(name, "\n".join(b), 1)], env=self.env)
                self.assertEqual(p.returncode, want, p.stdout + p.stderr)
        other = self.units[4]["name"]
        for what, b, want in (("a missing file", os.path.join(self.tmp, "upload", name + "_1_r9_0"), INVALID),
                              ("another unit's file", self.upload(other, a, 1), INVALID),
                              ("a file of no unit", self.put("b.txt", a), TRANSIENT)):
            with self.subTest(what):
                p = run([tool("tcvalidate_compare"), pa, b], env=self.env)
                self.assertEqual(p.returncode, want, p.stdout + p.stderr)

    # -- assimilation and the merged census

    def assimilate(self, *args):
        return run([tool("tcassimilate")] + list(args), env=self.env)

    def test_assimilation_chains_continuations_and_merges_the_census(self):
        calls = os.path.join(self.project, "calls.txt")
        first, second = self.units[0], self.units[1]
        # Unit 0 stopped on the work limit after half its heads: a part 1
        # must finish it.
        half = first["heads"] // 2
        plain = "%d\n%d\n%d\n%s\n" % (NODE, half, first["seed"], first["start"])
        cont = continuation(compute(os.path.join(self.tmp, "half"), plain), first["heads"] - half + 1)
        cpath = self.upload(first["name"], cont)
        self.assertEqual(self.init(cpath).returncode, VALID)
        # The daemon's call without tokens (wu_id files), then with them.
        for args in (("101", cpath), (first["name"], cpath)):
            p = self.assimilate(*args)
            self.assertEqual(p.returncode, 0, p.stderr)
            with open(calls) as f:
                recorded = f.read().splitlines()
            # Assimilated again, the next part is not registered twice.
            self.assertEqual(len(recorded), 2, recorded)
        part = first["name"] + "_p1"
        data = os.path.join(self.census, "parts", part + ".txt")
        self.assertEqual(recorded[0], "stage_file --copy " + data)
        self.assertTrue(recorded[1].startswith("create_work --appname treecensus --wu_name %s " % part))
        self.assertTrue(recorded[1].endswith(" %s.txt" % part))
        with open(data) as f:
            final = compute(os.path.join(self.tmp, "part1"), f.read())
        fpath = self.upload(part, final)
        self.assertEqual(self.init(fpath).returncode, VALID)
        # Part 1 goes on from the state it was given: fewer DFS successes
        # than that state counted cannot come from it (and nothing else in
        # this result gives it away).
        with open(data) as f:
            given_dfs = int(f.read().split("\n")[3])
        self.assertGreater(given_dfs, 0)
        flines = final.split("\n")
        flines[1] = str(given_dfs - 1)
        self.assertEqual(self.init_both(part, "\n".join(flines)), INVALID)
        # Unit 1 stopped on the very last tree of its last head: the
        # continuation is its end, and nothing is registered.
        ends = continuation(self.results[second["name"]], 1)
        epath = self.upload(second["name"], ends)
        self.assertEqual(self.init(epath).returncode, VALID)
        todo = [fpath, epath]
        for u in self.units[2:]:
            todo.append(self.upload(u["name"], self.results[u["name"]]))
        for i, path in enumerate(todo):
            p = self.assimilate(str(200 + i), path)
            self.assertEqual(p.returncode, 0, p.stderr)
        with open(calls) as f:
            self.assertEqual(len(f.read().splitlines()), 2)
        # A name that would lead out of the census directory is refused.
        p = self.assimilate("../escaped", fpath)
        self.assertNotEqual(p.returncode, 0)
        self.assertFalse(os.path.exists(os.path.join(self.census, "escaped.txt")))
        # Another result for a unit already filed is refused, and the filed
        # one is left as it is.
        p = self.assimilate("300", self.upload(second["name"], ends + "\n", 1))
        self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
        self.assertIn("holds another result", p.stderr)

        p = self.assimilate("--merge")
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        with open(os.path.join(self.census, "census.json")) as f:
            doc = json.load(f)
        self.assertTrue(doc["complete"])
        self.assertEqual(doc["trees"], EXPECTED)
        self.assertEqual([u["parts"] for u in doc["unit_results"][:2]], [2, 1])
        # The merge's own time is never the census's: without the server's
        # run time of every canonical result, the time is not known.
        parts = [(first["name"], cpath), (part, fpath), (second["name"], epath)] + [
            (u["name"], path) for u, path in zip(self.units[2:], todo[2:])]
        self.assertEqual((doc["time"]["source"], doc["time"]["cpu_seconds"]), ("grid", None))
        self.assertEqual((doc["time"]["canonical_results"], doc["time"]["results_timed"]), (len(parts), 0))
        self.assertIn("  time         not known: the server reported a run time for 0 of", p.stdout)
        p = self.assimilate(second["name"], epath, "1e9x")
        self.assertNotEqual(p.returncode, 0)
        for k, (wu, path) in enumerate(parts):
            p = self.assimilate(wu, path, "%f" % (10.5 + k))
            self.assertEqual(p.returncode, 0, p.stderr)
            if k == 0:
                p = self.assimilate("--merge")
                self.assertIn("not known: the server reported a run time for 1 of the %d" % len(parts), p.stdout)
        p = self.assimilate("--merge")
        with open(os.path.join(self.census, "census.json")) as f:
            doc = json.load(f)
        self.assertAlmostEqual(doc["time"]["cpu_seconds"], sum(10.5 + k for k in range(len(parts))), places=3)
        self.assertEqual(doc["time"]["results_timed"], len(parts))

        # A unit that ended in error is listed, and the census is incomplete;
        # so is one whose canonical result is refused.
        errors = os.path.join(self.census, "errors.txt")
        unit4 = self.units[4]["name"]
        for args, says in ((("--error", "3", unit4, "1234", "0"), unit4 + " ended in error (error mask 3)"),
                           (("400", self.upload(unit4, self.results[self.units[5]["name"]], 1)),
                            unit4 + "'s canonical result was refused")):
            with self.subTest(args[0]):
                p = self.assimilate(*args)
                self.assertEqual(p.returncode, 0, p.stderr)
                p = self.assimilate("--merge")
                self.assertEqual(p.returncode, 1, p.stdout)
                self.assertIn(says, p.stdout)
                os.remove(errors)
        # A unit in error that is no unit of the census is the operator's
        # fault; an older server's call gives only the unit's id.
        p = self.assimilate("--error", "3", "wu_n15_00000", "1235", "0")
        self.assertEqual(p.returncode, TRANSIENT, p.stderr)
        p = self.assimilate("--error", "3", "1236")
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(errors) as f:
            self.assertEqual(f.read(), "id-1236 3\n")
        os.remove(errors)
        # A run stopped between create_work and its mark: the part is
        # registered, and the database's refusal says so.
        os.remove(os.path.join(self.census, "parts", part + ".created"))
        p = self.assimilate("101", cpath)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("registered before (create_work: Duplicate entry)", p.stdout)
        self.assertTrue(os.path.exists(os.path.join(self.census, "parts", part + ".created")))
        # A result of no unit of the manifest makes it incomplete too.
        shutil.copy(fpath, os.path.join(self.census, "results", "wu_stray.txt"))
        p = self.assimilate("--merge")
        self.assertEqual(p.returncode, 1, p.stdout)
        self.assertIn("wu_stray: a result of no unit in the manifest", p.stdout)
        os.remove(os.path.join(self.census, "results", "wu_stray.txt"))


if __name__ == "__main__":
    BIN = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
