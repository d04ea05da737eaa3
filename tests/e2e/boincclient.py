"""A real BOINC client (Debian's boinc-client) attached to a FakeProject.

Each Client owns one data directory and at most one client process at a time;
the application it starts is found through /proc by its executable, which is
the copy of the binary inside that data directory, so that scenarios running
side by side never see each other's processes.
"""

import ctypes
import glob
import os
import re
import shutil
import signal
import subprocess
import time

APP_NAME = "treecensus"
VERSION_NUM = 100

# Backstop for a client whose test harness died without cleaning up.
CLIENT_LIFETIME_S = 900

CLK_TCK = os.sysconf("SC_CLK_TCK")


# -- processes ---------------------------------------------------------------

def proc_stat(pid):
    """(state, ppid, cpu ticks of all threads) of a process, or None if gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except OSError:
        return None
    # The command name is in parentheses and may hold spaces; fields follow the last ')'.
    fields = text[text.rindex(")") + 2:].split()
    return fields[0], int(fields[1]), int(fields[11]) + int(fields[12])


def alive(pid):
    st = proc_stat(pid)
    return st is not None and st[0] not in ("Z", "X")


def cpu_ticks(pid):
    st = proc_stat(pid)
    return st[2] if st else None


def become_subreaper():
    """Orphaned applications (their client killed) become our children, not init's,
    so that we can reap them by pid instead of leaving zombies behind."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    except Exception:
        pass


def reap(pid):
    """Collect an adopted, exited process; only ever for a pid we know is ours."""
    st = proc_stat(pid)
    if st and st[0] == "Z" and st[1] == os.getpid():
        try:
            os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            pass


def processes_under(directory):
    """Live pids whose executable lies inside directory."""
    prefix = os.path.realpath(directory) + os.sep
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            exe = os.readlink("/proc/%s/exe" % entry)
        except OSError:
            continue
        if exe.startswith(prefix) and alive(int(entry)):
            pids.append(int(entry))
    return sorted(pids)


def wait_until(predicate, timeout, step=0.2):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return value
        time.sleep(step)


# -- the packaged app version -------------------------------------------------

class AppVersion:
    """An anonymous-platform app version as scripts/package.sh writes it: a
    directory with app_info.xml and the files it names."""

    def __init__(self, directory):
        self.dir = os.path.abspath(directory)
        with open(os.path.join(self.dir, "app_info.xml")) as f:
            self.app_info = f.read()
        self.main = None
        self.libs = {}   # logical (open) name -> physical name
        for ref in re.findall(r"<file_ref>(.*?)</file_ref>", self.app_info, re.S):
            phys = re.search(r"<file_name>(.*?)</file_name>", ref).group(1)
            if "<main_program/>" in ref:
                self.main = phys
            else:
                self.libs[re.search(r"<open_name>(.*?)</open_name>", ref).group(1)] = phys
        if self.main is None:
            raise ValueError("%s/app_info.xml names no main program" % self.dir)
        m = re.search(r"<version_num>(\d+)</version_num>", self.app_info)
        self.version_num = int(m.group(1)) if m else VERSION_NUM

    def physical_files(self):
        return [self.main] + list(self.libs.values())

    def install(self, project_dir):
        """As a tester does: the files and app_info.xml into the client's project directory."""
        for name in self.physical_files() + ["app_info.xml"]:
            shutil.copy2(os.path.join(self.dir, name), os.path.join(project_dir, name))
        os.chmod(os.path.join(project_dir, self.main), 0o755)

    def lay_out(self, directory, exe_name="treecensus"):
        """A task directory as the client makes one for a standalone run: the
        executable, and the libraries under their logical names."""
        shutil.copy2(os.path.join(self.dir, self.main), os.path.join(directory, exe_name))
        for logical, phys in self.libs.items():
            shutil.copy2(os.path.join(self.dir, phys), os.path.join(directory, logical))
        return os.path.join(directory, exe_name)


def mapped_files(pid):
    """The files mapped into a process (/proc/PID/maps), or None if it is gone."""
    try:
        with open("/proc/%d/maps" % pid) as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    return sorted({l.split(None, 5)[5] for l in lines if len(l.split(None, 5)) == 6
                   and l.split(None, 5)[5].startswith("/")})


# -- the client --------------------------------------------------------------

class Client:
    def __init__(self, workdir, project, appversion, leave_apps_in_memory=0, ncpus=1):
        self.dir = os.path.join(workdir, "client")
        self.ncpus = ncpus
        self.project = project
        self.host = "127.0.0.1_%d" % project.port
        self.project_dir = os.path.join(self.dir, "projects", self.host)
        self.appversion = appversion
        self.log_path = os.path.join(self.dir, "client.log")
        self.popen = None
        self.starts = 0
        self.known_app_pids = set()
        self._prepare(appversion, leave_apps_in_memory)

    def _write(self, name, text):
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(text)

    def _prepare(self, appversion, leave_apps_in_memory):
        os.makedirs(self.project_dir)
        # Attach without an RPC: an account file for the master URL, and the
        # anonymous platform with the packaged app version, so that the
        # files under test are the ones run.
        self._write("account_%s.xml" % self.host,
                    "<account>\n<master_url>%s</master_url>\n"
                    "<authenticator>e2e</authenticator>\n</account>\n" % self.project.url)
        appversion.install(self.project_dir)
        self._write("cc_config.xml", """<cc_config>
<log_flags>
  <task>1</task>
  <task_debug>1</task_debug>
  <checkpoint_debug>1</checkpoint_debug>
  <file_xfer>1</file_xfer>
  <sched_ops>1</sched_ops>
</log_flags>
<options>
  <report_results_immediately>1</report_results_immediately>
  <ncpus>{ncpus}</ncpus>
  <no_gpus>1</no_gpus>
  <network_test_url>{url}</network_test_url>
</options>
</cc_config>
""".format(url=self.project.url, ncpus=self.ncpus))
        # disk_interval is the checkpoint period the client hands the
        # application. suspend_cpu_usage must be 0: the other scenarios'
        # applications count as non-BOINC load for this client and would
        # otherwise suspend its task.
        self._write("global_prefs_override.xml", """<global_preferences>
  <run_on_batteries>1</run_on_batteries>
  <run_if_user_active>1</run_if_user_active>
  <idle_time_to_run>0</idle_time_to_run>
  <suspend_if_no_recent_input>0</suspend_if_no_recent_input>
  <suspend_cpu_usage>0</suspend_cpu_usage>
  <cpu_usage_limit>100</cpu_usage_limit>
  <max_ncpus_pct>100</max_ncpus_pct>
  <cpu_scheduling_period_minutes>600</cpu_scheduling_period_minutes>
  <work_buf_min_days>0</work_buf_min_days>
  <work_buf_additional_days>0.001</work_buf_additional_days>
  <disk_interval>1</disk_interval>
  <leave_apps_in_memory>{mem}</leave_apps_in_memory>
  <disk_max_used_gb>10</disk_max_used_gb>
  <disk_max_used_pct>100</disk_max_used_pct>
  <disk_min_free_gb>0</disk_min_free_gb>
  <ram_max_used_busy_pct>90</ram_max_used_busy_pct>
  <ram_max_used_idle_pct>90</ram_max_used_idle_pct>
</global_preferences>
""".format(mem=int(leave_apps_in_memory)))

    # -- the client process --------------------------------------------------

    def start(self):
        assert not self.running(), "client already running"
        self.starts += 1
        with open(self.log_path, "ab") as log:
            log.write(b"==== e2e: client start %d\n" % self.starts)
            log.flush()
            # timeout is the leader of a new process group: killing that group
            # ends the client even if it is between forks.
            self.popen = subprocess.Popen(
                ["timeout", "-s", "KILL", str(CLIENT_LIFETIME_S),
                 "boinc", "--dir", self.dir, "--allow_multiple_clients",
                 "--gui_rpc_unix_domain", "--skip_cpu_benchmarks", "--no_info_fetch",
                 "--no_gpus", "--exit_when_idle",
                 "--pers_retry_delay_min", "1", "--pers_retry_delay_max", "5"],
                cwd=self.dir, stdin=subprocess.DEVNULL, stdout=log,
                stderr=subprocess.STDOUT, start_new_session=True)

    def running(self):
        return self.popen is not None and self.popen.poll() is None

    def client_pid(self, timeout=10):
        """The boinc process itself, the child of the timeout wrapper."""
        if not self.running():
            return None
        path = "/proc/%d/task/%d/children" % (self.popen.pid, self.popen.pid)

        def child():
            try:
                with open(path) as f:
                    pids = [int(p) for p in f.read().split()]
            except OSError:
                return None
            return pids[0] if pids else None

        return wait_until(child, timeout, 0.05)

    def signal_client(self, sig):
        pid = self.client_pid()
        if pid is None:
            raise RuntimeError("no client process to signal")
        os.kill(pid, sig)

    def wait_exit(self, timeout):
        if self.popen is None:
            return True
        try:
            self.popen.wait(timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    def kill(self):
        if self.popen is not None and self.popen.poll() is None:
            try:
                os.killpg(self.popen.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.popen is not None:
            try:
                self.popen.wait(10)
            except subprocess.TimeoutExpired:
                pass

    def kill_apps(self):
        for pid in self.app_pids():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for pid in list(self.known_app_pids):
            wait_until(lambda: not alive(pid), 5, 0.05)
            reap(pid)

    def cleanup(self):
        self.kill()
        self.kill_apps()

    # -- looking at it -------------------------------------------------------

    def app_pids(self):
        pids = processes_under(self.dir)
        self.known_app_pids.update(pids)
        return pids

    def reap_apps(self):
        for pid in list(self.known_app_pids):
            reap(pid)

    def boinccmd(self, *args, timeout=20):
        # boinccmd finds the socket and the RPC password in its working directory.
        return subprocess.run(["boinccmd", "--unix_domain"] + list(args), cwd=self.dir,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=timeout)

    def tasks(self):
        """The client's view of its tasks (boinccmd --get_tasks), one dict per task."""
        if not self.running():
            return []
        try:
            out = self.boinccmd("--get_tasks").stdout
        except subprocess.TimeoutExpired:
            return []
        tasks = []
        for block in re.split(r"\n\d+\) -+\n", "\n" + out)[1:]:
            task = {}
            for line in block.splitlines():
                key, sep, value = line.strip().partition(": ")
                if sep:
                    task[key] = value.strip()
            tasks.append(task)
        return tasks

    def task(self, name):
        for t in self.tasks():
            if t.get("name") == name:
                return t
        return None

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def slot_files(self, name):
        return glob.glob(os.path.join(self.dir, "slots", "*", name))
