"""A one-work-unit BOINC project server for end-to-end tests, standard library only.

It serves the four things a BOINC client needs from a project: the master page
(which names the scheduler), the scheduler (hands out one work unit and
acknowledges reported results), file downloads (the work unit's data.txt) and
the file upload handler (receives result.txt). It binds to 127.0.0.1 on an
ephemeral port and records every request, so a test can inspect what the
client reported and uploaded.

    with FakeProject(data=b"20\\n3\\n1\\n...\\n", app_name="treecensus") as proj:
        proj.url                  # master URL, http://127.0.0.1:PORT/
        proj.wait_for(lambda p: p.reports, timeout=60)
        proj.reports[0]["state"], proj.uploads["..."]

Run directly (python3 fakeproject.py data.txt) it serves one unit until ^C,
which helps when poking at a client by hand.
"""

import hashlib
import html
import http.server
import re
import sys
import threading
import time

# Client result states as reported in <state>.
RESULT_COMPUTE_ERROR = 3
RESULT_FILES_UPLOADED = 5


def _tag(text, name, default=None):
    m = re.search(r"<%s>(.*?)</%s>" % (name, name), text, re.S)
    return m.group(1).strip() if m else default


def parse_reported_results(request_text):
    """The <result> blocks of a scheduler request: the results the client reports.

    In-progress tasks travel as <other_result>, which the pattern does not match.
    """
    reports = []
    for m in re.finditer(r"<result>\s*(<name>.*?)</result>", request_text, re.S):
        block = m.group(1)
        stderr = _tag(block, "stderr_out", "")
        reports.append({
            "name": _tag(block, "name"),
            "state": int(_tag(block, "state", "-1")),
            "exit_status": int(_tag(block, "exit_status", "-99999")),
            "final_cpu_time": float(_tag(block, "final_cpu_time", "0")),
            "stderr_out": html.unescape(stderr),
            "raw": block,
        })
    return reports


class FakeProject:
    """One project with one work unit; one instance per test scenario."""

    def __init__(self, data, app_name, version_num=100, wu_name="census_wu",
                 rsc_fpops_est=1e11, rsc_fpops_bound=1e16):
        self.data = bytes(data)
        self.app_name = app_name
        self.version_num = version_num
        self.wu_name = wu_name
        self.result_name = wu_name + "_0"
        self.input_name = wu_name + "_data"
        self.output_name = self.result_name + "_r"
        self.rsc_fpops_est = rsc_fpops_est
        self.rsc_fpops_bound = rsc_fpops_bound

        self.cond = threading.Condition()
        self.log = []                # (time, method, path, status)
        self.sched_requests = []     # raw scheduler request bodies
        self.reports = []            # parsed <result> blocks, in arrival order
        self.uploads = {}            # file name -> bytes received
        self.upload_claims = {}      # file name -> (nbytes, md5) the client declared
        self.handed_out = 0          # how many times the unit was sent
        self.downloads = 0
        self.unexpected = []         # requests for anything we do not serve

        self._httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), self._handler_class())
        self._httpd.daemon_threads = True
        self.port = self._httpd.server_address[1]
        self.base = "http://127.0.0.1:%d" % self.port
        self.url = self.base + "/"
        self._thread = None

    # -- lifecycle ---------------------------------------------------------

    def start(self):
        self._thread = threading.Thread(target=self._httpd.serve_forever,
                                        kwargs={"poll_interval": 0.2}, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        if self._thread:
            self._httpd.shutdown()
            self._thread.join(10)
            self._thread = None
        self._httpd.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def wait_for(self, predicate, timeout):
        """Wait until predicate(self) is true; False if the timeout passed first."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                value = predicate(self)
                if value:
                    return value
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.cond.wait(min(left, 0.5))

    def report_for(self, name=None):
        name = name or self.result_name
        with self.cond:
            for r in self.reports:
                if r["name"] == name:
                    return r
        return None

    # -- replies -----------------------------------------------------------

    def master_page(self):
        return ("<html><head><title>treecensus e2e</title>\n"
                '<link rel="boinc_scheduler" href="%s/cgi">\n'
                "</head><body>e2e test project</body></html>\n" % self.base)

    def scheduler_reply(self, request_text):
        reported = parse_reported_results(request_text)
        # With the anonymous platform the request's platform_name is
        # "anonymous"; a result must name the platform of the app version
        # the client declared, or it is discarded for want of a version.
        platform = _tag(_tag(request_text, "app_versions", ""), "platform") \
            or _tag(request_text, "platform_name", "x86_64-pc-linux-gnu")
        in_progress = set(re.findall(r"<other_result>\s*<name>(.*?)</name>", request_text, re.S))
        with self.cond:
            self.sched_requests.append(request_text)
            for r in reported:
                self.reports.append(r)
            # The unit is sent once; a client that lost it (or asks again after
            # finishing) gets nothing, which is what ends the scenario.
            send_work = self.handed_out == 0 and self.result_name not in in_progress
            if send_work:
                self.handed_out += 1
            self.cond.notify_all()

        out = ["<scheduler_reply>",
               "<scheduler_version>720</scheduler_version>",
               "<master_url>%s</master_url>" % self.url,
               "<project_name>treecensus e2e</project_name>",
               "<hostid>1</hostid>",
               "<request_delay>1</request_delay>"]
        for r in reported:
            out.append("<result_ack><name>%s</name></result_ack>" % r["name"])
        if send_work:
            out += self._work_xml(platform)
        out.append("</scheduler_reply>")
        return "\n".join(out) + "\n"

    def _work_xml(self, platform):
        return self.unit_xml(platform, self.wu_name, self.data, self.result_name,
                             self.input_name, self.output_name)

    def unit_xml(self, platform, wu_name, data, result_name, input_name, output_name):
        """The reply lines that hand out one task of one work unit."""
        md5 = hashlib.md5(data).hexdigest()
        deadline = int(time.time()) + 7 * 86400
        return [
            "<app><name>%s</name><user_friendly_name>%s</user_friendly_name></app>"
            % (self.app_name, self.app_name),
            "<file_info>",
            "  <name>%s</name>" % input_name,
            "  <url>%s/download/%s</url>" % (self.base, input_name),
            "  <md5_cksum>%s</md5_cksum>" % md5,
            "  <nbytes>%d</nbytes>" % len(data),
            "</file_info>",
            "<workunit>",
            "  <name>%s</name>" % wu_name,
            "  <app_name>%s</app_name>" % self.app_name,
            "  <rsc_fpops_est>%g</rsc_fpops_est>" % self.rsc_fpops_est,
            "  <rsc_fpops_bound>%g</rsc_fpops_bound>" % self.rsc_fpops_bound,
            "  <rsc_memory_bound>100000000</rsc_memory_bound>",
            "  <rsc_disk_bound>1000000000</rsc_disk_bound>",
            "  <file_ref><file_name>%s</file_name><open_name>data.txt</open_name></file_ref>"
            % input_name,
            "</workunit>",
            # An output file's URL must name the upload handler: the client
            # decides from the URL whether it is something to upload.
            "<file_info>",
            "  <name>%s</name>" % output_name,
            "  <generated_locally/>",
            "  <upload_when_present/>",
            "  <max_nbytes>10000000</max_nbytes>",
            "  <url>%s/file_upload_handler</url>" % self.base,
            "</file_info>",
            "<result>",
            "  <name>%s</name>" % result_name,
            "  <wu_name>%s</wu_name>" % wu_name,
            "  <platform>%s</platform>" % platform,
            "  <version_num>%d</version_num>" % self.version_num,
            "  <report_deadline>%d</report_deadline>" % deadline,
            "  <file_ref><file_name>%s</file_name><open_name>result.txt</open_name></file_ref>"
            % output_name,
            "</result>",
        ]

    def upload_reply(self, body):
        head, sep, rest = body.partition(b"<data>\n")
        text = head.decode("utf-8", "replace")
        if "<get_file_size>" in text:
            # A client resuming an interrupted upload asks how much arrived.
            name = _tag(text, "get_file_size")
            with self.cond:
                have = len(self.uploads.get(name, b""))
            return "<data_server_reply><status>0</status><file_size>%d</file_size></data_server_reply>\n" % have
        if not sep or "<file_upload>" not in text:
            return "<data_server_reply><status>-1</status><message>bad request</message></data_server_reply>\n"
        name = _tag(_tag(text, "file_info", ""), "name")
        nbytes = int(float(_tag(text, "nbytes", "0")))
        offset = int(float(_tag(text, "offset", "0")))
        md5 = _tag(text, "md5_cksum", "")
        with self.cond:
            prev = self.uploads.get(name, b"")[:offset]
            self.uploads[name] = prev + rest[: max(0, nbytes - offset)]
            self.upload_claims[name] = (nbytes, md5)
            self.cond.notify_all()
        return "<data_server_reply><status>0</status></data_server_reply>\n"

    def download(self, name):
        return self.data if name == self.input_name else None

    # -- HTTP plumbing -----------------------------------------------------

    def _handler_class(self):
        project = self

        class Handler(http.server.BaseHTTPRequestHandler):
            # HTTP/1.1 so that the client's "Expect: 100-continue" on uploads
            # gets its answer at once instead of after curl's one-second wait.
            protocol_version = "HTTP/1.1"
            timeout = 30  # a stalled client connection must not hold a thread forever

            def log_message(self, *args):
                pass

            def _send(self, status, body, ctype="text/xml"):
                data = body.encode() if isinstance(body, str) else body
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Connection", "close")
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(data)
                self.close_connection = True
                with project.cond:
                    project.log.append((time.time(), self.command, self.path, status))

            def _body(self):
                n = int(self.headers.get("Content-Length") or 0)
                return self.rfile.read(n) if n else b""

            def do_GET(self):
                path = self.path.split("?")[0]
                if path == "/":
                    self._send(200, project.master_page(), "text/html")
                elif path.startswith("/download/") and project.download(path[10:]) is not None:
                    with project.cond:
                        project.downloads += 1
                    self._send(200, project.download(path[10:]), "application/octet-stream")
                else:
                    with project.cond:
                        project.unexpected.append(("GET", self.path))
                    self._send(404, "not here\n", "text/plain")

            do_HEAD = do_GET

            def do_POST(self):
                path = self.path.split("?")[0]
                body = self._body()
                if path == "/cgi":
                    self._send(200, project.scheduler_reply(body.decode("utf-8", "replace")))
                elif path == "/file_upload_handler":
                    self._send(200, project.upload_reply(body))
                else:
                    with project.cond:
                        project.unexpected.append(("POST", self.path))
                    self._send(404, "not here\n", "text/plain")

        return Handler


class GridProject(FakeProject):
    """Many work units, one task of each for the one client that attaches:
    replica `replica` of every unit, all handed out in the first reply.
    Two of these, one per client, give every unit two replicas computed on
    two hosts, as a project with a quorum of 2 would have them."""

    def __init__(self, units, app_name, replica, version_num=100):
        # units: [(wu_name, data bytes)]
        super().__init__(b"", app_name, version_num=version_num, wu_name="grid")
        self.units = list(units)
        self.replica = replica
        self.inputs = {name + "_data": data for name, data in self.units}

    def result_of(self, wu_name):
        return "%s_%d" % (wu_name, self.replica)

    def output_of(self, wu_name):
        return self.result_of(wu_name) + "_r"

    def download(self, name):
        return self.inputs.get(name)

    def scheduler_reply(self, request_text):
        reported = parse_reported_results(request_text)
        platform = _tag(_tag(request_text, "app_versions", ""), "platform") \
            or _tag(request_text, "platform_name", "x86_64-pc-linux-gnu")
        with self.cond:
            self.sched_requests.append(request_text)
            self.reports.extend(reported)
            send_work = self.handed_out == 0
            if send_work:
                self.handed_out += 1
            self.cond.notify_all()
        out = ["<scheduler_reply>",
               "<scheduler_version>720</scheduler_version>",
               "<master_url>%s</master_url>" % self.url,
               "<project_name>treecensus e2e grid</project_name>",
               "<hostid>%d</hostid>" % (self.replica + 1),
               "<request_delay>1</request_delay>"]
        for r in reported:
            out.append("<result_ack><name>%s</name></result_ack>" % r["name"])
        if send_work:
            for i, (name, data) in enumerate(self.units):
                lines = self.unit_xml(platform, name, data, self.result_of(name), name + "_data",
                                      self.output_of(name))
                # The <app> element once is enough.
                out += lines if i == 0 else lines[1:]
        out.append("</scheduler_reply>")
        return "\n".join(out) + "\n"

    def all_reported(self):
        with self.cond:
            names = {r["name"] for r in self.reports}
        return all(self.result_of(n) in names for n, _ in self.units)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: fakeproject.py DATA_FILE")
    with open(sys.argv[1], "rb") as f:
        proj = FakeProject(f.read(), "treecensus")
    with proj:
        print("serving", proj.url, flush=True)
        try:
            while True:
                time.sleep(1)
        except KeyboardInterrupt:
            pass
