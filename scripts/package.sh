#!/usr/bin/env bash
# Builds the BOINC app versions of treecensus for the project's platforms.
#
#   scripts/package.sh [BUILD_DIR [PLATFORM...]]      (default: build, every platform)
#
# For each platform it builds the application in BUILD_DIR/appbuild/<platform>
# against the BOINC API built from BOINC's source (BOINC_SOURCE_DIR, default
# ../shared/boinc/api-7.20.5 beside this repository; BOINC_CONFIG_DIR when
# the target's config.h lies elsewhere, see cmake/boincapi.cmake), linked
# statically, and writes
#
#   BUILD_DIR/apps/treecensus/<version>/<platform>/   the app version, as the
#       project's update_versions takes it: the stripped executable and
#       version.xml
#   BUILD_DIR/apps/treecensus/<version>/<platform>__<class>/   the same, for
#       a platform whose app version goes only to hosts that pass a plan
#       class: one directory per class (arm-unknown-linux-gnueabihf: armv7,
#       armv8), all holding the same executable
#   BUILD_DIR/plan_class_spec.xml                     those plan classes, for
#       the project's directory (project/plan_class_spec.xml)
#   BUILD_DIR/anonymous/<platform>/                   the same executable with
#       an app_info.xml, for testers on the anonymous platform: copied into
#       the client's projects/<project>/ directory
#
# Platforms: x86_64-pc-linux-gnu, i686-pc-linux-gnu,
# aarch64-unknown-linux-gnu, arm-unknown-linux-gnueabihf, windows_x86_64,
# windows_intelx86.  TREECENSUS_VERSION (default
# 1.00) is the version directory; its number without the point is the
# version_num.  The cross builds need scripts/install-deps.sh --test (the
# cross compilers and MinGW-w64).
#
# The same source and toolchain give the same files, byte for byte, wherever
# the build directory is: no build path is compiled in, and the files' times
# are the commit's (SOURCE_DATE_EPOCH when set, as reproducible-build tools
# set it), so that what an operator signs can be built again and compared.
set -euo pipefail
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  # The comment above is the usage.
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
  exit 0
fi
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
[ $# -gt 0 ] && shift
mkdir -p "$build"
build=$(cd "$build" && pwd)
version=${TREECENSUS_VERSION:-1.00}
if ! [[ $version =~ ^[0-9]+\.[0-9][0-9]$ ]]; then
  echo "package.sh: TREECENSUS_VERSION is major.minor with two digits of minor, like 1.00, not '$version'" >&2
  exit 2
fi
version_num=$((10#${version%.*} * 100 + 10#${version#*.}))
platforms=("$@")
[ ${#platforms[@]} -gt 0 ] || platforms=(x86_64-pc-linux-gnu i686-pc-linux-gnu aarch64-unknown-linux-gnu
                                        arm-unknown-linux-gnueabihf windows_x86_64 windows_intelx86)
boinc_src=${BOINC_SOURCE_DIR:-$src/../shared/boinc/api-7.20.5}
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6

# The BOINC API version the application is built against, as its source
# gives it (update_versions also finds API_VERSION_<it> in the executable,
# but not in a compressed one).
api=$(sed -n 's/^#define BOINC_VERSION_STRING "\(.*\)"$/\1/p' "$boinc_src/version.h" 2>/dev/null || true)
[ -n "$api" ] || { echo "package.sh: no BOINC_VERSION_STRING in $boinc_src/version.h: set BOINC_SOURCE_DIR to a BOINC source tree" >&2; exit 2; }

for platform in "${platforms[@]}"; do
  classes=""
  case $platform in
    x86_64-pc-linux-gnu) toolchain="" strip=strip suffix="" ;;
    aarch64-unknown-linux-gnu) toolchain=$src/cmake/aarch64.cmake strip=aarch64-linux-gnu-strip suffix="" ;;
    # ARMv7 code: an ARMv6 host reports this platform too, and only the plan
    # classes keep it from getting this version.
    arm-unknown-linux-gnueabihf) toolchain=$src/cmake/armhf.cmake strip=arm-linux-gnueabihf-strip suffix=""
                                 classes="armv7 armv8" ;;
    i686-pc-linux-gnu) toolchain=$src/cmake/i686.cmake strip=i686-linux-gnu-strip suffix="" ;;
    windows_x86_64) toolchain=$src/cmake/mingw64.cmake strip=x86_64-w64-mingw32-strip suffix=.exe ;;
    windows_intelx86) toolchain=$src/cmake/mingw32.cmake strip=i686-w64-mingw32-strip suffix=.exe ;;
    *) echo "package.sh: unknown platform $platform" >&2; exit 2 ;;
  esac
  bdir=$build/appbuild/$platform
  args=(-S "$src" -B "$bdir" -DCMAKE_BUILD_TYPE=Release -DAPPVERSION=ON -DWITH_TESTS=OFF
        -DBOINC_SOURCE_DIR="$boinc_src" -DBOINC_CONFIG_DIR="${BOINC_CONFIG_DIR:-}")
  [ -n "$toolchain" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
  cmake "${args[@]}" >"$build/appbuild-$platform.log" 2>&1 ||
    { cat "$build/appbuild-$platform.log" >&2; exit 1; }
  # The linker stamps a Windows executable with SOURCE_DATE_EPOCH, which no
  # dependency of the link tracks: it links again every time (a second).
  rm -f "$bdir/bin/treecensus$suffix"
  cmake --build "$bdir" --target treecensus -j"$jobs" >>"$build/appbuild-$platform.log" 2>&1 ||
    { tail -50 "$build/appbuild-$platform.log" >&2; exit 1; }

  exe=treecensus_${version}_$platform$suffix
  anon=$build/anonymous/$platform
  rm -rf "$anon"
  mkdir -p "$anon"
  "$strip" -o "$anon/$exe" "$bdir/bin/treecensus$suffix"
  chmod 755 "$anon/$exe"
  cat >"$anon/app_info.xml" <<EOF
<app_info>
  <app><name>treecensus</name><user_friendly_name>treecensus</user_friendly_name></app>
  <file_info><name>$exe</name><executable/></file_info>
  <app_version>
    <app_name>treecensus</app_name>
    <version_num>$version_num</version_num>
    <platform>$platform</platform>
    <api_version>$api</api_version>
    <file_ref><file_name>$exe</file_name><main_program/></file_ref>
  </app_version>
</app_info>
EOF
  touch -d "@$SOURCE_DATE_EPOCH" "$anon"/*

  rm -rf "$build/apps/treecensus/$version/$platform" "$build/apps/treecensus/$version/$platform"__*
  dirs=("$platform")
  [ -n "$classes" ] && read -ra dirs <<<"$(printf "${platform}__%s " $classes)"
  for dir in "${dirs[@]}"; do
    out=$build/apps/treecensus/$version/$dir
    mkdir -p "$out"
    cp "$anon/$exe" "$out/$exe"
    cat >"$out/version.xml" <<EOF
<version>
  <file>
    <physical_name>$exe</physical_name>
    <main_program/>
  </file>
  <api_version>$api</api_version>
</version>
EOF
    touch -d "@$SOURCE_DATE_EPOCH" "$out"/*
    echo "$out"
  done
done
cp "$src/project/plan_class_spec.xml" "$build/plan_class_spec.xml"
touch -d "@$SOURCE_DATE_EPOCH" "$build/plan_class_spec.xml"
