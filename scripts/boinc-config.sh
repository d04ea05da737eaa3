#!/bin/bash
# Writes BOINC's config.h for a Linux target that the BOINC API tree has
# none for, as BOINC's own configure writes it for that target.
#
#   scripts/boinc-config.sh TRIPLET [OUT_DIR]      (e.g. i686-linux-gnu)
#
# The API tree (BOINC_SOURCE_DIR, default ../shared/boinc/api-7.20.5) has no
# configure; BOINC's release tree (BOINC_RELEASE_DIR, default
# ../shared/boinc/server-1.6.2) has one, of a later release.  Its configure
# runs twice, for x86_64-linux-gnu and for TRIPLET (the cross compiler
# TRIPLET-gcc on PATH), with the switches of a libraries-only build; what
# the target changes between the two is applied to the API tree's own
# x86_64 config.h.  The later release's output differs from the API
# release's, target for target, only in lines that name the release or
# checks it added or dropped (the version, ftok, avxintrin.h), none of which
# the target changes.  Writes OUT_DIR/TRIPLET/config.h (default
# cmake/boinc-config), where cmake/boincapi.cmake looks when the API tree
# has no config.h for the target.  About a minute.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: boinc-config.sh TRIPLET [OUT_DIR]" >&2; exit 2; }
triplet=$1
out=${2:-$src/cmake/boinc-config}
api=${BOINC_SOURCE_DIR:-$src/../shared/boinc/api-7.20.5}
release=${BOINC_RELEASE_DIR:-$src/../shared/boinc/server-1.6.2}
base=$api/config/x86_64-linux-gnu/config.h
[ -f "$base" ] || { echo "boinc-config.sh: no $base" >&2; exit 2; }
[ -f "$release/configure.ac" ] || { echo "boinc-config.sh: no BOINC release tree (configure.ac) in $release" >&2; exit 2; }
command -v "$triplet-gcc" >/dev/null || { echo "boinc-config.sh: no $triplet-gcc on PATH" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$release/." "$work/tree"
chmod -R u+w "$work/tree"
"$src/scripts/boinc-release-tree.sh" "$work/tree"
(cd "$work/tree" && ./_autosetup) >"$work/autosetup.log" 2>&1 ||
  { tail -20 "$work/autosetup.log" >&2; exit 1; }
for host in x86_64-linux-gnu "$triplet"; do
  cp -a "$work/tree" "$work/$host"
  (cd "$work/$host" && ./configure --host="$host" --disable-server --disable-client --disable-manager \
      --enable-libraries --enable-static --disable-shared) >"$work/$host.log" 2>&1 &
done
wait -n && wait -n ||
  { tail -20 "$work"/*-linux-*.log >&2; exit 1; }
mkdir -p "$out/$triplet"
cp "$base" "$work/config.h"
diff "$work/x86_64-linux-gnu/config.h" "$work/$triplet/config.h" >"$work/target.diff" || true
patch -s "$work/config.h" "$work/target.diff"
mv "$work/config.h" "$out/$triplet/config.h"
echo "$out/$triplet/config.h"
