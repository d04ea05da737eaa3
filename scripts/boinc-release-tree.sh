#!/bin/bash
# Makes a copy of a BOINC release tree ready for BOINC's own _autosetup and
# configure.  The release tree lacks the templates configure writes its
# generated files from: version.h (the release's own serves as its
# template), the Python path module the project tools import, and files of
# the client's packages, which neither a server nor the libraries read.
#   scripts/boinc-release-tree.sh TREE      (a writable copy, changed in place)
set -euo pipefail
cd "$1"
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
