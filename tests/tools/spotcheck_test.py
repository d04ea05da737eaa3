"""The server's re-runs of drawn units against replicas that agree because
they were forged alike: a 14-node census on the grid's commands, one unit's
result forged so that it passes every check of a single result.

    python3 spotcheck_test.py BIN_DIR
"""

import json
import os
import shutil
import sys
import tempfile
import unittest

import grid_programs_test as grid
from grid_programs_test import run, tool

NODE = 14  # a few units, each of a fraction of a second


class SpotRerun(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="treecensus-spot-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.census = os.path.join(self.tmp, "census")
        p = run([tool("wugen"), "--heads", "60", str(NODE), self.census])
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(os.path.join(self.census, "manifest.txt")) as f:
            self.units = [line.split()[0] for line in f if not line.startswith("#")]
        self.env = {"TREECENSUS_CENSUS": self.census, "TREECENSUS_PROJECT": self.tmp}
        # The forged unit: one tree moved from the DFS count to reuse, which
        # no check of a lone result can tell from an honest run.
        self.forged = self.units[2]
        for wu in self.units:
            with open(os.path.join(self.census, wu + ".txt")) as f:
                result = grid.compute(os.path.join(self.tmp, "run", wu), f.read())
            if wu == self.forged:
                lines = result.split("\n")
                self.assertGreater(int(lines[1]), 0)
                lines[1], lines[3] = str(int(lines[1]) - 1), str(int(lines[3]) + 1)
                result = "\n".join(lines)
            # Named as the upload handler names a replica's file.
            path = os.path.join(self.tmp, "%s_0_r1234_0" % wu)
            with open(path, "w") as f:
                f.write(result)
            # Two replicas alike pass the comparison; one is filed.
            for args in (["tcvalidate_init", wu, path], ["tcvalidate_compare", path, path],
                         ["tcassimilate", wu, path]):
                p = run([tool(args[0])] + args[1:], env=self.env)
                self.assertEqual(p.returncode, 0, (args, p.stdout, p.stderr))

    def merge(self, *rerun):
        args = ["--rerun"] + list(rerun) + ["--app", tool("treecensus-testrt"), "--jobs", "2"] if rerun else []
        p = run([tool("tcassimilate"), "--merge"] + args, env=self.env)
        self.stdout = p.stdout
        with open(os.path.join(self.census, "census.json")) as f:
            doc = json.load(f)
        with open(os.path.join(self.census, "summary.txt")) as f:
            return p.returncode, doc, f.read()

    def test_forged_agreeing_replicas(self):
        positive = "every tree with %d nodes has a harmonious labelling" % NODE
        status, doc, _ = self.merge()
        self.assertEqual(status, 0)
        self.assertTrue(doc["statement"].startswith(positive), "no re-run: the forgery goes through")
        self.assertIsNone(doc["checking"]["spot_reruns"])
        self.assertIn("min_quorum 2", doc["checking"]["results"])
        # The quorum create_work.sh noted as the server registered the units
        # holds over the census directory's template.
        os.makedirs(os.path.join(self.census, "batches"))
        with open(os.path.join(self.census, "batches", self.units[0] + ".done"), "w") as f:
            f.write("3\n")
        self.assertIn("min_quorum 3 (as create_work.sh registered", self.merge()[1]["checking"]["results"])
        shutil.rmtree(os.path.join(self.census, "batches"))
        # The resolver's limits as the merge was given them.
        p = run([tool("tcassimilate"), "--merge", "--conflicts", "5", "--max-hard", "0"], env=self.env)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        with open(os.path.join(self.census, "census.json")) as f:
            limits = json.load(f)["solver_limits"]
        self.assertEqual((limits["conflicts_per_tree"], limits["hard_trees_per_unit"]), (5, 0))

        # One unit drawn at a time: until a draw takes the forged unit the
        # statement stands, with what the re-runs cover and each draw's seed.
        for seed in range(1, 60):
            status, doc, summary = self.merge("1", "--rerun-seed", str(seed))
            spot = doc["checking"]["spot_reruns"]
            self.assertIn("1 of %d units, asked 1, seed %d" % (len(self.units), seed), spot["draws"][-1])
            if spot["different"]:
                break
            self.assertEqual(status, 0)
            self.assertTrue(doc["statement"].startswith(positive))
            self.assertIn("re-run       on the server, %d of %d units identical" %
                          (spot["units_identical"], len(self.units)), summary)
        else:
            self.fail("no seed drew the forged unit")
        # That draw: no statement, the unit and both results named.
        self.assertEqual(status, 1)
        self.assertTrue(doc["statement"].startswith("no statement"), doc["statement"])
        self.assertIn(self.forged, doc["statement"])
        self.assertEqual(len(spot["different"]), 1)
        self.assertIn(os.path.join("spot", self.forged + ".txt"), spot["different"][0])
        self.assertIn(os.path.join("results", self.forged + ".txt"), spot["different"][0])
        self.assertIn("DIFFERENT    " + self.forged, summary)
        # A later merge without a re-run makes none either, until the filed
        # result is replaced (here by the server's own).
        status, doc, _ = self.merge()
        self.assertEqual(status, 1)
        self.assertTrue(doc["statement"].startswith("no statement"))
        shutil.copy(os.path.join(self.census, "spot", self.forged + ".txt"),
                    os.path.join(self.census, "results", self.forged + ".txt"))
        status, doc, _ = self.merge("100%")
        self.assertEqual(status, 0)
        self.assertTrue(doc["statement"].startswith(positive))
        # The draw's cost, before it runs: every unit's trees and work.
        self.assertIn("cost: %d trees, work %d: about " % (doc["trees"], doc["work"]), self.stdout)
        self.assertEqual(doc["checking"]["spot_reruns"]["units_identical"], len(self.units))

    def test_evidence_from_every_unit_re_run(self):
        """Re-run with the application that keeps evidence, every unit: the
        merge checks it independently; the forged unit's re-run still
        disputes its filed result, and once that is replaced the evidence
        kept from the re-run stands for the census."""
        p = run([tool("tcassimilate"), "--merge", "--evidence"], env=self.env)
        self.assertEqual(p.returncode, 1, "no evidence yet: refused")
        self.assertIn("NOT checked independently", p.stdout)
        p = run([tool("tcassimilate"), "--merge", "--evidence", "--rerun", "100%", "--app", tool("treeevidence"),
                 "--jobs", "2"], env=self.env)
        self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
        with open(os.path.join(self.census, "census.json")) as f:
            doc = json.load(f)
        self.assertTrue(doc["statement"].startswith("no statement"))
        self.assertTrue(doc["checking"]["evidence"]["checked_independently"], doc["checking"]["evidence"])
        shutil.copy(os.path.join(self.census, "spot", self.forged + ".txt"),
                    os.path.join(self.census, "results", self.forged + ".txt"))
        p = run([tool("tcassimilate"), "--merge", "--evidence"], env=self.env)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        with open(os.path.join(self.census, "census.json")) as f:
            doc = json.load(f)
        trees = doc["free_trees"]
        self.assertEqual(doc["checking"]["evidence"]["labellings"], trees)
        self.assertIn("checked independently: %d labellings, digest " % trees, p.stdout)
        self.assertEqual(doc["citation"]["evidence_digest"], doc["checking"]["evidence"]["digest"])

    def test_bad_amounts_refused(self):
        for amount in ("x", "-1", "101%", "1.5"):
            with self.subTest(amount=amount):
                p = run([tool("tcassimilate"), "--merge", "--rerun", amount, "--app", tool("treecensus-testrt")],
                        env=self.env)
                self.assertNotEqual(p.returncode, 0)
                self.assertIn("neither a number of units nor a share", p.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.census, "census.json")), "nothing merged")

    def test_failed_draw_and_foreign_spot(self):
        """A re-run whose application fails records its draw as failed, so no
        later merge reads it as compared; a relative --app is taken from the
        current directory; spot/ as a symlink is refused, and nothing is
        written where it leads."""
        broken = os.path.join(self.tmp, "broken")
        with open(broken, "w") as f:
            f.write("#!/bin/sh\nexit 7\n")
        os.chmod(broken, 0o755)
        p = run([tool("tcassimilate"), "--merge", "--rerun", "2", "--app", "broken"], cwd=self.tmp, env=self.env)
        self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
        self.assertIn("exited 7", p.stderr)
        with open(os.path.join(self.census, "spotcheck.txt")) as f:
            self.assertTrue(f.read().rstrip("\n").endswith(": failed, not all compared"))
        shutil.rmtree(os.path.join(self.census, "spot"))
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.mkdir(elsewhere)
        os.symlink(elsewhere, os.path.join(self.census, "spot"))
        p = run([tool("tcassimilate"), "--merge", "--rerun", "1", "--app", tool("treecensus-testrt")], env=self.env)
        self.assertNotEqual(p.returncode, 0)
        self.assertIn("symlink", p.stderr)
        self.assertEqual(os.listdir(elsewhere), [])


if __name__ == "__main__":
    grid.BIN = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
