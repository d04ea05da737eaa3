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
import grp
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import textwrap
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
DB_PASSWD = "census"
FAULT_S = 25               # each operator fault lasts this long: several of the validator's passes
PREFIX_C = "n19c"          # a census of units of very different work, for the credit
PREFIX_R = "n19r"          # the census registered only to time the registration
REGISTERED_UNITS = 11487   # its units: one head each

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
    # A block inside a list item is indented with it.
    return [(lang, textwrap.dedent(b)) for lang, b in re.findall(r"```(\w*)\n(.*?)```", section, re.S)]


class Processes:
    """Every process started here: the leader of a process group of its own
    under a `timeout` backstop, stopped by its group id."""

    def __init__(self, logdir):
        self.logdir = logdir
        self.procs = []

    def start(self, name, argv, cwd, env=None, log=None, user=None):
        out = open(log or os.path.join(self.logdir, name + ".out"), "ab")
        p = subprocess.Popen(["timeout", "-s", "KILL", str(LIFETIME_S)] + argv, cwd=cwd, env=env,
                             stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                             start_new_session=True, **(user or {}))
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
        # The project belongs to a user of its own, as the guide has it,
        # who runs make_project and the daemons; the web server's user
        # joins that user's group.  Without root everything runs as this
        # user and the lines for root are left out.
        self.root_user = os.geteuid() == 0
        self.owner = "tcgrid%d" % os.getpid() if self.root_user else pwd.getpwuid(os.geteuid()).pw_name
        self.made_user = False
        self.home = os.path.join(work, "home")
        self.root = os.path.join(self.home, "project")
        self.url = "http://127.0.0.1:%d/%s/" % (self.web_port, APP)
        self.daemons = {}
        self.retry = None
        self.second = False
        self.clients = []
        # The database's clients find its private socket in $MYSQL_HOME/my.cnf.
        with open(os.path.join(work, "my.cnf"), "w") as f:
            f.write("[client]\nsocket=%s\n" % self.db_sock)
        self.env = dict(os.environ, USER=pwd.getpwuid(os.geteuid()).pw_name, MYSQL_UNIX_PORT=self.db_sock,
                        MYSQL_HOME=work, PATH="/usr/sbin:/usr/bin:/sbin:/bin")
        self.env.pop("TREECENSUS_CENSUS", None)
        self.env.pop("TREECENSUS_PROJECT", None)
        self.env.pop("TREECENSUS_FAULT_WAIT", None)

    def make_owner(self):
        if self.root_user:
            self.sh("useradd --system --user-group --no-create-home --shell /bin/sh %s" % self.owner, cwd=self.work,
                    owner=False)
            self.made_user = True
        os.makedirs(self.home)
        pw = pwd.getpwnam(self.owner)
        os.chown(self.home, pw.pw_uid, pw.pw_gid)
        self.as_owner = {"user": pw.pw_uid, "group": pw.pw_gid, "extra_groups": [pw.pw_gid]} if self.root_user else {}
        self.group = grp.getgrgid(pw.pw_gid).gr_name
        # The kit as the guide names it: the repository with its build/.
        kit = os.path.join(self.work, "kit")
        os.makedirs(kit)
        os.symlink(os.path.dirname(self.tools), os.path.join(kit, "build"))
        self.vars = {"OWNER": self.owner, "PROJECT": self.root, "HOST": self.host,
                     "URL": "http://127.0.0.1:%d/" % self.web_port, "SRC": self.src, "KIT": kit, "DBPASS": DB_PASSWD}

    def remove_owner(self):
        if self.made_user:
            subprocess.run(["gpasswd", "-d", WEB_USER, self.group], capture_output=True)
            subprocess.run(["userdel", self.owner], capture_output=True)
            subprocess.run(["groupdel", self.group], capture_output=True)

    def check(self, ok, message):
        log(("ok    " if ok else "FAIL  ") + message)
        if not ok:
            self.problems.append(message)
        return ok

    def sh(self, cmd, cwd=None, env=None, timeout=600, ok=True, owner=True):
        """A shell line as an operator types it, in the project's root by
        default, as the project's owner unless `owner` is false."""
        p = subprocess.run(cmd, shell=True, executable="/bin/bash", cwd=cwd or self.root, env=env or self.env,
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout,
                           **(self.as_owner if owner else {}))
        if ok and p.returncode != 0:
            raise RuntimeError("%s: exit %d\n%s%s" % (cmd, p.returncode, p.stdout[-3000:], p.stderr[-3000:]))
        return p

    # -- the database ----------------------------------------------------------

    def start_database(self):
        data = os.path.join(self.work, "mysql")
        user = pwd.getpwuid(os.geteuid()).pw_name
        self.sh("mariadb-install-db --no-defaults --datadir=%s --user=%s "
                "--auth-root-authentication-method=normal" % (data, user), cwd=self.work, owner=False)
        self.procs.start("mariadb", ["mariadbd", "--no-defaults", "--datadir=" + data,
                                     "--socket=" + self.db_sock, "--bind-address=127.0.0.1",
                                     "--port=%d" % self.db_port, "--user=" + user,
                                     "--pid-file=" + os.path.join(self.work, "mysql.pid")],
                         cwd=self.work)
        up = wait_until(lambda: self.sh("mariadb-admin --no-defaults -S %s -uroot ping" % self.db_sock,
                                        cwd=self.work, ok=False, owner=False).returncode == 0, 120)
        if not up:
            raise RuntimeError("MariaDB did not answer within 120 s (see mariadb.out)")

    def sql(self, query, db=APP):
        p = subprocess.run(["mariadb", "--no-defaults", "-S", self.db_sock, "-uroot", "-N", "-B"] +
                           ([db] if db else []) + ["-e", query], capture_output=True, text=True, timeout=60)
        if p.returncode != 0:
            raise RuntimeError("sql %r: %s" % (query, p.stderr))
        return [line.split("\t") for line in p.stdout.splitlines()]

    # -- the project, as the operator guide's first deployment makes it -----------------

    def guide(self, what):
        """The one sh block of the guide's first deployment holding `what`."""
        blocks = [b for lang, b in readme_blocks(self.readme, "## First deployment") if lang == "sh" and what in b]
        if len(blocks) != 1:
            raise RuntimeError("the guide's first deployment has %d sh blocks with %r, not one" % (len(blocks), what))
        return blocks[0]

    def run_guide(self, text, as_root=False, cwd=None):
        """Lines of the guide run as they stand, with the guide's variables
        set to this server's values; a block marked "# as root" runs as root."""
        if as_root != text.lstrip().startswith("# as root"):
            raise RuntimeError("the guide's block %r is%s marked '# as root'" % (text[:60], "" if as_root else " not"))
        if as_root and not self.root_user:
            log("left out (not root): %s" % text.strip().splitlines()[-1])
            return None
        return self.sh("set -e\n" + text, cwd=cwd or self.home, env=dict(self.env, **self.vars), owner=not as_root)

    def make_project(self):
        self.run_guide(self.guide("CREATE USER"), as_root=True)
        if not self.root_user:
            self.sql("create user '%s'@'localhost' identified by '%s'; grant all on %s.* to '%s'@'localhost'"
                     % (self.owner, DB_PASSWD, APP, self.owner), db="")
        # The PHP tools reach this private database over TCP only (below):
        # the same account from 127.0.0.1.
        self.sql("create user '%s'@'127.0.0.1' identified by '%s'; grant all on %s.* to '%s'@'127.0.0.1'"
                 % (self.owner, DB_PASSWD, APP, self.owner), db="")
        self.run_guide(self.guide("make_project"))
        web = self.guide("usermod")
        if not re.search(r"a2enmod cgi php", web):
            raise RuntimeError("the guide's web server lines enable no cgi and php modules")
        self.run_guide("\n".join(l for l in web.splitlines() if l.strip().startswith(("# as root", "usermod"))),
                       as_root=True)
        blocks = readme_blocks(self.readme, "## First deployment")
        xml = [b for lang, b in blocks if lang == "xml"]
        app_block, options, daemons = xml[0], xml[1], xml[2]
        self.readme_daemons = re.findall(r"<cmd>(.*?)</cmd>", daemons)
        self.bitwise = [c for lang, b in blocks if lang == "xml" for c in re.findall(r"<cmd>(.*?)</cmd>", b)
                        if c.startswith("sample_bitwise_validator")]
        if len(self.bitwise) != 1 or not any(c.startswith("script_validator") for c in self.readme_daemons):
            raise RuntimeError("the guide's first deployment names no script_validator or no one "
                               "sample_bitwise_validator line")
        path = os.path.join(self.root, "config.xml")
        with open(path) as f:
            config = f.read()
        self.check("<host>%s</host>" % self.host in config,
                   "config.xml names this host, %s, whose daemons bin/start starts" % self.host)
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
        self.run_guide(self.guide("update_versions"))

    def make_work(self):
        """The guide's tools and census lines, the census cut so that the
        faults planted below have their units; bin/start is the test's own."""
        block = self.guide('create_work.sh\nbin/start')
        lines = [l for l in block.splitlines() if l.strip() != "bin/start"]
        lines = [l + " --heads %d" % HEADS_PER_UNIT if l.strip().startswith("bin/wugen ") else l for l in lines]
        started = time.monotonic()
        out = self.run_guide("\n".join(lines), cwd=self.root)
        log("create_work.sh: %s (%.1f s with the tools and wugen)"
            % (out.stdout.strip().splitlines()[-1], time.monotonic() - started))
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
        # (started by another user, Apache stays that user), which reaches
        # the project through the project's group only.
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
        if not os.path.isdir(tmp):
            self.sh("mkdir -p %s" % tmp)
        for cmd in cmds:
            argv = cmd.split()
            if argv[0] not in which:
                continue
            name = argv[0] + ("_" + argv[argv.index("--app") + 1] if "--app" in argv else "")
            path = os.path.join(logs, name + ".log")
            if not os.path.exists(path):
                self.sh(": > %s" % path)
            self.daemons[name] = self.procs.start(name, ["../bin/" + argv[0]] + argv[1:], cwd=tmp,
                                                  env=env or self.env, log=path, user=self.as_owner)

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
        # Not the killed client's task: that one must come back valid, and a
        # unit's two replicas may well include it.
        replicas = sorted(r for r in rows if r[1] == self.units[TAMPERED_UNIT])
        killed = self.clients[KILLED].killed_task
        tampered = next((r for r in replicas if r[0] != killed), replicas[0])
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
        """The guide's lines for a unit listed in errors.txt."""
        unit = self.units[CANCELLED_UNIT]
        self.run_guide(re.sub(r"\bu=\S+", "u=" + unit, self.guide("_retry1")), cwd=self.root)
        self.retry = unit + "_retry1"
        log("retried %s as %s" % (unit, self.retry))

    def snapshot(self):
        """What the daemons decided: every result's state, every unit's
        wanted replicas."""
        return (sorted(tuple(r) for r in self.sql("select id, workunitid, server_state, outcome, validate_state "
                                                     "from result")),
                sorted(tuple(r) for r in self.sql("select id, target_nresults, error_mask from workunit")))

    def operator_faults(self):
        """The census directory away, then its manifest unreadable, then
        every upload unreadable to the daemons' user, each for several of
        the validator's passes while the validator and the assimilator
        run; nothing may be decided meanwhile.  Then mended."""
        census = os.path.join(self.root, "treecensus")
        away = census + ".away"
        uploads = [os.path.join(d, f) for d, _, files in os.walk(os.path.join(self.root, "upload")) for f in files]
        before = self.snapshot()
        os.rename(census, away)
        self.start_daemons(("script_validator", "sample_bitwise_validator", "script_assimilator"))
        steps = [("the census directory missing", lambda: None)]
        if self.root_user:
            # Unreadable to the daemons' user; root reads everything.
            steps += [("the manifest unreadable", lambda: (os.chmod(os.path.join(away, "manifest.txt"), 0),
                                                           os.rename(away, census))),
                      ("every upload unreadable", lambda: ([os.chmod(u, 0o600) for u in uploads],
                                                           os.chmod(os.path.join(census, "manifest.txt"), 0o644)))]
        else:
            steps += [("the census directory back", lambda: os.rename(away, census))]
        for what, begin in steps:
            begin()
            time.sleep(FAULT_S)
            self.check(self.snapshot() == before, "while %s for %d s, no result judged, no replica ordered"
                       % (what, FAULT_S))
        for u in uploads:
            os.chmod(u, 0o644)
        if os.path.exists(away):
            os.rename(away, census)
        with open(os.path.join(self.root, "log_" + self.host, "script_validator_%s.log" % APP), errors="replace") as f:
            text = f.read()
        for words in ["OPERATOR FAULT", "no census manifest"] + (
                ["Permission denied", "may not read this upload"] if self.root_user else []):
            self.check(words in text, "the validator's log names the fault: %r" % words)
        log("operator faults mended")

    def run(self):
        t0 = time.monotonic()
        self.make_owner()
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
        self.operator_faults()
        done = wait_until(self.all_assimilated, PHASE_S, 1, tick=self.nudge)
        if not done:
            raise RuntimeError("within %d s not every unit was assimilated: %s"
                               % (PHASE_S, self.sql("select name, assimilate_state, error_mask, "
                                                    "canonical_resultid from workunit")))
        log("every unit assimilated in %.0f s" % (time.monotonic() - t0))
        self.verify()
        self.second_census()
        log("the second census assimilated in %.0f s" % (time.monotonic() - t0))
        self.check_plan_classes()
        self.credit_census()
        log("the credit census assimilated in %.0f s" % (time.monotonic() - t0))
        self.registration()

    def another_census(self, prefix, node, name, heads, daemons, plan=""):
        """The guide's lines for another census, in the guide's order, the
        census cut as this test needs it (its bin/wugen line's arguments);
        bin/stop and bin/start are the test's own, with the environment the
        guide gives bin/start."""
        block = self.guide("bin/stop")
        for line in block.splitlines():
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line == "bin/stop":
                for d in list(self.daemons):
                    self.procs.stop(self.daemons.pop(d))
            elif line.endswith("bin/start"):
                env = dict(self.env)
                for assign in line.split()[:-1]:
                    k, v = assign.split("=", 1)
                    env[k] = re.sub(r"treecensus-b$", name, v.replace("$PWD", self.root))
                self.set_daemons(daemons)
                self.start_daemons(("feeder", "transitioner", "file_deleter", "script_validator",
                                    "sample_bitwise_validator", "script_assimilator"), env=env)
            elif line.startswith("bin/wugen "):
                self.sh("bin/wugen --prefix %s %d %s --heads %d %s" % (prefix, node, name, heads, plan))
            else:
                started = time.monotonic()
                out = self.sh(line.replace("treecensus-b", name))
                if line.endswith("create_work.sh"):
                    log("%s: %s (%.1f s)" % (line.replace("treecensus-b", name),
                                             out.stdout.strip().splitlines()[-1], time.monotonic() - started))

    def census_done(self, prefix, units):
        return lambda: self.all_assimilated() and len(self.sql(
            "select id from workunit where name like '%s%%' and canonical_resultid != 0" % prefix)) == units

    def second_census(self):
        """The same node count again, under the stock bitwise validator: new
        unit names, a directory of its own, the daemons started again on it."""
        self.second = True
        self.another_census(PREFIX_B, NODES, "treecensus-b", HEADS_PER_UNIT,
                            [self.bitwise[0] if c.startswith("script_validator") else c for c in self.readme_daemons])
        done = wait_until(self.census_done(PREFIX_B, len(self.units)), PHASE_S, 1, tick=self.nudge)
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
        self.check_credit(PREFIX_B, "treecensus-b", ())
        self.check_daemons()

    def check_plan_classes(self):
        """The app versions of a plan class, published with the others by
        the guide's lines (the plan classes in the project's
        plan_class_spec.xml): update_versions registers one app version per
        PLATFORM__CLASS directory, with that plan class."""
        want = [d.split("__", 1) for version in os.listdir(os.path.join(self.apps, APP))
                for d in os.listdir(os.path.join(self.apps, APP, version)) if "__" in d]
        got = self.sql("select p.name, v.plan_class from app_version v join platform p on p.id = v.platformid "
                       "where v.plan_class != ''")
        self.check(want and sorted(got) == sorted(want), "the app versions of a plan class registered: %s, want %s"
                   % (sorted(got), sorted(want)))

    def credit_census(self):
        """A census of units of very different sizes (19 nodes, 1000 heads
        each: the enumeration's later heads hold far more trees), for the
        credit: each unit's credit follows its work."""
        n = len([h for h in range(0, 11487, 1000)])
        # The pilot measures the units' work for their credit.
        self.another_census(PREFIX_C, 19, "treecensus-c", 1000, self.readme_daemons, plan="--pilot 4")
        done = wait_until(self.census_done(PREFIX_C, n), PHASE_S, 1, tick=self.nudge)
        if not done:
            raise RuntimeError("within %d s not every unit of the credit census was assimilated" % PHASE_S)
        merge = self.sh("TREECENSUS_CENSUS=treecensus-c bin/tcassimilate --merge", ok=False)
        self.check(merge.returncode == 0, "the census of 19 nodes merged: %s" % merge.stdout[-500:])
        ratio = self.check_credit(PREFIX_C, "treecensus-c", ())
        self.check(ratio >= 8, "the credit census's units differ in work by up to %.1fx (about 10x wanted)" % ratio)

    def check_credit(self, prefix, census, leave_out):
        """Every valid result of the census granted its unit's credit, the
        one create_work.sh registered; each unit's credit (over its parts)
        in proportion to its work, the result's own counter.  The largest
        ratio of two units' work, for the caller."""
        rows = self.sql("select w.name, r.validate_state, r.granted_credit, w.canonical_credit from result r "
                        "join workunit w on r.workunitid = w.id where w.name like '%s%%'" % prefix)
        valid = [r for r in rows if r[1] == "1"]
        self.check(valid and all(float(r[2]) > 0 and abs(float(r[2]) - float(r[3])) <= 1e-9 * float(r[3])
                                 for r in valid),
                   "%s: each of its %d valid results granted its unit's credit" % (prefix, len(valid)))
        credit = {}
        for r in valid:
            credit[r[0]] = float(r[3])
        with open(os.path.join(self.root, census, "census.json")) as f:
            units = json.load(f)["unit_results"]
        table = []
        for u in units:
            if u["name"] in leave_out or not u.get("finished"):
                continue
            parts = [w for w in credit if w == u["name"] or w.startswith(u["name"] + "_")]
            table.append((u["name"], u["work"], sum(credit[w] for w in parts)))
        for name, work, c in table:
            log("      %s: work %d, credit %.5f, credit per 1e9 work %.5f" % (name, work, c, c / work * 1e9))
        per = sorted(c / work for _, work, c in table)
        mid = per[len(per) // 2]
        self.check(all(mid / 2 <= x <= mid * 2 for x in per),
                   "%s: every unit's credit per work within a factor 2 of the median (%.3g to %.3g per 1e9)"
                   % (prefix, per[0] * 1e9, per[-1] * 1e9))
        big = max(table, key=lambda t: t[1])
        small = min(table, key=lambda t: t[1])
        log("      %s has %.1fx the work of %s and %.1fx its credit"
            % (big[0], big[1] / small[1], small[0], big[2] / small[2]))
        return big[1] / small[1]

    def registration(self):
        """The registration's speed: a census of 11487 one-head units
        registered with its create_work.sh while no client asks for work."""
        for c in self.clients:
            c.kill()
        for d in list(self.daemons):
            self.procs.stop(self.daemons.pop(d))
        self.sh("bin/wugen --prefix %s 19 treecensus-r --heads 1" % PREFIX_R)
        started = time.monotonic()
        out = self.sh("treecensus-r/create_work.sh", timeout=1200)
        seconds = time.monotonic() - started
        count = int(self.sql("select count(*) from workunit where name like '%s%%'" % PREFIX_R)[0][0])
        self.check(count == REGISTERED_UNITS, "%d of %d units registered in bulk" % (count, REGISTERED_UNITS))
        log("registration: %d units in %.1f s, %.0f units per second (%s)"
            % (count, seconds, count / seconds, out.stdout.strip().splitlines()[-1]))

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
        # Every unit ends with exactly its quorum of results, both valid,
        # the faults above notwithstanding; the tampered one took a third.
        per = {}
        for r in rows:
            per.setdefault(r[1], []).append(r[4])
        for wu, states in sorted(per.items()):
            if wu in (self.units[TAMPERED_UNIT], self.units[CANCELLED_UNIT]):
                continue
            self.check(states == ["1", "1"], "%s: exactly its quorum of results, both valid (%s)" % (wu, states))
        merge = self.sh(self.guide("--rerun").strip(), ok=False)
        # The draw is random: when it takes the unit whose replicas were
        # replaced by a continuation no run from its start gives, the
        # re-run rightly disputes it, and nothing else.
        planted = "%s: DIFFERENT from the filed result" % self.units[CONTINUATION_UNIT]
        disputed = merge.stdout.count("DIFFERENT from the filed result")
        self.check(merge.returncode == 0 or (merge.returncode == 1 and planted in merge.stdout and disputed == 1),
                   "%s exited %d: %s%s" % (self.guide("--rerun").strip(), merge.returncode, merge.stdout[-2000:],
                                           merge.stderr[-2000:]))
        self.check("re-running" in merge.stdout and "identical" in merge.stdout,
                   "the re-run drawn by the guide's line compared its units: %s" % merge.stdout[-600:])
        with open(os.path.join(self.root, "treecensus", "census.json")) as f:
            census = json.load(f)
        self.check(census["complete"] and census["trees"] == FREE_TREES - 1 and not census["faults"],
                   "merged census: complete %s, %d trees (A000055(21) - 1 = %d), faults %s"
                   % (census["complete"], census["trees"], FREE_TREES - 1, census["faults"]))
        self.check_credit("wu_n%d" % NODES, "treecensus", (self.units[CONTINUATION_UNIT],))
        self.check_daemons()

    def cleanup(self):
        for c in self.clients:
            c.kill()
        self.procs.stop_all()
        self.remove_owner()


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
