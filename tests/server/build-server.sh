#!/bin/bash
# Builds the BOINC server from a read-only source tree into OUT, once: a stamp keyed on the
# source's contents and the configure flags lets later runs reuse the build.
# usage: build-server.sh SRC OUT
set -euo pipefail
src=$(cd "$1" && pwd)
mkdir -p "$2"; out=$(cd "$2" && pwd)
flags="--disable-client --disable-manager --enable-server --enable-apps=no --disable-fcgi"
key=$( { echo "$flags"; cat "$0"; cd "$src" && find . -type f -printf '%P %s %T@\n' | LC_ALL=C sort; } \
       | sha256sum | cut -d' ' -f1)
if [ -f "$out/stamp" ] && [ "$(cat "$out/stamp")" = "$key" ]; then
    exit 0
fi
rm -rf "$out"
mkdir -p "$out"
cp -a "$src/." "$out/src"
chmod -R u+w "$out/src"
cd "$out/src"
# The release tree lacks the templates configure writes its generated files
# from: version.h (the release's own serves as its template), the Python
# path module the project tools import, and files of the client's packages,
# which a server never reads.
[ -e version.h.in ] || cp version.h version.h.in
[ -e py/boinc_path_config.py.in ] || cat >py/boinc_path_config.py.in <<'PY'
# Where the BOINC source and build trees are, for the project tools.
TOP_BUILD_DIR = '@abs_top_builddir@'
TOP_SOURCE_DIR = '@abs_top_srcdir@'
import sys, os
sys.path.insert(0, os.path.join(TOP_SOURCE_DIR, 'py'))
PY
[ -e py/Boinc/version.py.in ] || echo "BOINC_VERSION = '@PACKAGE_VERSION@'" >py/Boinc/version.py.in
for f in py/setup.py client/scripts/boinc-client client/scripts/boinc-client.service \
         packages/solaris/CSW/{boincclient,boincdevel,boinclibs,boincmanager}/{pkginfo,prototype}; do
    [ -e "$f.in" ] || { mkdir -p "$(dirname "$f")"; : >"$f.in"; }
done
# automake wants every directory a Makefile.am names, built or not.
mkdir -p samples/multi_thread
jobs=${BUILD_JOBS:-6}
{
    ./_autosetup
    # shellcheck disable=SC2086
    ./configure $flags
    # A parallel make can lose two races: on a dependency file, and in sched/, where the
    # programs link libsched.a by path without depending on it, so they can link before it
    # exists.  Once the first make stopped, the library is built on its own, then the rest.
    make -j"$jobs" || { make -C sched libsched.la && make -j"$jobs"; }
} >"$out/build.log" 2>&1 || { tail -40 "$out/build.log" >&2; exit 1; }
echo "$key" >"$out/stamp"
