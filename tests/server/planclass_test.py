"""What the BOINC scheduler decides about the armhf app versions' plan
classes for ARM hosts as their client describes them: the scheduler's own
app_plan() (tests/server/planclass.cpp, linked from the built server) reads
the plan_class_spec.xml that scripts/package.sh put in the build directory,
and is asked about every plan class of the packaged arm-unknown-linux-gnueabihf
app versions.

    planclass_test.py SERVER_TREE BUILD_DIR

A host is sent the armhf version when it passes one of those classes: every
ARMv7 or later host must, no ARMv6 host may.  One PASS/FAIL line per host;
exit status 1 on any failure.
"""

import glob
import os
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
PLATFORM = "arm-unknown-linux-gnueabihf"

# name, p_model and p_features as BOINC's Linux client reads them from
# /proc/cpuinfo (model name, the CPU lines in brackets, Features), and
# whether the host can run ARMv7 code with VFPv3-D16.
HOSTS = [
    ("Raspberry Pi 1 and Zero: ARM1176, ARMv6 with VFPv2 (cpuinfo says architecture 7)",
     "ARMv6-compatible processor rev 7 (v6l) [Impl 0x41 Arch 7 Variant 0x0 Part 0xb76 Rev 7]",
     "half thumb fastmult vfp edsp java tls", False),
    ("an ARMv6 host whose client reports no features",
     "ARMv6-compatible processor rev 7 (v6l) [Impl 0x41 Arch 7 Variant 0x0 Part 0xb76 Rev 7]", "", False),
    ("Raspberry Pi 2: Cortex-A7, 32-bit kernel",
     "ARMv7 Processor rev 5 (v7l) [Impl 0x41 Arch 7 Variant 0x0 Part 0xc07 Rev 5]",
     "half thumb fastmult vfp edsp neon vfpv3 tls vfpv4 idiva idivt vfpd32 lpae evtstrm", True),
    ("Cortex-A9 with VFPv3-D16 and no NEON, the build's least",
     "ARMv7 Processor rev 0 (v7l) [Impl 0x41 Arch 7 Variant 0x1 Part 0xc09 Rev 0]",
     "swp half thumb fastmult vfp edsp vfpv3 vfpv3d16 tls", True),
    ("Raspberry Pi 3: Cortex-A53 under a 32-bit kernel",
     "ARMv7 Processor rev 4 (v7l) [Impl 0x41 Arch 7 Variant 0x0 Part 0xd03 Rev 4]",
     "half thumb fastmult vfp edsp neon vfpv3 tls vfpv4 idiva idivt vfpd32 lpae evtstrm crc32", True),
    ("Raspberry Pi 4: Cortex-A72, 64-bit kernel under a 32-bit client",
     "[Impl 0x41 Arch 8 Variant 0x0 Part 0xd08 Rev 3]", "fp asimd evtstrm crc32 cpuid", True),
]

REQUEST = """<scheduler_request>
    <platform_name>%s</platform_name>
    <core_client_major_version>7</core_client_major_version>
    <core_client_minor_version>20</core_client_minor_version>
    <core_client_release>5</core_client_release>
<host_info>
    <p_ncpus>4</p_ncpus>
    <p_vendor>ARM</p_vendor>
    <p_model>%s</p_model>
    <p_features>%s</p_features>
    <p_fpops>1e9</p_fpops>
    <os_name>Linux</os_name>
    <os_version>6.1.0</os_version>
</host_info>
</scheduler_request>
"""


def main(argv):
    if len(argv) != 3:
        print("usage: planclass_test.py SERVER_TREE BUILD_DIR", file=sys.stderr)
        return 2
    server, build = (os.path.abspath(a) for a in argv[1:])
    classes = sorted(os.path.basename(d).split("__", 1)[1]
                     for d in glob.glob(os.path.join(build, "apps", "treecensus", "*", PLATFORM + "__*")))
    if not classes:
        print("FAIL setup: no %s app version with a plan class in %s/apps" % (PLATFORM, build))
        return 1
    failed = 0
    with tempfile.TemporaryDirectory(prefix="treecensus-planclass-") as tmp:
        made = subprocess.run(["make", "-s", "-C", os.path.join(server, "sched"), "-f", "Makefile",
                               "-f", os.path.join(HERE, "planclass.mk"), "OUT=" + tmp, "TEST_SRC=" + HERE,
                               os.path.join(tmp, "planclass")], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if made.returncode != 0:
            print("FAIL setup: linking the scheduler's plan-class code: %s"
                  % made.stdout.decode(errors="replace")[-3000:])
            return 1
        project = os.path.join(tmp, "project")
        os.makedirs(project)
        with open(os.path.join(build, "plan_class_spec.xml"), "rb") as src, \
                open(os.path.join(project, "plan_class_spec.xml"), "wb") as dst:
            dst.write(src.read())
        for name, model, features, armv7 in HOSTS:
            request = os.path.join(tmp, "request.xml")
            with open(request, "w") as f:
                f.write(REQUEST % (PLATFORM, escape(model), escape(features)))
            run = subprocess.run([os.path.join(tmp, "planclass"), project, request] + classes,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            answers = dict(line.split() for line in run.stdout.decode().splitlines())
            passed = sorted(c for c in classes if answers.get(c) == "yes")
            ok = run.returncode == 0 and len(answers) == len(classes) and bool(passed) == armv7
            if not ok:
                failed += 1
            detail = "passes %s" % (", ".join(passed) or "none")
            if run.returncode != 0 or len(answers) != len(classes):
                detail += "; exit %d: %s" % (run.returncode, run.stderr.decode(errors="replace")[-2000:])
            print("%s %s: %s, want %s" % ("PASS" if ok else "FAIL", name, detail,
                                          "one or more" if armv7 else "none"), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
