#!/usr/bin/env python3
"""A census through a real BOINC server: the server built from its release
source, MariaDB, Apache with the cgi scheduler and the upload handler, the
project made as the operator guide's first deployment says, three real clients, and
the stock daemons as shipped.

    gridserver.py SERVER_SRC APPS_DIR TOOLS_DIR OPERATOR_GUIDE

SERVER_SRC is the built server tree (tests/server/build-server.sh), APPS_DIR
the app versions scripts/package.sh writes (BUILD/apps), TOOLS_DIR the
census tools and the application (BUILD/bin). GRID_KEEP=1 keeps the
temporary directory. Prints what it checked and what failed; exit 1 on any
failure.
"""

import json
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

# A unit stops on the work limit only at a batch end inside a head, and the
# smallest node count with a head of more than a batch's trees is 21: unit 2
# of its 6 units of 9443 heads begins with one of 21357 trees.
NODES = 21
HEADS_PER_UNIT = 9443
FREE_TREES = 2144505       # A000055(21)
APP = "treecensus"
PREFIX_B = "n21b"          # the second census of the same node count, under the bitwise validator
PLATFORM = "x86_64-pc-linux-gnu"
LIFETIME_S = 2500          # backstop, past the test's timeout: every process started here is killed by then
PHASE_S = 900              # generous: the machine may be loaded
CLIENTS = 3
KILLED = 0                 # the client killed with its running task
WEB_USER = "www-data"
DB_USER = "boincadm"
DB_PASSWD = "census"

CONTINUATION_UNIT = 2      # unit whose replicas are made to stop on the work limit
TAMPERED_UNIT = 3          # unit one of whose replicas has its tree count changed
CANCELLED_UNIT = 5         # unit cancelled before it runs: listed in errors.txt, then retried
WORK_NEAR_LIMIT = 499999000000


def log(msg):
    print("%s %s" % (time.strftime("%H:%M:%S"), msg), flush=True)


def wait_until(predicate, timeout, step=0.5, tick=None):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        if tick:
            tick()
        time.sleep(step)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def readme_blocks(readme, heading):
    """The fenced blocks of the operator guide's section under `heading`, in order,
    as (language, text)."""
    with open(readme) as f:
        text = f.read()
    start = text.index(heading)
    end = text.find("\n## ", start + len(heading))
    section = text[start:end if end >= 0 else len(text)]
    return re.findall(r"```(\w*)\n(.*?)```", section, re.S)


class Processes:
    """Every process started here: the leader of a process group of its own
    under a `timeout` backstop, stopped by its group id."""

    def __init__(self, logdir):
        self.logdir = logdir
        self.procs = []

    def start(self, name, argv, cwd, env=None, log=None):
        out = open(log or os.path.join(self.logdir, name + ".out"), "ab")
        p = subprocess.Popen(["timeout", "-s", "KILL", str(LIFETIME_S)] + argv, cwd=cwd, env=env,
                             stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                             start_new_session=True)
        out.close()
        self.procs.append((name, p))
        return p

    def stop(self, p, grace=15):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                p.wait(grace)
            except subprocess.TimeoutExpired:
                pass
        # Whatever is left of the group (children of an exited leader too).
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            pass

    def stop_all(self):
        for _, p in reversed(self.procs):
            self.stop(p)
        self.procs = []


class Server:
    def __init__(self, args, work):
        self.src, self.apps, self.tools, self.readme = args
        self.work = work
        self.problems = []
        self.procs = Processes(work)
        self.db_sock = os.path.join(work, "mysql.sock")
        self.db_port = free_port()
        self.web_port = free_port()
        self.host = socket.gethostname().split(".")[0]
        self.root = os.path.join(work, "project")
        self.url = "http://127.0.0.1:%d/%s/" % (self.web_port, APP)
        self.daemons = {}
        self.retry = None
        self.second = False
        self.clients = []
        self.env = dict(os.environ, USER=pwd.getpwuid(os.geteuid()).pw_name, MYSQL_UNIX_PORT=self.db_sock,
                        PATH="/usr/sbin:/usr/bin:/sbin:/bin")
        self.env.pop("TREECENSUS_CENSUS", None)
        self.env.pop("TREECENSUS_PROJECT", None)

    def check(self, ok, message):
        log(("ok    " if ok else "FAIL  ") + message)
        if not ok:
            self.problems.append(message)
        return ok

    def sh(self, cmd, cwd=None, env=None, timeout=600, ok=True):
        """A shell line as an operator types it, in the project's root by default."""
        p = subprocess.run(cmd, shell=True, cwd=cwd or self.root, env=env or self.env,
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout)
        if ok and p.returncode != 0:
            raise RuntimeError("%s: exit %d\n%s%s" % (cmd, p.returncode, p.stdout[-3000:], p.stderr[-3000:]))
        return p

    # -- the database ----------------------------------------------------------

    def start_database(self):
        data = os.path.join(self.work, "mysql")
        user = pwd.getpwuid(os.geteuid()).pw_name
        self.sh("mariadb-install-db --no-defaults --datadir=%s --user=%s "
                "--auth-root-authentication-method=normal" % (data, user), cwd=self.work)
        self.procs.start("mariadb", ["mariadbd", "--no-defaults", "--datadir=" + data,
                                     "--socket=" + self.db_sock, "--bind-address=127.0.0.1",
                                     "--port=%d" % self.db_port, "--user=" + user,
                                     "--pid-file=" + os.path.join(self.work, "mysql.pid")],
                         cwd=self.work)
        up = wait_until(lambda: self.sh("mariadb-admin --no-defaults -S %s -uroot ping" % self.db_sock,
                                        cwd=self.work, ok=False).returncode == 0, 120)
        if not up:
            raise RuntimeError("MariaDB did not answer within 120 s (see mariadb.out)")
        # The project's PHP tools refuse a database account without a password.
        for host in ("localhost", "127.0.0.1"):
            self.sql("create user '%s'@'%s' identified by '%s'; grant all on *.* to '%s'@'%s'"
                     % (DB_USER, host, DB_PASSWD, DB_USER, host), db="")

    def sql(self, query, db=APP):
        p = subprocess.run(["mariadb", "--no-defaults", "-S", self.db_sock, "-uroot", "-N", "-B"] +
                           ([db] if db else []) + ["-e", query], capture_output=True, text=True, timeout=60)
        if p.returncode != 0:
            raise RuntimeError("sql %r: %s" % (query, p.stderr))
        return [line.split("\t") for line in p.stdout.splitlines()]

    # -- the project, as the operator guide's first deployment makes it -----------------

    def make_project(self):
        self.sh("/usr/bin/python3 %s/tools/make_project --srcdir %s --no_query --user_name root "
                "--db_user %s --db_passwd %s --db_host localhost --project_root %s --url_base http://127.0.0.1:%d/ "
                "--project_host %s %s 'Tree census'"
                % (self.src, self.src, DB_USER, DB_PASSWD, self.root, self.web_port, self.host, APP), cwd=self.work)
        blocks = readme_blocks(self.readme, "## First deployment")
        xml = [b for lang, b in blocks if lang == "xml"]
        app_block, options, daemons = xml[0], xml[1], xml[2]
        self.readme_daemons = re.findall(r"<cmd>(.*?)</cmd>", daemons)
        self.bitwise = [c for lang, b in blocks if lang == "xml" for c in re.findall(r"<cmd>(.*?)</cmd>", b)
                        if c.startswith("sample_bitwise_validator")]
        if len(self.bitwise) != 1 or not any(c.startswith("script_validator") for c in self.readme_daemons):
            raise RuntimeError("the operator guide's first deployment names no script_validator or no one "
                               "sample_bitwise_validator line")
        path = os.path.join(self.root, "config.xml")
        with open(path) as f:
            config = f.read()
        # The PHP tools reach the database over TCP only.
        config = config.replace("<db_host>localhost</db_host>", "<db_host>127.0.0.1:%d</db_host>" % self.db_port)
        config = re.sub(r"\s*<one_result_per_user_per_wu>0</one_result_per_user_per_wu>", "", config)
        config = config.replace("</config>", options.strip() + "\n    </config>", 1)
        with open(path, "w") as f:
            f.write(config)
        self.set_daemons(self.readme_daemons)
        path = os.path.join(self.root, "project.xml")
        with open(path) as f:
            project = f.read()
        with open(path, "w") as f:
            f.write(project.replace("</boinc>", app_block + "</boinc>"))
        self.sh("bin/xadd")
        # The packaged x86-64 app version, the platform of the clients here.
        for version in os.listdir(os.path.join(self.apps, APP)):
            shutil.copytree(os.path.join(self.apps, APP, version, PLATFORM),
                            os.path.join(self.root, "apps", APP, version, PLATFORM))
        self.sh("bin/update_versions --noconfirm")
        for t in ("wugen", "tcvalidate_init", "tcvalidate_compare", "tcassimilate"):
            shutil.copy2(os.path.join(self.tools, t), os.path.join(self.root, "bin", t))

    def make_work(self):
        self.sh("bin/wugen %d treecensus --heads %d" % (NODES, HEADS_PER_UNIT))
        self.sh("treecensus/create_work.sh")
        self.units = [line.split()[0] for line in open(os.path.join(self.root, "treecensus", "manifest.txt"))
                      if line.strip() and not line.startswith("#")]
        self.sh("bin/cancel_jobs --name %s" % self.units[CANCELLED_UNIT])

    def set_daemons(self, cmds):
        """config.xml's <daemons>: these commands."""
        path = os.path.join(self.root, "config.xml")
        with open(path) as f:
            config = f.read()
        lines = "".join("        <daemon><cmd>%s</cmd></daemon>\n" % c for c in cmds)
        with open(path, "w") as f:
            f.write(re.sub(r"<daemons>.*</daemons>", "<daemons>\n" + lines + "    </daemons>", config,
                           flags=re.S))

    # -- the web server -----------------------------------------------------------

    def start_web(self):
        mods = "/usr/lib/apache2/modules"
        conf = os.path.join(self.work, "apache.conf")
        with open(conf, "w") as f:
            f.write("""ServerRoot {work}
ServerName 127.0.0.1
Listen 127.0.0.1:{port}
PidFile {work}/apache.pid
DefaultRuntimeDir {work}
ErrorLog {work}/apache-error.log
LogFormat "%h %t \\"%r\\" %>s %b" common
CustomLog {work}/apache-access.log common
LoadModule mpm_prefork_module {mods}/mod_mpm_prefork.so
LoadModule authz_core_module {mods}/mod_authz_core.so
LoadModule mime_module {mods}/mod_mime.so
LoadModule dir_module {mods}/mod_dir.so
LoadModule alias_module {mods}/mod_alias.so
LoadModule cgi_module {mods}/mod_cgi.so
LoadModule php_module {mods}/libphp8.2.so
{user}TypesConfig /etc/mime.types
DirectoryIndex index.php index.html
AddType application/x-httpd-php .php
<Directory />
    AllowOverride None
    Require all denied
</Directory>
Include {root}/{app}.httpd.conf
""".format(work=self.work, port=self.web_port, mods=mods, root=self.root, app=APP,
           user="User {0}\nGroup {0}\n".format(WEB_USER) if os.geteuid() == 0 else ""))
        # The scheduler and the upload handler run as the web server's user
        # (started by another user, Apache stays that user).
        if os.geteuid() == 0:
            self.sh("chown -R %s: %s" % (WEB_USER, self.root), cwd=self.work)
        self.procs.start("apache", ["apache2", "-f", conf, "-DFOREGROUND"], cwd=self.work)
        up = wait_until(lambda: self.fetch(self.url) is not None, 120)
        if not up:
            raise RuntimeError("Apache did not serve %s within 120 s (see apache-error.log)" % self.url)

    def fetch(self, url):
        import urllib.request
        try:
            with urllib.request.urlopen(url, timeout=20) as r:
                return r.read().decode(errors="replace")
        except Exception:
            return None

    # -- the daemons -----------------------------------------------------------------

    def start_daemons(self, which, env=None):
        """The daemons of config.xml whose program is in `which`, as bin/start
        runs them: from tmp_<host>/, the program from ../bin/."""
        with open(os.path.join(self.root, "config.xml")) as f:
            cmds = re.findall(r"<cmd>\s*(.*?)\s*</cmd>", f.read().split("<daemons>")[1])
        tmp = os.path.join(self.root, "tmp_" + self.host)
        logs = os.path.join(self.root, "log_" + self.host)
        os.makedirs(tmp, exist_ok=True)
        for cmd in cmds:
            argv = cmd.split()
            if argv[0] not in which:
                continue
            name = argv[0] + ("_" + argv[argv.index("--app") + 1] if "--app" in argv else "")
            self.daemons[name] = self.procs.start(name, ["../bin/" + argv[0]] + argv[1:], cwd=tmp,
                                                  env=env or self.env, log=os.path.join(logs, name + ".log"))

    # -- the clients -----------------------------------------------------------------

    def add_users(self):
        self.auths = []
        for i in range(CLIENTS):
            auth = "%032x" % int.from_bytes(os.urandom(16), "big")
            self.sql("insert into user (create_time, email_addr, name, authenticator, total_credit, "
                     "expavg_credit, expavg_time, teamid, venue, send_email, show_hosts, posts, seti_id, "
                     "seti_nresults, seti_last_result_time, seti_total_cpu, has_profile, cross_project_id, "
                     "passwd_hash, email_validated, donated) values (unix_timestamp(), 'host%d@127.0.0.1', "
                     "'host%d', '%s', 0, 0, 0, 0, '', 0, 0, 0, 0, 0, 0, 0, 0, '%032x', 'x', 1, 0)"
                     % (i, i, auth, i))
            self.auths.append(auth)

    def start_clients(self):
        for i in range(CLIENTS):
            c = Client(self, i, self.auths[i])
            self.clients.append(c)
            c.start()
        for c in self.clients:
            c.attach()

    def nudge(self):
        """A client with nothing to do asks the scheduler again now: otherwise
        it backs off for minutes after a reply without work."""
        now = time.monotonic()
        for c in self.clients:
            if c.running() and now - c.nudged > 10:
                c.nudged = now
                c.boinccmd("--project", self.url, "update")

    # -- the census -------------------------------------------------------------------

    def results(self):
        return self.sql("select r.name, w.name, r.server_state, r.outcome, r.validate_state, r.hostid, "
                        "w.assimilate_state, w.canonical_resultid, r.id, w.error_mask from result r "
                        "join workunit w on r.workunitid = w.id")

    def first_round_done(self):
        rows = self.results()
        if not rows:
            return False
        per_wu = {}
        for r in rows:
            per_wu.setdefault(r[1], []).append(r)
        return all(rs[0][9] != "0" or (len(rs) >= 2 and all(r[2] == "5" and r[3] == "1" for r in rs))
                   for rs in per_wu.values())

    def kill_mid_task(self):
        """Client KILLED is killed with its task as soon as one runs, and started again."""
        c = self.clients[KILLED]
        if c.killed_task or not c.running():
            return
        task = c.running_task()
        if task:
            log("killing client %d and its task %s" % (KILLED, task))
            c.kill()
            c.killed_task = task
            c.start()

    def upload_of(self, result_name):
        # The output file is named after the result, on 1.6.2 with a random
        # part: <result>_r<random>_0.
        pattern = re.compile(re.escape(result_name) + r"(_r\d+)?_0$")
        hits = [os.path.join(d, f) for d, _, files in os.walk(os.path.join(self.root, "upload"))
                for f in files if pattern.match(f)]
        if len(hits) != 1:
            raise RuntimeError("%d uploads of %s" % (len(hits), result_name))
        return hits[0]

    def continuation_result(self, unit):
        """What the application writes for `unit` from a checkpoint at its
        start whose work is just short of the limit: the continuation after
        the first batch, as a long unit gives it."""
        d = os.path.join(self.work, "continuation")
        os.makedirs(d)
        with open(os.path.join(self.root, "treecensus", unit + ".txt")) as f:
            lines = f.read().split()
        node, heads, seed, start = lines[0], lines[1], lines[2], lines[3]
        shutil.copy(os.path.join(self.root, "treecensus", unit + ".txt"), os.path.join(d, "data.txt"))
        record = "\n".join([node, heads, "0", "0", "0", "0", seed, start, "/" * NODES, "0" * NODES,
                            str(WORK_NEAR_LIMIT)]) + "\n"
        ck = subprocess.run(["cksum"], input=record, capture_output=True, text=True).stdout
        with open(os.path.join(d, "ckpt.txt"), "w") as f:
            f.write(record + ck)
        subprocess.run([os.path.join(self.tools, "treecensus")], cwd=d, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=300)
        with open(os.path.join(d, "result.txt"), "rb") as f:
            data = f.read()
        if not data.startswith(b"-"):
            raise RuntimeError("the planted checkpoint gave no continuation: %r" % data[:200])
        return data

    def plant(self):
        rows = self.results()
        cont = self.units[CONTINUATION_UNIT]
        data = self.continuation_result(cont)
        for r in rows:
            if r[1] == cont:
                path = self.upload_of(r[0])
                with open(path, "wb") as f:
                    f.write(data)
        tampered = sorted(r for r in rows if r[1] == self.units[TAMPERED_UNIT])[0]
        path = self.upload_of(tampered[0])
        with open(path) as f:
            lines = f.read().split("\n")
        lines[0] = str(int(lines[0]) + 1)
        with open(path, "w") as f:
            f.write("\n".join(lines))
        self.tampered = tampered[0]
        log("planted the continuation of %s in its replicas, tampered %s" % (cont, tampered[0]))

    def all_assimilated(self):
        rows = self.sql("select name, assimilate_state, error_mask from workunit")
        names = [r[0] for r in rows]
        failed = [r for r in rows if r[2] != "0" and r[0] != self.units[CANCELLED_UNIT]]
        if failed:
            raise RuntimeError("units in error (name, assimilate state, error mask): %s" % failed)
        if not self.second and self.retry is None:
            errors = os.path.join(self.root, "treecensus", "errors.txt")
            if os.path.exists(errors) and self.units[CANCELLED_UNIT] in open(errors).read():
                self.retry_unit()
            return False
        if not all(r[1] == "2" for r in rows):
            return False
        if self.second:
            return True
        return self.units[CONTINUATION_UNIT] + "_p1" in names and self.retry in names

    def retry_unit(self):
        """The operator guide's lines for a unit listed in errors.txt."""
        unit = self.units[CANCELLED_UNIT]
        block = [b for lang, b in readme_blocks(self.readme, "## First deployment") if lang == "sh"
                 and "_retry1" in b]
        if len(block) != 1:
            raise RuntimeError("the operator guide's first deployment has no one block retrying a unit")
        lines = re.sub(r"^u=\S+", "u=" + unit, block[0], flags=re.M)
        self.sh(lines)
        self.retry = unit + "_retry1"
        log("retried %s as %s" % (unit, self.retry))

    def run(self):
        t0 = time.monotonic()
        self.start_database()
        self.make_project()
        self.start_web()
        self.make_work()
        self.add_users()
        log("server up in %.0f s" % (time.monotonic() - t0))
        self.start_daemons(("feeder", "transitioner", "file_deleter"))
        self.start_clients()
        done = wait_until(self.first_round_done, PHASE_S, 0.05,
                          tick=lambda: (self.kill_mid_task(), self.nudge()))
        if not done:
            raise RuntimeError("within %d s the first replicas were not all returned: %s"
                               % (PHASE_S, self.results()))
        log("first replicas returned in %.0f s" % (time.monotonic() - t0))
        self.check(self.clients[KILLED].killed_task is not None, "a client was killed with its task running")
        self.plant()
        self.start_daemons(("script_validator", "sample_bitwise_validator", "script_assimilator"))
        done = wait_until(self.all_assimilated, PHASE_S, 1, tick=self.nudge)
        if not done:
            raise RuntimeError("within %d s not every unit was assimilated: %s"
                               % (PHASE_S, self.sql("select name, assimilate_state, error_mask, "
                                                    "canonical_resultid from workunit")))
        log("every unit assimilated in %.0f s" % (time.monotonic() - t0))
        self.verify()
        self.second_census()
        log("the second census assimilated in %.0f s" % (time.monotonic() - t0))
        self.publish_plan_classes()

    def second_census(self):
        """The same node count again, under the stock bitwise validator: new
        unit names, a directory of its own, the daemons started again on it."""
        for name in [n for n in self.daemons if n.startswith(("script_", "sample_"))]:
            self.procs.stop(self.daemons.pop(name))
        self.set_daemons([self.bitwise[0] if c.startswith("script_validator") else c for c in self.readme_daemons])
        self.sh("bin/wugen --prefix %s %d treecensus-b --heads %d" % (PREFIX_B, NODES, HEADS_PER_UNIT))
        self.sh("treecensus-b/create_work.sh")
        self.second = True
        env = dict(self.env, TREECENSUS_CENSUS=os.path.join(self.root, "treecensus-b"))
        self.start_daemons(("sample_bitwise_validator", "script_assimilator"), env=env)
        done = wait_until(lambda: self.all_assimilated() and len(self.sql(
            "select id from workunit where name like '%s%%' and canonical_resultid != 0" % PREFIX_B)) == len(self.units),
            PHASE_S, 1, tick=self.nudge)
        if not done:
            raise RuntimeError("within %d s not every unit of the second census was assimilated: %s"
                               % (PHASE_S, self.sql("select name, assimilate_state, error_mask, "
                                                    "canonical_resultid from workunit")))
        merge = self.sh("TREECENSUS_CENSUS=treecensus-b bin/tcassimilate --merge", ok=False)
        self.check(merge.returncode == 0, "the second census merged: %s%s" % (merge.stdout[-1000:], merge.stderr[-1000:]))
        # The bitwise validator chose, byte for byte, what script_validator
        # chose for the same units (the planted continuation aside).
        for k, u in enumerate(self.units):
            if k == CONTINUATION_UNIT:
                continue
            b = u.replace("wu_n%d" % NODES, PREFIX_B)
            a_path = os.path.join(self.root, "treecensus", "results", u + ".txt")
            b_path = os.path.join(self.root, "treecensus-b", "results", b + ".txt")
            same = (os.path.exists(a_path) and os.path.exists(b_path) and
                    open(a_path, "rb").read() == open(b_path, "rb").read())
            self.check(same, "%s: the bitwise validator's canonical result is script_validator's of %s" % (b, u))
        self.check_daemons()

    def publish_plan_classes(self):
        """The app versions of a plan class and the plan classes, as the
        first deployment publishes them, once the census needs no client
        any more: update_versions registers one app version per PLATFORM__CLASS
        directory, with that plan class."""
        shutil.copy2(os.path.join(os.path.dirname(self.apps), "plan_class_spec.xml"), self.root)
        want = []
        for version in os.listdir(os.path.join(self.apps, APP)):
            for d in os.listdir(os.path.join(self.apps, APP, version)):
                if "__" in d:
                    shutil.copytree(os.path.join(self.apps, APP, version, d),
                                    os.path.join(self.root, "apps", APP, version, d))
                    want.append(d.split("__", 1))
        self.sh("bin/update_versions --noconfirm")
        got = self.sql("select p.name, v.plan_class from app_version v join platform p on p.id = v.platformid "
                       "where v.plan_class != ''")
        self.check(want and sorted(got) == sorted(want), "the app versions of a plan class registered: %s, want %s"
                   % (sorted(got), sorted(want)))

    def check_daemons(self):
        for name, p in self.daemons.items():
            self.check(p.poll() is None, "daemon %s still running" % name)

    def verify(self):
        rows = self.results()
        by = {r[0]: r for r in rows}
        self.check(by[self.tampered][4] == "2", "the tampered replica %s is invalid (validate_state %s)"
                   % (self.tampered, by[self.tampered][4]))
        unit = self.units[TAMPERED_UNIT]
        hosts = {r[5] for r in rows if r[1] == unit}
        self.check(len(hosts) == 3, "%s: a third host computed a replica (%d hosts)" % (unit, len(hosts)))
        killed = self.clients[KILLED].killed_task
        wu = next((r[1] for r in rows if r[0] == killed), None)
        self.check(wu is not None and any(r[1] == wu and r[4] == "1" for r in rows if r[0] == killed),
                   "the task of the killed client, %s, restarted and valid" % killed)
        part = self.units[CONTINUATION_UNIT] + "_p1"
        self.check(sum(1 for r in rows if r[1] == part and r[4] == "1") >= 2,
                   "the continuation %s computed by two clients and valid" % part)
        errors = self.sql("select name from workunit where error_mask != 0")
        self.check(errors == [[self.units[CANCELLED_UNIT]]], "only the cancelled unit in error: %s" % errors)
        # Listed in errors.txt (the retry waits for that), and taken out by the retry.
        with open(os.path.join(self.root, "treecensus", "errors.txt")) as f:
            listed = f.read()
        self.check(self.units[CANCELLED_UNIT] not in listed, "the retried unit left errors.txt: %r" % listed)
        self.check(any(r[1] == self.retry and r[4] == "1" for r in rows), "its retry %s computed and valid" % self.retry)
        merge = self.sh("bin/tcassimilate --merge", ok=False)
        self.check(merge.returncode == 0, "tcassimilate --merge exited %d: %s%s"
                   % (merge.returncode, merge.stdout[-2000:], merge.stderr[-2000:]))
        with open(os.path.join(self.root, "treecensus", "census.json")) as f:
            census = json.load(f)
        self.check(census["complete"] and census["trees"] == FREE_TREES - 1 and not census["faults"],
                   "merged census: complete %s, %d trees (A000055(21) - 1 = %d), faults %s"
                   % (census["complete"], census["trees"], FREE_TREES - 1, census["faults"]))
        self.check_daemons()

    def cleanup(self):
        for c in self.clients:
            c.kill()
        self.procs.stop_all()


class Client:
    """Debian's boinc-client with a data directory of its own, on the project."""

    def __init__(self, server, index, auth):
        self.server = server
        self.index = index
        self.auth = auth
        self.dir = os.path.join(server.work, "client%d" % index)
        self.popen = None
        self.nudged = 0
        self.killed_task = None
        os.makedirs(self.dir)
        with open(os.path.join(self.dir, "cc_config.xml"), "w") as f:
            f.write("""<cc_config>
<log_flags><task>1</task><sched_ops>1</sched_ops><file_xfer>1</file_xfer></log_flags>
<options>
  <report_results_immediately>1</report_results_immediately>
  <ncpus>1</ncpus>
  <no_gpus>1</no_gpus>
  <network_test_url>%s</network_test_url>
</options>
</cc_config>
""" % server.url)
        # suspend_cpu_usage 0: the other clients' tasks are no reason to wait.
        with open(os.path.join(self.dir, "global_prefs_override.xml"), "w") as f:
            f.write("""<global_preferences>
  <run_on_batteries>1</run_on_batteries>
  <run_if_user_active>1</run_if_user_active>
  <idle_time_to_run>0</idle_time_to_run>
  <suspend_cpu_usage>0</suspend_cpu_usage>
  <cpu_usage_limit>100</cpu_usage_limit>
  <max_ncpus_pct>100</max_ncpus_pct>
  <work_buf_min_days>0</work_buf_min_days>
  <work_buf_additional_days>0.01</work_buf_additional_days>
  <disk_interval>1</disk_interval>
  <disk_max_used_gb>10</disk_max_used_gb>
  <disk_max_used_pct>100</disk_max_used_pct>
  <disk_min_free_gb>0</disk_min_free_gb>
</global_preferences>
""")

    def start(self):
        self.popen = self.server.procs.start(
            "client%d" % self.index,
            ["boinc", "--dir", self.dir, "--allow_multiple_clients", "--gui_rpc_unix_domain",
             "--skip_cpu_benchmarks", "--no_info_fetch", "--no_gpus",
             "--pers_retry_delay_min", "1", "--pers_retry_delay_max", "5"],
            cwd=self.dir, log=os.path.join(self.dir, "client.log"))

    def running(self):
        return self.popen is not None and self.popen.poll() is None

    def boinccmd(self, *args):
        try:
            return subprocess.run(["boinccmd", "--unix_domain"] + list(args), cwd=self.dir,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
        except subprocess.TimeoutExpired:
            return None

    def attach(self):
        ok = wait_until(lambda: (self.boinccmd("--project_attach", self.server.url, self.auth) or
                                 subprocess.CompletedProcess([], 1)).returncode == 0, 120, 1)
        if not ok:
            raise RuntimeError("client %d could not be attached (see its client.log)" % self.index)

    def running_task(self):
        """The result whose application runs in one of this client's slots."""
        prefix = os.path.realpath(self.dir) + os.sep
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                exe = os.readlink("/proc/%s/exe" % entry)
                cwd = os.readlink("/proc/%s/cwd" % entry)
            except OSError:
                continue
            if exe.startswith(prefix) and cwd.startswith(prefix):
                try:
                    with open(os.path.join(cwd, "init_data.xml")) as f:
                        m = re.search(r"<result_name>(.*?)</result_name>", f.read())
                except OSError:
                    continue
                if m:
                    return m.group(1)
        return None

    def app_pids(self):
        prefix = os.path.realpath(self.dir) + os.sep
        pids = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    if os.readlink("/proc/%s/exe" % entry).startswith(prefix):
                        pids.append(int(entry))
                except OSError:
                    pass
        return pids

    def kill(self):
        """SIGKILL to the client and to its applications."""
        if self.popen is not None:
            self.server.procs.stop(self.popen, grace=0)
        for pid in self.app_pids():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        wait_until(lambda: not self.app_pids(), 30, 0.1)


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix="treecensus-server-")
    os.chmod(work, 0o755)
    s = Server([os.path.abspath(a) for a in sys.argv[1:]], work)

    def stop(signum, frame):
        raise SystemExit("stopped by signal %d" % signum)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    t0 = time.monotonic()
    try:
        s.run()
    except BaseException as e:  # noqa: BLE001 - a harness fault is a failure too
        s.problems.append("%s: %s" % (type(e).__name__, e))
        log("FAIL  %s" % e)
    finally:
        s.cleanup()
    log("%d problems; %.0f s; %s" % (len(s.problems), time.monotonic() - t0,
                                     "kept " + work if os.environ.get("GRID_KEEP") else "removed " + work))
    if not os.environ.get("GRID_KEEP"):
        shutil.rmtree(work, ignore_errors=True)
    return 1 if s.problems else 0


if __name__ == "__main__":
    sys.exit(main())
