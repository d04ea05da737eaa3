#!/bin/bash
# Builds the BOINC server from a read-only source tree into OUT, once: a stamp keyed on the
# source's contents and the configure flags lets later runs reuse the build.
# usage: build-server.sh SRC OUT
set -euo pipefail
src=$(cd "$1" && pwd)
mkdir -p "$2"; out=$(cd "$2" && pwd)
flags="--disable-client --disable-manager --enable-server --enable-apps=no --disable-fcgi"
here=$(cd "$(dirname "$0")" && pwd)
key=$( { echo "$flags"; cat "$0" "$here/../../scripts/boinc-release-tree.sh"; cd "$src" && find . -type f -printf '%P %s %T@\n' | LC_ALL=C sort; } \
       | sha256sum | cut -d' ' -f1)
if [ -f "$out/stamp" ] && [ "$(cat "$out/stamp")" = "$key" ]; then
    exit 0
fi
rm -rf "$out"
mkdir -p "$out"
cp -a "$src/." "$out/src"
chmod -R u+w "$out/src"
cd "$out/src"
"$here/../../scripts/boinc-release-tree.sh" .
jobs=${BUILD_JOBS:-6}
{
    ./_autosetup
    # shellcheck disable=SC2086
    ./configure $flags
    # A parallel make can lose races: on a dependency file; in sched/, where the programs
    # link libsched.a by path without depending on it, so they can link before it exists;
    # and in lib/, which api/ makes again from its own directory while lib/ links
    # libboinc.la.  Once the first make stopped, the library is built on its own, then the
    # rest; a make that loses once more finishes on one job, where no race is left.
    make -j"$jobs" || { make -C sched libsched.la && make -j"$jobs"; } || make
} >"$out/build.log" 2>&1 || { tail -40 "$out/build.log" >&2; exit 1; }
echo "$key" >"$out/stamp"
