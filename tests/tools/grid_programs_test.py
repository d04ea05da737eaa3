"""The programs beside a BOINC project's daemons, as whole programs: the
validator commands (tcvalidate_init, tcvalidate_compare), the assimilator
(tcassimilate) with its chaining of continuation results and its merged
census, on a 14-node census run with the scripted-runtime application.
They are called as the stock daemons call them: with the result's file
alone, named as BOINC names uploads, and with the unit's name before it.

    python3 grid_programs_test.py BIN_DIR
"""

import fcntl
import glob
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

BIN = ""
# Units of at least a batch of trees (20000), so that a continuation can
# fall inside one as it does on the grid.
NODE = 18
EXPECTED = 123867 - 1   # A000055(18) - 1: every tree but the centred path
VALID, INVALID, TRANSIENT = 0, 1, 3
WORK_LIMIT = 500000000000


def tool(name):
    return os.path.join(BIN, name)


def run(args, cwd=None, env=None):
    e = {k: v for k, v in os.environ.items() if not k.startswith(("TCR_", "TREECENSUS_"))}
    # The operator's faults answered at once; waiting them out is tested apart.
    e["TREECENSUS_FAULT_WAIT"] = "0"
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


def caterpillar(tree):
    """Whether the tree of a level sequence (character form) is a path once
    its leaves are gone."""
    depth = [ord(c) - 48 for c in tree]
    parent, last_at = [-1], {0: 0}
    for i in range(1, len(depth)):
        parent.append(last_at[depth[i] - 1])
        last_at[depth[i]] = i
    degree = [0] * len(depth)
    for i in range(1, len(depth)):
        degree[i] += 1
        degree[parent[i]] += 1
    inner = [i for i in range(len(depth)) if degree[i] > 1]
    inner_degree = {i: 0 for i in inner}
    for i in range(1, len(depth)):
        if i in inner_degree and parent[i] in inner_degree:
            inner_degree[i] += 1
            inner_degree[parent[i]] += 1
    return all(d <= 2 for d in inner_degree.values())


def continuation(final, headcount, workpoint=WORK_LIMIT + 1):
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
        p = run([tool("wugen"), "--trees", "20500", str(NODE), cls.census])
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
        p = run([tool("treeenum"), "--chars", str(NODE)])
        cls.trees = p.stdout.split()
        # Unit 0 stopped on the work limit one head before its end, past a
        # batch of trees: a part 1 finishes it.
        first = cls.units[0]
        plain = "%d\n%d\n%d\n%s\n" % (NODE, first["heads"] - 1, first["seed"], first["start"])
        cls.cont = continuation(compute(os.path.join(cls.tmp, "cont"), plain), 2)
        assert int(cls.cont.split("\n")[2]) >= 20000

    def trees_of(self, u):
        """The trees unit u hands over, in order."""
        return self.trees[self.trees.index(u["start"]) + 1:self.trees.index(u["last"]) + 1]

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

    # -- the init check and the assimilator's own check

    def table_census(self):
        """A census directory of its own for the table of forged results,
        with part 1 of unit 0 registered, and a project whose stubs record
        into it."""
        if hasattr(self, "_table"):
            return self._table
        project = os.path.join(self.tmp, "table-project")
        census = os.path.join(project, "treecensus")
        os.makedirs(os.path.join(census, "parts"))
        shutil.copytree(os.path.join(self.project, "bin"), os.path.join(project, "bin"))
        shutil.copy(os.path.join(self.census, "manifest.txt"), census)
        part = self.units[0]["name"] + "_p1"
        p = run([tool("wugen"), "--next", self.put("cont-result.txt", self.cont),
                 os.path.join(census, "parts", part + ".txt")])
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(os.path.join(census, "parts", part + ".txt")) as f:
            Grid.part_data = f.read()
        Grid.part_final = compute(os.path.join(self.tmp, "table-part1"), self.part_data)
        Grid._table = {"TREECENSUS_CENSUS": census, "TREECENSUS_PROJECT": project}
        return self._table

    def outcome_of_assimilation(self, args, wu, env):
        """What the assimilator made of a result, in the validator's terms:
        filed (valid), refused and listed (invalid), or left for the
        operator (transient, nothing written)."""
        census = env["TREECENSUS_CENSUS"]
        wu = wu.split("_retry")[0]   # a retry's result is filed as its unit's
        p = run([tool("tcassimilate")] + args, env=env)
        errors = os.path.join(census, "errors.txt")
        filed = os.path.join(census, "results", wu + ".txt")
        listed = False
        if os.path.exists(errors):
            with open(errors) as f:
                listed = f.read() == wu + " invalid\n"
        if p.returncode == 0 and os.path.exists(filed) and not os.path.exists(errors):
            got = VALID
        elif p.returncode == 0 and listed and not os.path.exists(filed):
            got = INVALID
        elif p.returncode == TRANSIENT and not os.path.exists(filed) and not os.path.exists(errors):
            got = TRANSIENT
        else:
            got = "exit %d: %s" % (p.returncode, p.stdout + p.stderr)
        for leftover in ("results", "rejected", "errors.txt", "calls.txt"):
            path = os.path.join(census, leftover)
            if os.path.isdir(path):
                shutil.rmtree(path)
            elif os.path.exists(path):
                os.remove(path)
        for marker in glob.glob(os.path.join(census, "parts", "*.created")):
            os.remove(marker)
        return got

    def daemon_outcomes(self, wu, path, env):
        """The outcome of the result file `path` of unit `wu` through every
        call the stock daemons make: the validator's init check with the
        file alone and with the unit's name, the assimilator with the daemon's
        wu_id and with the unit's name."""
        return [self.init(path, env=env).returncode, self.init(wu, path, env=env).returncode,
                self.outcome_of_assimilation(["4711", path], wu, env),
                self.outcome_of_assimilation([wu, path], wu, env)]

    def test_forged_and_damaged_results(self):
        env = self.table_census()
        u0, u1, u2 = self.units[0], self.units[1], self.units[2]
        honest = self.results[u1["name"]]
        lines = honest.split("\n")

        def edit(text, **fields):
            out = text.split("\n")
            for i, value in fields.items():
                out[int(i[1:])] = str(value)
            return "\n".join(out)

        def hard(text, trees, dfs_line=1, hard_line=4):
            """`text` with `trees` listed as hard trees and counted, each one
            taken from the DFS successes so that no counter gives it away."""
            out = text.rstrip("\n").split("\n")
            out[dfs_line] = str(int(out[dfs_line]) - len(trees))
            out[hard_line] = str(int(out[hard_line]) + len(trees))
            return "\n".join(out + list(trees)) + "\n"

        def fresh(trees, k):
            return [t for t in trees if not caterpillar(t)][:k]

        part = u0["name"] + "_p1"
        cont_lines = self.cont.split("\n")
        later = self.trees_of(u0)[-5]
        before_part = fresh(self.trees_of(u0)[:100], 1)
        small = compute(os.path.join(self.tmp, "small"), "%d\n10\n%d\n%s\n" % (NODE, u1["seed"], u1["start"]))
        start17 = run([tool("treeenum"), "--chars", "17"]).stdout.split()[1]
        other_nodes = compute(os.path.join(self.tmp, "n17"), "17\n3\n1\n%s\n" % start17)
        given_dfs = int(self.part_data.split("\n")[3])
        self.assertGreater(given_dfs, 0)
        big = 1 << 62
        cases = [
            ("honest", u1, honest, VALID),
            ("honest continuation", u0, self.cont, VALID),
            ("honest continuation ending the unit", u1, continuation(honest, 1), VALID),
            ("honest part 1", part, self.part_final, VALID),
            ("honest, of a unit retried under a new name", u1["name"] + "_retry1", honest, VALID),
            ("another unit's result", u1, self.results[u2["name"]], INVALID),
            ("a result for another node count", u1, other_nodes, INVALID),
            ("another unit's continuation", u1, self.cont, INVALID),
            ("a continuation moved to a later tree", u0,
             "\n".join(cont_lines[:7] + [later, later] + cont_lines[9:]), INVALID),
            ("a continuation with a head less left", u0, edit(self.cont, l1=1), INVALID),
            ("a continuation below the work limit", u0, edit(self.cont, l10=1000), INVALID),
            ("a continuation within the first batch", u1, continuation(small, u1["heads"] - 9), INVALID),
            ("a continuation with more heads than the unit", u1, continuation(honest, u1["heads"] + 1), INVALID),
            ("tree count changed", u1, edit(honest, l0=u1["trees"] + 1), INVALID),
            ("heads left at the end", u1, edit(honest, l2=1), INVALID),
            ("dfs successes beyond the trees", u1, edit(honest, l1=u1["trees"] + 1), INVALID),
            ("counters whose sum overflows", u1, edit(honest, l1=big, l3=big), INVALID),
            ("a hard tree more than counted", u1, honest + fresh(self.trees_of(u1), 1)[0] + "\n", INVALID),
            ("hard trees of another unit", u1, hard(honest, fresh(self.trees_of(u2), 3)), INVALID),
            ("a hard caterpillar", u1, hard(honest, ["0" + "1" * (NODE - 1)]), INVALID),
            ("a hard tree not in canonical form", u1, hard(honest, ["0123333333333333" + "21"]), INVALID),
            ("a hard tree of another node count", u1, hard(honest, [start17]), INVALID),
            ("part 1 below the state it was given", part, edit(self.part_final, l1=given_dfs - 1), INVALID),
            ("part 1 listing a tree before its start", part, hard(self.part_final, before_part), INVALID),
            ("not a result", u1, "hello\n", INVALID),
        ]
        for what, u, text, want in cases:
            with self.subTest(what):
                wu = u if isinstance(u, str) else u["name"]
                self.assertEqual(self.daemon_outcomes(wu, self.upload(wu, text, 5), env), [want] * 4)

    def test_uploads_that_are_no_result_files_and_operator_faults(self):
        env = self.table_census()
        name = self.units[1]["name"]
        honest = self.results[name]
        upload = os.path.join(self.tmp, "upload", "a3")
        os.makedirs(upload, exist_ok=True)
        fifo = os.path.join(upload, name + "_0_r1_0")
        os.mkfifo(fifo)
        directory = os.path.join(upload, name + "_0_r2_0")
        os.mkdir(directory)
        device = os.path.join(upload, name + "_0_r3_0")
        os.symlink("/dev/zero", device)
        huge = os.path.join(upload, name + "_0_r4_0")
        with open(huge, "w") as f:
            f.write(honest)
            f.truncate(16000001)
        empty = os.path.join(self.tmp, "empty-census")
        os.makedirs(empty, exist_ok=True)
        broken = os.path.join(self.tmp, "broken-census")
        os.makedirs(broken, exist_ok=True)
        with open(os.path.join(broken, "manifest.txt"), "w") as f:
            f.write("# census of free trees with %d nodes\n%s not-a-tree\n" % (NODE, name))
        cases = [
            ("missing", name, os.path.join(upload, name + "_0_r9_0"), None, INVALID),
            ("a FIFO", name, fifo, None, INVALID),
            ("a directory", name, directory, None, INVALID),
            ("a device", name, device, None, INVALID),
            ("over the upload's size", name, huge, None, INVALID),
            ("a unit of no manifest", "wu_n17_00000", self.upload("wu_n17_00000", honest), None, TRANSIENT),
            ("no manifest", name, self.upload(name, honest), empty, TRANSIENT),
            ("a manifest that can't be read", name, self.upload(name, honest), broken, TRANSIENT),
            ("a part whose work unit is missing", name + "_p7", self.upload(name + "_p7", honest), None, TRANSIENT),
        ]
        for what, wu, path, census, want in cases:
            with self.subTest(what):
                e = dict(env, TREECENSUS_CENSUS=census) if census else env
                self.assertEqual(self.daemon_outcomes(wu, path, e), [want] * 4)
        p = self.init(self.upload("wu_n17_00000", honest), env=env)
        self.assertIn("no unit of", p.stderr)
        p = self.init(self.upload(name, honest), env=dict(env, TREECENSUS_CENSUS=empty))
        self.assertIn("no census manifest", p.stderr)

    def test_an_operator_fault_is_waited_out(self):
        """While the census directory is away, the daemons' calls wait, saying
        what is wrong and how to mend it, and decide nothing; once it is back
        they go on as if nothing happened.  With a bound they give up with 3."""
        env = self.table_census()
        census = env["TREECENSUS_CENSUS"]
        name = self.units[1]["name"]
        path = self.upload(name, self.results[name])
        e = {k: v for k, v in os.environ.items() if not k.startswith(("TCR_", "TREECENSUS_"))}
        e.update(env, TREECENSUS_FAULT_WAIT="600")
        os.rename(census, census + ".away")
        try:
            calls = [subprocess.Popen(argv, env=e, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True)
                     for argv in ([tool("tcvalidate_init"), path], [tool("tcassimilate"), "4711", path])]
            try:
                time.sleep(3)
                self.assertEqual([c.poll() for c in calls], [None, None])
            finally:
                os.rename(census + ".away", census)
            outs = [c.communicate(timeout=120) for c in calls]
        finally:
            if os.path.exists(census + ".away"):
                os.rename(census + ".away", census)
        self.assertEqual([c.returncode for c in calls], [VALID, 0], outs)
        for _, err in outs:
            self.assertIn("OPERATOR FAULT", err)
            self.assertIn("TREECENSUS_CENSUS", err)
        self.assertTrue(os.path.exists(os.path.join(census, "results", name + ".txt")))
        shutil.rmtree(os.path.join(census, "results"))
        p = self.init(path, env=dict(env, TREECENSUS_CENSUS=census + ".gone", TREECENSUS_FAULT_WAIT="1"))
        self.assertEqual(p.returncode, TRANSIENT, p.stderr)
        self.assertIn("still there", p.stderr)

    def test_concurrent_writers_lose_nothing(self):
        """Units in error listed by many assimilator calls at once: each
        call waits for the census directory's lock, and every line stays."""
        env = self.table_census()
        names = ["%s_p%d" % (self.units[i % len(self.units)]["name"], 1 + i // len(self.units)) for i in range(40)]
        e = {k: v for k, v in os.environ.items() if not k.startswith(("TCR_", "TREECENSUS_"))}
        e.update(env)
        calls = [subprocess.Popen([tool("tcassimilate"), "--error", "3", n, "99", "0"], env=e,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                 for n in names]
        for c in calls:
            _, err = c.communicate(timeout=300)
            self.assertEqual(c.returncode, 0, err)
        errors = os.path.join(env["TREECENSUS_CENSUS"], "errors.txt")
        with open(errors) as f:
            self.assertEqual(sorted(f.read().splitlines()), sorted(n + " 3" for n in names))
        os.remove(errors)
        self.assertEqual([f for f in os.listdir(env["TREECENSUS_CENSUS"]) if ".tmp" in f], [])

    # -- wugen

    def test_wugen_next_writes_only_regular_files(self):
        cont = self.put("next-cont.txt", self.cont)
        where = os.path.join(self.tmp, "next")
        os.makedirs(where)
        outside = self.put("outside.txt", "kept\n")
        fifo = os.path.join(where, "fifo")
        os.mkfifo(fifo)
        link = os.path.join(where, "link")
        os.symlink(outside, link)
        device = os.path.join(where, "device")
        os.symlink("/dev/null", device)
        directory = os.path.join(where, "dir")
        os.mkdir(directory)
        for what, target in (("a FIFO", fifo), ("a symlink out of the directory", link),
                             ("a device", device), ("a directory", directory)):
            with self.subTest(what):
                p = run([tool("wugen"), "--next", cont, target])
                self.assertEqual(p.returncode, 2, p.stdout + p.stderr)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.assertEqual(os.readlink(link), outside)
        with open(outside) as f:
            self.assertEqual(f.read(), "kept\n")
        self.assertEqual(sorted(os.listdir(where)), ["device", "dir", "fifo", "link"])
        # Nor does any other writer, nor through a directory that is a
        # symlink out of the census directory.
        census = os.path.join(self.tmp, "linked-census")
        os.makedirs(census)
        shutil.copy(os.path.join(self.census, "manifest.txt"), census)
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.makedirs(elsewhere)
        os.symlink(elsewhere, os.path.join(census, "results"))
        name = self.units[2]["name"]
        p = run([tool("tcassimilate"), name, self.upload(name, self.results[name])],
                env={"TREECENSUS_CENSUS": census, "TREECENSUS_PROJECT": self.project})
        self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
        os.remove(os.path.join(census, "results"))
        os.symlink(outside, os.path.join(census, "errors.txt"))
        p = run([tool("tcassimilate"), "--error", "3", name, "7", "0"],
                env={"TREECENSUS_CENSUS": census, "TREECENSUS_PROJECT": self.project})
        self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
        self.assertEqual(os.listdir(elsewhere), [])
        with open(outside) as f:
            self.assertEqual(f.read(), "kept\n")
        regular = os.path.join(where, "data.txt")
        self.put(regular, "old\n")
        self.assertEqual(run([tool("wugen"), "--next", cont, regular]).returncode, 0)

    def test_wugen_next_of_a_continuation_that_ends_its_unit(self):
        """Stopped on the last tree of its last head, a unit is complete: wugen
        --next says so (exit 3) and writes the unit the application finishes
        at once with the final result, which the init check takes as the
        part's."""
        u = self.units[1]
        env = self.table_census()
        part = u["name"] + "_p1"
        data = os.path.join(env["TREECENSUS_CENSUS"], "parts", part + ".txt")
        p = run([tool("wugen"), "--next", self.put("ends.txt", continuation(self.results[u["name"]], 1)), data])
        self.assertEqual(p.returncode, 3, p.stdout + p.stderr)
        self.assertIn("complete", p.stdout)
        with open(data) as f:
            final = compute(os.path.join(self.tmp, "at-once"), f.read())
        lines = final.split("\n")
        self.assertEqual((int(lines[0]), lines[2], lines[5]), (u["trees"], "0", u["last"]))
        self.assertEqual(self.init(self.upload(part, final), env=env).returncode, VALID)
        os.remove(data)

    def test_wugen_states_its_plan_and_refuses_a_huge_one(self):
        out = os.path.join(self.tmp, "huge")
        p = run([tool("wugen"), "39", out, "--heads", "1"])
        self.assertEqual(p.returncode, 2, p.stdout + p.stderr)
        self.assertIn("more than 100000 units", p.stderr)
        self.assertIn("--force", p.stderr)
        self.assertFalse(os.path.exists(out))
        p = run([tool("wugen"), "12", os.path.join(self.tmp, "small-plan"), "--heads", "20"])
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertRegex(p.stdout.splitlines()[0], r"^plan: \d+ units, \d+ heads, 550 trees of 12 nodes; "
                                                   r"expected work \d+ \(about .* hours of a reference core\)$")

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
        # A result made by walking the enumeration alone (the right count,
        # last tree and heads, every other counter 0) passes the init check;
        # the honest replica of the quorum tells it.
        walked = "\n".join([lines[0], "0", "0", "0", "0", lines[5], lines[6], "0", ""]) + "\n"
        self.assertEqual(self.init(self.upload(name, walked, 2)).returncode, VALID)
        p = run([tool("tcvalidate_compare"), pa, self.upload(name, walked, 2)], env=self.env)
        self.assertEqual(p.returncode, INVALID, p.stdout + p.stderr)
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
        # Unit 0 stopped on the work limit: a part 1 must finish it.
        cont = self.cont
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
        established = os.path.join(self.tmp, "established.txt")
        p = run([tool("censusreport"), "--summary", established, self.census])
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn(" not known ", p.stdout.splitlines()[1])
        with open(established) as f:
            self.assertIn("\n  time      not known\n", f.read())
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

        # A result filed past the assimilator's check, its counters summing
        # beyond 64 bits: the merge refuses the unit instead of adding them.
        filed = os.path.join(self.census, "results", self.units[3]["name"] + ".txt")
        with open(filed) as f:
            kept = f.read()
        forged = kept.split("\n")
        forged[1] = forged[3] = str(1 << 62)
        with open(filed, "w") as f:
            f.write("\n".join(forged))
        p = self.assimilate("--merge")
        self.assertEqual(p.returncode, 1, p.stdout)
        self.assertIn(self.units[3]["name"] + ": counters that settle more trees", p.stdout)
        with open(filed, "w") as f:
            f.write(kept)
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
        # A unit retried under a new name is listed as the unit.
        p = self.assimilate("--error", "3", unit4 + "_retry1", "1237", "0")
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(errors) as f:
            self.assertEqual(f.read(), unit4 + " 3\n")
        os.remove(errors)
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
        # Without the intent this census marked, the name is another unit's.
        for mark in (".created", ".intent"):
            os.remove(os.path.join(self.census, "parts", part + mark))
        p = self.assimilate("101", cpath)
        self.assertEqual(p.returncode, 1, p.stdout)
        self.assertIn("taken by another work unit", p.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.census, "parts", part + ".created")))
        # A result of no unit of the manifest makes it incomplete too.
        shutil.copy(fpath, os.path.join(self.census, "results", "wu_stray.txt"))
        p = self.assimilate("--merge")
        self.assertEqual(p.returncode, 1, p.stdout)
        self.assertIn("wu_stray: a result of no unit in the manifest", p.stdout)
        os.remove(os.path.join(self.census, "results", "wu_stray.txt"))



class CutInsideHeads(unittest.TestCase):
    """A census of units cut inside heads (the fifth line of data.txt, the
    seventh column of the manifest), checked against the enumeration walked
    on its own: the init check takes each unit's result, a continuation
    carries the end into the part the assimilator registers (and into wugen
    --next's), and the merge counts every tree, head and caterpillar once."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="treecensus-cut-")
        cls.census = os.path.join(cls.tmp, "project", "treecensus")
        bin_ = os.path.join(cls.tmp, "project", "bin")
        os.makedirs(bin_)
        os.makedirs(cls.census)
        for t in ("stage_file", "create_work"):
            with open(os.path.join(bin_, t), "w") as f:
                f.write('#!/bin/sh\necho "%s $*" >> "$(dirname "$0")/../calls.txt"\n' % t)
            os.chmod(os.path.join(bin_, t), 0o755)
        cls.env = {"TREECENSUS_CENSUS": cls.census, "TREECENSUS_PROJECT": os.path.dirname(cls.census)}
        p = run([tool("treeenum"), "--heads", "--chars", str(NODE)])
        cls.trees, cls.head, heads = [], [], -1
        for line in p.stdout.splitlines():
            if line.startswith("head "):
                heads += 1
            else:
                cls.trees.append(line)
                cls.head.append(heads)
        # Cuts about every 25000 trees, each moved into the middle of a head
        # where the head allows; the last unit ends on the enumeration's end.
        last = len(cls.trees) - 1
        cuts = [0]
        while cuts[-1] < last:
            c = min(last, cuts[-1] + 25000)
            while c < last and cls.head[c + 1] != cls.head[c] and c < cuts[-1] + 25100:
                c += 1
            cuts.append(c)
        lines, cls.units = [], []
        for k, (a, b) in enumerate(zip(cuts, cuts[1:])):
            u = dict(name="wu_cut_%05d" % k, start=cls.trees[a], heads=cls.head[b] - cls.head[a + 1] + 1,
                     seed=11 + k, trees=b - a, last=cls.trees[b], cut=(a, b))
            cls.units.append(u)
            lines.append("%(name)s %(start)s %(heads)d %(seed)d %(trees)d %(last)s %(last)s" % u)
            with open(os.path.join(cls.census, u["name"] + ".txt"), "w") as f:
                f.write(cls.plain(u))
        assert sum(cls.head[b] != cls.head[b + 1] for _, b in zip(cuts, cuts[1:-1])) < len(cuts) - 2
        with open(os.path.join(cls.census, "manifest.txt"), "w") as f:
            f.write("# census of free trees with %d nodes: %d units\n" % (NODE, len(cls.units)))
            f.write("\n".join(lines) + "\n")

    @classmethod
    def plain(cls, u, end=None):
        return "%d\n%d\n%d\n%s\n%s\n" % (NODE, u["heads"], u["seed"], u["start"], end or u["last"])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def upload(self, wu, text):
        path = os.path.join(self.tmp, "upload", wu + "_0_r1_0")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_units_cut_inside_heads_validate_continue_and_merge(self):
        paths = []
        for u in self.units:
            result = compute(os.path.join(self.tmp, "run", u["name"]), self.plain(u))
            lines = result.split("\n")
            self.assertEqual((int(lines[0]), lines[2], lines[5]), (u["trees"], "0", u["last"]))
            paths.append(self.upload(u["name"], result))
            p = run([tool("tcvalidate_init"), paths[-1]], env=self.env)
            self.assertEqual(p.returncode, VALID, p.stdout + p.stderr)
        # A result of the unit without its end runs past the end: refused.
        u = self.units[1]
        whole = compute(os.path.join(self.tmp, "noend"), self.plain(u).rsplit("\n", 2)[0] + "\n")
        p = run([tool("tcvalidate_init"), u["name"], self.upload("other", whole)], env=self.env)
        self.assertEqual(p.returncode, INVALID, p.stdout + p.stderr)

        # Unit 2 stopped on the work limit 21000 trees in, inside a head: the
        # continuation carries the end on line 12, into the next part.
        u = self.units[2]
        a, b = u["cut"]
        stop = a + 21000
        early = dict(u, heads=self.head[stop] - self.head[a + 1] + 1)
        final = compute(os.path.join(self.tmp, "early"), self.plain(early, self.trees[stop]))
        cont = continuation(final, u["heads"] - (self.head[stop] - self.head[a + 1])).split("\n")
        cont.insert(11, "end " + u["last"])
        cont = "\n".join(cont)
        cpath = self.upload(u["name"], cont)
        self.assertEqual(run([tool("tcvalidate_init"), cpath], env=self.env).returncode, VALID)
        noend = cont.replace("end " + u["last"] + "\n", "")
        p = run([tool("tcvalidate_init"), u["name"], self.upload("noend", noend)], env=self.env)
        self.assertEqual(p.returncode, INVALID, p.stdout + p.stderr)
        nextdata = os.path.join(self.tmp, "next.txt")
        p = run([tool("wugen"), "--next", cpath, nextdata])
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        p = run([tool("tcassimilate"), u["name"], cpath], env=self.env)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        part = u["name"] + "_p1"
        with open(os.path.join(self.census, "parts", part + ".txt")) as f:
            partdata = f.read()
        with open(nextdata) as f:
            self.assertEqual(f.read(), partdata)
        self.assertEqual(partdata.split("\n")[11], "end " + u["last"])
        final = compute(os.path.join(self.tmp, "part1"), partdata)
        lines = final.split("\n")
        self.assertEqual((int(lines[0]), lines[2], lines[5]), (u["trees"], "0", u["last"]))
        ppath = self.upload(part, final)
        self.assertEqual(run([tool("tcvalidate_init"), ppath], env=self.env).returncode, VALID)

        for wu, path in [(x["name"], pth) for x, pth in zip(self.units, paths) if x is not u] + [(part, ppath)]:
            p = run([tool("tcassimilate"), wu, path], env=self.env)
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        p = run([tool("tcassimilate"), "--merge"], env=self.env)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        with open(os.path.join(self.census, "census.json")) as f:
            doc = json.load(f)
        self.assertTrue(doc["complete"])
        self.assertEqual(doc["trees"], EXPECTED)
        self.assertEqual(doc["heads"], self.head[-1] - self.head[1] + 1)
        self.assertEqual(doc["stages"]["caterpillar"], sum(caterpillar(t) for t in self.trees[1:]))
        self.assertEqual([r["end"] for r in doc["unit_results"]], [x["last"] for x in self.units])


class FannedOut(unittest.TestCase):
    """A census of more units than a directory of its own takes (16 nodes,
    a head per unit: 1229 units) files each unit's results in the
    subdirectory of its thousand, and the daemons' calls neither wait for a
    merge nor for each other."""

    def test_filing_beside_a_merge_and_the_merge_after(self):
        tmp = tempfile.mkdtemp(prefix="treecensus-fanned-")
        self.addCleanup(shutil.rmtree, tmp, True)
        census = os.path.join(tmp, "treecensus")
        p = run([tool("wugen"), "--heads", "1", "16", census])
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(os.path.join(census, "manifest.txt")) as f:
            names = [l.split()[0] for l in f if not l.startswith("#")]
        self.assertEqual(len(names), 1229)
        env = {"TREECENSUS_CENSUS": census, "TREECENSUS_PROJECT": tmp}
        uploads = []
        for k in (0, 1000, 1001):
            with open(os.path.join(census, names[k] + ".txt")) as f:
                result = compute(os.path.join(tmp, "run", names[k]), f.read())
            uploads.append(os.path.join(tmp, names[k] + "_0_r1_0"))
            with open(uploads[-1], "w") as f:
                f.write(result)
        self.assertEqual(run([tool("tcvalidate_init"), uploads[1]], env=env).returncode, VALID)
        # The directory's lock (which an operator editing errors.txt holds)
        # stops neither filing nor a merge; a unit in error waits for it.
        e = {k: v for k, v in os.environ.items() if not k.startswith(("TCR_", "TREECENSUS_"))}
        e.update(env)
        with open(os.path.join(census, ".lock"), "w") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            calls = [subprocess.Popen([tool("tcassimilate"), u], env=e, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, text=True) for u in uploads]
            listing = subprocess.Popen([tool("tcassimilate"), "--error", "3", names[1228], "77", "0"], env=e,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            for c in calls:
                out, _ = c.communicate(timeout=60)
                self.assertEqual(c.returncode, 0, out)
            p = run([tool("tcassimilate"), "--merge"], env=env)
            self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
            self.assertIn("3 of 1229 finished", p.stdout)
            self.assertIsNone(listing.poll())
        out, _ = listing.communicate(timeout=60)
        self.assertEqual(listing.returncode, 0, out)
        for k, sub in ((0, "0"), (1000, "1"), (1001, "1")):
            self.assertTrue(os.path.exists(os.path.join(census, "results", sub, names[k] + ".txt")), names[k])
        self.assertFalse(os.path.exists(os.path.join(census, "results", names[0] + ".txt")))
        # Filing the same result again changes nothing.
        self.assertEqual(run([tool("tcassimilate"), uploads[1]], env=env).returncode, 0)
        stray = os.path.join(census, "results", "1", "wu_stray.txt")
        shutil.copy(uploads[1], stray)
        p = run([tool("tcassimilate"), "--merge"], env=env)
        self.assertEqual(p.returncode, 1, p.stdout)
        self.assertIn("1/wu_stray: a result of no unit in the manifest", p.stdout)
        os.remove(stray)
        p = run([tool("tcassimilate"), "--merge"], env=env)
        self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
        with open(os.path.join(census, "census.json")) as f:
            doc = json.load(f)
        self.assertEqual(doc["units_finished"], 3)
        self.assertEqual([u["name"] for u in doc["unit_results"] if u["finished"]], [names[k] for k in (0, 1000, 1001)])
        self.assertEqual(doc["faults"], [names[1228] + ": " + names[1228] + " ended in error (error mask 3)"])


if __name__ == "__main__":
    BIN = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
