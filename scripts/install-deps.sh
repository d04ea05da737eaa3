#!/usr/bin/env bash
# Installs what the build needs, from Debian's packages.
#
#   scripts/install-deps.sh           the census set: compiler, CMake, the BOINC
#                                     library (what scripts/run-census.sh needs)
#   scripts/install-deps.sh --test    and the test set: GoogleTest, clang, qemu-user,
#                                     the cross compilers for i686, aarch64 and
#                                     armhf, MinGW-w64 (posix threads, 64 and
#                                     32 bits) and wine64 and 32-bit wine for
#                                     the Windows app versions, the BOINC client,
#                                     and what a BOINC server's build and run
#                                     need (MariaDB, Apache with PHP, the build
#                                     tools), Chromium for the census web page
#
# The BOINC client, MariaDB and Apache are installed for the tests only;
# their services are kept from starting, so none is left running on the
# machine (the tests start their own, on 127.0.0.1).
set -euo pipefail

census=(cmake g++ make libboinc-app-dev libcli11-dev libcadical-dev nlohmann-json3-dev libzstd-dev libssl-dev)
tests=(libgtest-dev libgmock-dev libbenchmark-dev boinc-client python3 clang libclang-rt-14-dev zstd
       qemu-user g++-aarch64-linux-gnu g++-arm-linux-gnueabihf binutils-aarch64-linux-gnu
       binutils-arm-linux-gnueabihf g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 gcovr
       # not gcc-multilib for i686: Debian 12 will not have it beside the
       # aarch64 and armhf cross compilers, and removes them for it
       g++-i686-linux-gnu binutils-i686-linux-gnu g++-mingw-w64-i686-posix binutils-mingw-w64-i686
       # a BOINC server built from its source, for the grid_server test
       mariadb-server libmariadb-dev libmariadb-dev-compat libssl-dev libcurl4-openssl-dev pkg-config
       autoconf automake libtool m4 python3-mysqldb apache2 php-cli php-mysql php-xml
       libapache2-mod-php zlib1g-dev libzip-dev
       # the census web page loaded in a real browser
       chromium)
# Without its recommends: on a machine with armhf as a foreign architecture
# they pull in wine32:armhf, whose /usr/bin/wine then fails with "Exec format
# error"; the tests run /usr/lib/wine/wine64 itself.  32-bit wine is
# Debian's i386 architecture's wine32 beside wine64 (dpkg learns i386 first);
# the tests run its /usr/lib/wine/wine in a prefix of its own.
norecommends=(wine64 wine32:i386)

withtests=0
case "${1:-}" in
  "") ;;
  --test) withtests=1 ;;
  *) echo "usage: install-deps.sh [--test]" >&2; exit 2 ;;
esac

sudo_=""
[ "$(id -u)" -ne 0 ] && sudo_="sudo"

pkgs=("${census[@]}")
if [ $withtests = 1 ]; then pkgs+=("${tests[@]}" "${norecommends[@]}"); fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Debian starts a package's service on installation unless policy-rc.d
# forbids it; one that is there already is left as it is.
policy=/usr/sbin/policy-rc.d
ourpolicy=0
if [ ! -e $policy ]; then
  printf '#!/bin/sh\n# installing for the treecensus tests: no service starts\nexit 101\n' | $sudo_ tee $policy >/dev/null
  $sudo_ chmod 755 $policy
  ourpolicy=1
fi
cleanup() { [ $ourpolicy = 1 ] && $sudo_ rm -f $policy; return 0; }
trap cleanup EXIT

# wine32:i386 is a package of a foreign architecture: dpkg must know it
# before apt-get update fetches its lists.
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo_ dpkg --add-architecture i386
fi
$sudo_ apt-get update
plain=() bare=()
for p in "${missing[@]}"; do
  if [[ " ${norecommends[*]} " == *" $p "* ]]; then bare+=("$p"); else plain+=("$p"); fi
done
[ ${#plain[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y "${plain[@]}"
[ ${#bare[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y --no-install-recommends "${bare[@]}"

# Under systemd a unit can start even so; stop and disable what the
# packages installed, so that the tests' own client, database and web
# server are the only ones running.
for svc in boinc-client:boinc-client mariadb-server:mariadb apache2:apache2; do
  pkg=${svc%%:*} unit=${svc#*:}
  [[ " ${missing[*]} " == *" $pkg "* ]] || continue
  if [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
    $sudo_ systemctl disable --now "$unit.service" >/dev/null 2>&1 || true
  elif [ -x "/etc/init.d/$unit" ]; then
    $sudo_ "/etc/init.d/$unit" stop >/dev/null 2>&1 || true
  fi
done
