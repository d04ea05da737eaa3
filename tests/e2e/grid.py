"""The grid loop end to end: a small census cut into work units by wugen,
two replicas of every unit computed by two real clients from the packaged
app version, the validator commands run exactly as BOINC's script_validator
runs them, the assimilator as script_assimilator runs it, and the census
merged from the grid's results.

The project directory is a stand-in for a BOINC project's: bin/ holds the
census tools (copies, as an operator installs them) and stub stage_file and
create_work scripts that record their calls; the daemons' commands run from
a directory beside bin/, as the stock daemons run ../bin/<program>.
"""

import hashlib
import json
import os
import shutil
import subprocess

from boincclient import Client, wait_until
from fakeproject import GridProject, RESULT_FILES_UPLOADED

NODES = 15
HEADS = 150            # heads per unit: 5 units of the 15-node census
FREE_TREES_15 = 7741   # A000055(15)
GRID_S = 300           # for both clients to report every task

# The daemons' lines as they work on a stock server: without tokens (see
# script_command), the commands tell the unit from the file's name.
INIT_SCRIPT = "tcvalidate_init"
COMPARE_SCRIPT = "tcvalidate_compare"
ASSIMILATE_SCRIPT = "tcassimilate"
# With tokens, on a server whose daemons substitute them.
NAMED_INIT_SCRIPT = "tcvalidate_init wu_name files"
DEFAULTS = {INIT_SCRIPT: ("files",), COMPARE_SCRIPT: ("files", "files2"), ASSIMILATE_SCRIPT: ("wu_id", "files")}

TOOLS = ("wugen", "tcvalidate_init", "tcvalidate_compare", "tcassimilate")

STUB = """#!/bin/sh
# Stands in for the project's %s: records the call.
echo "%s $*" >> "$(dirname "$0")/../calls.txt"
"""


def script_command(script, **values):
    """The command line BOINC's script_validator / script_assimilator build
    from a --init_script, --compare_script or --script value: the program
    from the project's bin/, then each keyword token replaced by its values;
    every other token is dropped.  A value without tokens gets the daemon's
    default arguments."""
    tokens = script.split()
    if len(tokens) == 1:
        tokens += DEFAULTS[script]
    cmd = "../bin/" + tokens[0]
    for t in tokens[1:]:
        if t in values:
            v = values[t]
            for x in (v if isinstance(v, list) else [v]):
                cmd += " " + str(x)
    return cmd


class Grid:
    def __init__(self, appversion, workdir, tools):
        self.appversion = appversion
        self.dir = workdir
        self.tools = tools
        self.problems = []
        self.project = os.path.join(workdir, "project")
        self.census = os.path.join(self.project, "treecensus")
        self.daemon_cwd = os.path.join(self.project, "daemon")
        self.clients = []
        self.servers = []

    def check(self, ok, message):
        if not ok:
            self.problems.append(message)
        return ok

    def run(self, cmd, cwd=None):
        """A command through the shell, as the daemons run theirs (system())."""
        return subprocess.run(cmd, shell=True, cwd=cwd or self.daemon_cwd, capture_output=True,
                              text=True, timeout=120)

    def set_up(self):
        os.makedirs(os.path.join(self.project, "bin"))
        os.makedirs(self.daemon_cwd)
        for t in TOOLS:
            src = os.path.join(self.tools, t)
            if not os.access(src, os.X_OK):
                raise RuntimeError("no %s in %s (build the tools)" % (t, self.tools))
            shutil.copy2(src, os.path.join(self.project, "bin", t))
        for t in ("stage_file", "create_work"):
            path = os.path.join(self.project, "bin", t)
            with open(path, "w") as f:
                f.write(STUB % (t, t))
            os.chmod(path, 0o755)
        out = self.run("bin/wugen --heads %d %d treecensus" % (HEADS, NODES), cwd=self.project)
        if out.returncode != 0:
            raise RuntimeError("wugen failed: " + out.stderr.strip())
        self.units = []
        with open(os.path.join(self.census, "manifest.txt")) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    name = line.split()[0]
                    with open(os.path.join(self.census, name + ".txt"), "rb") as d:
                        self.units.append((name, d.read()))

    def compute(self):
        """Two replicas of every unit, one per client."""
        for replica in (0, 1):
            server = GridProject(self.units, "treecensus", replica,
                                 version_num=self.appversion.version_num)
            server.start()
            self.servers.append(server)
            client = Client(os.path.join(self.dir, "host%d" % replica), server, self.appversion)
            self.clients.append(client)
            client.start()
        done = wait_until(lambda: all(s.all_reported() for s in self.servers), GRID_S, 0.5)
        if not done:
            raise RuntimeError("within %d s the clients reported %s of %d tasks each"
                               % (GRID_S, [len(s.reports) for s in self.servers], len(self.units)))
        uploads = os.path.join(self.project, "upload")
        os.makedirs(uploads)
        self.files = {}
        for server in self.servers:
            for r in server.reports:
                self.check(r["state"] == RESULT_FILES_UPLOADED and r["exit_status"] == 0,
                           "%s: state %d exit %d" % (r["name"], r["state"], r["exit_status"]))
            for name, _ in self.units:
                data = server.uploads.get(server.output_of(name))
                if not self.check(data is not None, "%s: nothing uploaded" % server.result_of(name)):
                    continue
                path = os.path.join(uploads, server.output_of(name))
                with open(path, "wb") as f:
                    f.write(data)
                self.files[(name, server.replica)] = path

    def validate(self):
        for name, _ in self.units:
            a, b = self.files.get((name, 0)), self.files.get((name, 1))
            if not (a and b):
                continue
            with open(a, "rb") as f, open(b, "rb") as g:
                # sample_bitwise_validator's test: the replicas' files are identical.
                self.check(hashlib.md5(f.read()).digest() == hashlib.md5(g.read()).digest(),
                           "%s: the replicas differ byte for byte" % name)
            for path in (a, b):
                for script in (INIT_SCRIPT, NAMED_INIT_SCRIPT):
                    out = self.run(script_command(script, wu_name=name, files=[path]))
                    self.check(out.returncode == 0, "%s: init check of %s exited %d: %s"
                               % (name, os.path.basename(path), out.returncode, out.stderr.strip()))
            out = self.run(script_command(COMPARE_SCRIPT, files=[a], files2=[b]))
            self.check(out.returncode == 0, "%s: compare exited %d: %s"
                       % (name, out.returncode, out.stderr.strip()))

    def tampered(self):
        """Replicas altered after the run are rejected: a changed tree count
        by the init check, a changed generator state by the comparison."""
        name = self.units[0][0]
        honest = self.files.get((name, 1))
        if not honest:
            return
        with open(honest) as f:
            lines = f.read().split("\n")
        for what, line, script_ok in (("tree count", 0, False), ("generator state", 6, True)):
            bad = list(lines)
            bad[line] = str(int(bad[line]) + 1)
            path = honest + ".tampered-%d" % line
            with open(path, "w") as f:
                f.write("\n".join(bad))
            init = self.run(script_command(INIT_SCRIPT, wu_name=name, files=[path]))
            cmp_ = self.run(script_command(COMPARE_SCRIPT, files=[self.files[(name, 0)]], files2=[path]))
            if script_ok:
                self.check(init.returncode == 0, "%s with a changed %s: init exited %d, want 0 (it "
                           "cannot know the state)" % (name, what, init.returncode))
            else:
                self.check(init.returncode not in (0, 3), "%s with a changed %s: init exited %d, want "
                           "invalid" % (name, what, init.returncode))
            self.check(cmp_.returncode not in (0, 3), "%s with a changed %s: compare exited %d, want "
                       "different" % (name, what, cmp_.returncode))
        gone = self.run(script_command(INIT_SCRIPT, wu_name=name, files=[honest + ".missing"]))
        self.check(gone.returncode == 1, "init of a missing file exited %d, want 1 (invalid)" % gone.returncode)

    def assimilate(self):
        for name, _ in self.units:
            canonical = self.files.get((name, 0))
            if not canonical:
                continue
            out = self.run(script_command(ASSIMILATE_SCRIPT, wu_id=1000 + len(name), files=[canonical]))
            self.check(out.returncode == 0, "%s: assimilator exited %d: %s"
                       % (name, out.returncode, out.stderr.strip()))
        self.check(not os.path.exists(os.path.join(self.project, "calls.txt")),
                   "next parts registered for a census without continuations")
        out = self.run("bin/tcassimilate --merge", cwd=self.project)
        self.check(out.returncode == 0, "merge exited %d: %s%s" % (out.returncode, out.stdout, out.stderr))
        with open(os.path.join(self.census, "census.json")) as f:
            census = json.load(f)
        self.check(census["complete"] and census["trees"] == FREE_TREES_15 - 1 and not census["faults"],
                   "merged census: complete %s, %d trees (want %d), faults %s"
                   % (census["complete"], census["trees"], FREE_TREES_15 - 1, census["faults"]))
        self.check(os.path.exists(os.path.join(self.census, "summary.txt")), "no summary.txt")

    def cleanup(self):
        for c in self.clients:
            c.cleanup()
        for s in self.servers:
            s.stop()


def run_grid(appversion, workdir, tools):
    """The problems found, empty when the loop holds."""
    g = Grid(appversion, workdir, tools)
    try:
        g.set_up()
        g.compute()
        g.validate()
        g.tampered()
        g.assimilate()
    except Exception as e:  # noqa: BLE001 - a harness fault is a failure too
        g.problems.append(str(e))
    finally:
        g.cleanup()
    return g.problems
