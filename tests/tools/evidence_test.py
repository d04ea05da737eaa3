#!/usr/bin/env python3
"""A census's evidence and its independent verifier, as whole programs.

localcensus --evidence keeps every tree's labelling without changing a byte
of any unit's result, and treeverify accepts it; the same evidence with one
fault planted (a wrong labelling, a tree missing, a tree given twice in
another rooting, a line that is no tree, a file cut short) is refused.
Needs the zstd command.

    evidence_test.py BINDIR
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BIN = sys.argv.pop(1)
NODES = 10
FREE_TREES = {1: 1, 2: 1, 4: 2, 10: 106, 22: 5623756, 30: 14830871802, 39: 131290543779126}


def run(*args, cwd=None):
    return subprocess.run([str(a) for a in args], cwd=cwd, capture_output=True, text=True, timeout=120)


def lines_of(path):
    return subprocess.run(["zstd", "-dc", path], capture_output=True, check=True).stdout.decode().splitlines()


def write_lines(path, lines):
    data = "".join(line + "\n" for line in lines).encode()
    subprocess.run(["zstd", "-q", "-f", "-o", path], input=data, check=True)


def reroot(line, root):
    """The same labelled tree as a level sequence from another root."""
    tree, labels = line.split()
    depth = [ord(c) - 48 for c in tree]
    adj = {v: [] for v in range(len(depth))}
    last = {}
    for v, d in enumerate(depth):
        if v:
            adj[v].append(last[d - 1])
            adj[last[d - 1]].append(v)
        last[d] = v
    order, stack = [], [(root, -1, 0)]
    while stack:
        v, parent, d = stack.pop()
        order.append((v, d))
        stack.extend((w, v, d + 1) for w in reversed(adj[v]) if w != parent)
    return "".join(chr(48 + d) for _, d in order) + " " + "".join(labels[v] for v, _ in order)


class Evidence(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        common = ["-j", "2", "-H", "3", NODES]
        cls.plain = run(f"{BIN}/localcensus", "-d", f"{cls.tmp}/plain", *common)
        cls.kept = run(f"{BIN}/localcensus", "-d", f"{cls.tmp}/kept", "--evidence", *common)
        cls.dir = f"{cls.tmp}/kept"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def evidence_files(self):
        return sorted(os.path.relpath(os.path.join(d, f), self.dir)
                      for d, _, fs in os.walk(self.dir) for f in fs if f.endswith(".zst"))

    def test_census_keeps_and_checks_its_evidence(self):
        self.assertEqual(self.plain.returncode, 0, self.plain.stdout + self.plain.stderr)
        self.assertEqual(self.kept.returncode, 0, self.kept.stdout + self.kept.stderr)
        # Every unit's files are the application's, byte for byte.
        for d, _, fs in os.walk(f"{self.tmp}/plain"):
            for f in fs:
                if f in ("result.txt", "tree.txt"):
                    rel = os.path.relpath(os.path.join(d, f), f"{self.tmp}/plain")
                    with open(os.path.join(d, f), "rb") as a, open(os.path.join(self.dir, rel), "rb") as b:
                        self.assertEqual(a.read(), b.read(), rel)
        files = self.evidence_files()
        self.assertIn("settled.zst", files)
        self.assertGreater(len(files), 3)
        # The listing names each file with the SHA-256 of its lines; the
        # digest is that of all their lines, in the order of the names.
        text = {n: "".join(line + "\n" for line in lines_of(f"{self.dir}/{n}")).encode() for n in files}
        with open(f"{self.dir}/evidence.sha256") as f:
            self.assertEqual(f.read(), "".join(f"{hashlib.sha256(text[n]).hexdigest()}  {n}\n" for n in files))
        digest = hashlib.sha256(b"".join(text[n] for n in files)).hexdigest()
        verdict = f"checked independently: {FREE_TREES[NODES]} labellings, digest {digest}"
        with open(f"{self.dir}/summary.txt") as f:
            self.assertIn(verdict, f.read())
        with open(f"{self.dir}/census.json") as f:
            e = json.load(f)["checking"]["evidence"]
        self.assertEqual((e["checked_independently"], e["labellings"], e["digest"]), (True, FREE_TREES[NODES], digest))
        again = run(f"{BIN}/treeverify", NODES, ".", cwd=self.dir)
        self.assertEqual((again.returncode, again.stdout.strip()), (0, verdict))

    def test_summary_cites_what_the_census_rests_on(self):
        def sha(path):
            with open(f"{self.dir}/{path}", "rb") as f:
                return hashlib.sha256(f.read()).hexdigest()
        with open(f"{self.dir}/summary.txt") as f:
            summary = f.read()
        with open(f"{self.dir}/census.json") as f:
            cite = json.load(f)["citation"]
        self.assertIn(f"census.json  SHA-256 {sha('census.json')}", summary)
        self.assertIn(f"results      SHA-256 {sha('results.sha256')}", summary)
        self.assertEqual(cite["results_digest"], sha("results.sha256"))
        checked = run("sha256sum", "-c", "results.sha256", cwd=self.dir)
        self.assertEqual(checked.returncode, 0, checked.stdout)
        self.assertEqual(checked.stdout.count(": OK"), len([l for l in checked.stdout.splitlines() if l]))
        # The commands end with the census's own, and what it prints is
        # the summary's statement, its last line.
        self.assertTrue(cite["reproduce"][-1].startswith("build/bin/localcensus "), cite["reproduce"])
        self.assertEqual(cite["prints"][0], summary.splitlines()[-1])
        self.assertTrue(cite["prints"][1].startswith("checked independently: "))
        for ref in ("Graham and N. J. A. Sloane", "Otter", "A000055"):
            self.assertTrue(any(ref in r for r in cite["references"]), ref)
            self.assertIn(ref, summary)

    def test_planted_faults_are_refused(self):
        lines = [l for n in self.evidence_files() for l in lines_of(f"{self.dir}/{n}")]
        self.assertEqual(len(lines), FREE_TREES[NODES])
        q = NODES - 1
        zeros = lines[5].split()[0] + " " + "0" * NODES
        cases = [
            ("wrong labelling", lines[:5] + [zeros] + lines[6:], "not harmonious"),
            ("missing tree", lines[:7] + lines[8:], f"{FREE_TREES[NODES] - 1} distinct trees"),
            ("duplicated tree", [reroot(lines[3], 4)] + lines[1:], "given more than once"),
            ("not a tree", ["0" + "2" * q + " " + lines[0].split()[1]] + lines[1:], "not a level sequence"),
        ]
        for name, planted, message in cases:
            with self.subTest(name):
                d = tempfile.mkdtemp(dir=self.tmp)
                write_lines(f"{d}/all.zst", planted)
                r = run(f"{BIN}/treeverify", NODES, d)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(message, r.stdout)
                self.assertNotIn("checked independently", r.stdout)
        # The rerooting above keeps a harmonious labelling, so the duplicate
        # alone is refused: the same lines in their own rooting pass.
        d = tempfile.mkdtemp(dir=self.tmp)
        write_lines(f"{d}/all.zst", [reroot(l, 0) for l in lines])
        self.assertEqual(run(f"{BIN}/treeverify", NODES, d).returncode, 0)
        # A file cut short can't be read: no verdict at all.
        with open(f"{d}/all.zst", "rb") as f:
            data = f.read()
        with open(f"{d}/all.zst", "wb") as f:
            f.write(data[: len(data) // 2])
        r = run(f"{BIN}/treeverify", NODES, d)
        self.assertEqual(r.returncode, 2)
        self.assertIn("cut short", r.stderr)

    def unit(self, name, env=None, keep=None):
        """Runs the first unit in a fresh directory `name` with the scripted
        runtime; `keep` files are copied in before."""
        d = f"{self.tmp}/{name}"
        os.makedirs(d, exist_ok=True)
        shutil.copy(f"{self.dir}/wu_n{NODES}_00000/data.txt", d)
        for src in keep or []:
            shutil.copy(src, d)
        p = subprocess.run([f"{BIN}/treeevidence-testrt"], cwd=d, capture_output=True, text=True, timeout=60,
                           env=dict(os.environ, **(env or {})))
        return d, p

    def test_resumed_unit_keeps_exactly_its_trees(self):
        whole, p = self.unit("whole")
        self.assertEqual(p.returncode, 0, p.stdout)
        want = lines_of(f"{whole}/evidence.zst")
        with open(f"{whole}/result.txt") as f:
            result = f.read()
        stop = {"TCR_CKPT": "always", "TCR_KILL": "2"}
        # Stopped after a checkpoint, resumed: with its own evidence, with
        # more lines than the checkpoint covers (another run's, gone past
        # it), or with none, which costs the checkpoint and one failed run.
        for case in ("own", "longer", "lost"):
            with self.subTest(case):
                d, p = self.unit(case, stop)
                self.assertEqual(p.returncode, -9)
                self.assertTrue(os.path.exists(f"{d}/ckpt.txt"))
                if case == "longer":
                    shutil.copy(f"{whole}/evidence.zst", d)
                if case == "lost":
                    os.remove(f"{d}/evidence.zst")
                    d, p = self.unit(case)
                    self.assertNotEqual(p.returncode, 0)
                    self.assertIn("incomplete evidence.zst", p.stdout)
                    self.assertFalse(os.path.exists(f"{d}/ckpt.txt"))
                d, p = self.unit(case)
                self.assertEqual(p.returncode, 0, p.stdout)
                self.assertEqual(lines_of(f"{d}/evidence.zst"), want)
                with open(f"{d}/result.txt") as f:
                    self.assertEqual(f.read(), result)

    def test_hard_trees_labelled_by_the_census(self):
        # Every unit's fifth tree planted as hard: no line in the unit's
        # evidence, its labelling from the resolver in settled.zst.
        env = dict(os.environ, TCR_HARD="5")
        p = subprocess.run([f"{BIN}/localcensus", "-d", f"{self.tmp}/hard", "--evidence", "-j", "2", "-H", "3",
                            "--app", f"{BIN}/treeevidence-testrt", str(NODES)],
                           capture_output=True, text=True, timeout=120, env=env)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        with open(f"{self.tmp}/hard/census.json") as f:
            doc = json.load(f)
        self.assertGreater(len(doc["resolved"]), 1)
        self.assertEqual(len(lines_of(f"{self.tmp}/hard/settled.zst")), 1 + len(doc["resolved"]))
        self.assertTrue(doc["checking"]["evidence"]["checked_independently"])

    def test_own_count_of_free_trees(self):
        for n, count in FREE_TREES.items():
            self.assertEqual(run(f"{BIN}/treeverify", "--count", n).stdout.strip(), str(count), n)


if __name__ == "__main__":
    unittest.main(verbosity=2)
