"""The packaged executables need nothing on a volunteer's device but the
kernel or Windows itself: no Linux executable has a program interpreter, a
dynamic section or a needed library (so no glibc or libstdc++ version is
asked for), and the Windows one imports only Windows' own DLLs.  Each holds
the BOINC API version that version.xml states.

    python3 tests/package/static_test.py BUILD_DIR

To show that the check can fail, a dynamically linked program of this build
(bin/treecensus-testrt) must be refused.  One PASS/FAIL line per check,
exit status 1 on any failure.
"""

import glob
import os
import re
import subprocess
import sys

LINUX = {
    "x86_64-pc-linux-gnu": "EM_X86_64|X86-64",
    "i686-pc-linux-gnu": "Intel 80386",
    "aarch64-unknown-linux-gnu": "AArch64",
    "arm-unknown-linux-gnueabihf": "ARM",
}
# platform: objdump, its name of the PE format
WINDOWS = {
    "windows_x86_64": ("x86_64-w64-mingw32-objdump", "pei-x86-64"),
    "windows_intelx86": ("i686-w64-mingw32-objdump", "pei-i386"),
}
# DLLs that every Windows since Vista has in system32.
SYSTEM_DLLS = {"kernel32.dll", "advapi32.dll", "msvcrt.dll", "shell32.dll", "user32.dll", "psapi.dll",
               "ws2_32.dll", "gdi32.dll", "ole32.dll", "oleaut32.dll", "shlwapi.dll", "version.dll",
               "ntdll.dll", "userenv.dll", "winmm.dll", "dbghelp.dll"}


def tool(*argv):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode(errors="replace")


def linux_faults(path, machine):
    faults = []
    header = tool("readelf", "-hW", path)
    m = re.search(r"Machine:\s*(.*)", header)
    if not m or not re.search(machine, m.group(1)):
        faults.append("machine %s, want %s" % (m.group(1).strip() if m else "unknown", machine))
    if "Type:" not in header or "EXEC" not in re.search(r"Type:\s*(.*)", header).group(1):
        faults.append("not a static executable (%s)" % re.search(r"Type:\s*(.*)", header).group(1).strip()
                      if "Type:" in header else "not an ELF file")
    segments = tool("readelf", "-lW", path)
    if "INTERP" in segments:
        faults.append("has a program interpreter: %s" %
                      (re.search(r"interpreter: ([^\]]*)", segments) or re.search("INTERP", segments)).group(0))
    if re.search(r"^\s*DYNAMIC\s", segments, re.M):
        needed = re.findall(r"\(NEEDED\).*\[(.*)\]", tool("readelf", "-dW", path))
        faults.append("has a dynamic section%s" % (", needs " + ", ".join(needed) if needed else ""))
    versions = sorted(set(re.findall(r"Name: (GLIBC\w*_[\d.]+)", tool("readelf", "-VW", path))))
    if versions:
        faults.append("asks for %s" % ", ".join(versions))
    return faults


def windows_faults(path, platform):
    objdump, form = WINDOWS[platform]
    dump = tool(objdump, "-p", path)
    if "file format %s" % form not in dump:
        return ["not a %s executable" % form]
    dlls = re.findall(r"DLL Name: (\S+)", dump)
    others = [d for d in dlls if d.lower() not in SYSTEM_DLLS]
    faults = ["imports %s, not a system DLL" % ", ".join(others)] if others else []
    if "kernel32.dll" not in (d.lower() for d in dlls):
        faults.append("imports no KERNEL32.dll: import table unread")
    return faults


def api_version(directory):
    with open(os.path.join(directory, "version.xml")) as f:
        text = f.read()
    m = re.search(r"<api_version>(.*?)</api_version>", text)
    return m.group(1) if m else None, re.search(r"<physical_name>(.*?)</physical_name>", text).group(1)


def main(argv):
    if len(argv) != 2:
        print("usage: static_test.py BUILD_DIR", file=sys.stderr)
        return 2
    build = os.path.abspath(argv[1])
    failed = 0

    def report(ok, name, detail=""):
        nonlocal failed
        failed += not ok
        print("%s %s%s" % ("PASS" if ok else "FAIL", name, (": " + detail) if detail else ""), flush=True)

    for platform in list(LINUX) + list(WINDOWS):
        # one app version, or one for each plan class its hosts must pass
        dirs = sorted(d for pattern in (platform, platform + "__*")
                      for d in glob.glob(os.path.join(build, "apps", "treecensus", "*", pattern)))
        if not dirs:
            report(False, platform, "no app version directory")
        for d in dirs:
            api, exe = api_version(d)
            path = os.path.join(d, exe)
            faults = windows_faults(path, platform) if platform in WINDOWS else linux_faults(path, LINUX[platform])
            with open(path, "rb") as f:
                if not api or ("API_VERSION_" + api).encode() not in f.read():
                    faults.append("version.xml's api_version %s is not the executable's API_VERSION_ string" % api)
            files = sorted(os.listdir(d))
            if files != sorted([exe, "version.xml"]):
                faults.append("the app version holds %s, want only the executable and version.xml" % files)
            report(not faults, "%s %s (%d bytes)" % (os.path.basename(d), exe, os.path.getsize(path)),
                   "; ".join(faults))

    testrt = os.path.join(build, "bin", "treecensus-testrt")
    refused = linux_faults(testrt, LINUX["x86_64-pc-linux-gnu"]) if os.path.exists(testrt) else []
    report(any("interpreter" in f for f in refused) and any("needs" in f for f in refused),
           "a dynamically linked program is refused", "; ".join(refused) or "%s: not refused or missing" % testrt)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
