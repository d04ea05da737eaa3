#!/usr/bin/env bash
# Builds the BOINC app versions of treecensus for the project's platforms.
#
#   scripts/package.sh [BUILD_DIR [PLATFORM...]]      (default: build, every platform)
#
# For each platform it builds the application in BUILD_DIR/appbuild/<platform>
# against Debian's libboinc-app7 of that architecture and writes
#
#   BUILD_DIR/apps/treecensus/<version>/<platform>/   the app version, as the
#       project's update_versions takes it: the stripped executable, the two
#       BOINC libraries under names of their own, and version.xml
#   BUILD_DIR/anonymous/<platform>/                   the same files with an
#       app_info.xml, for testers on the anonymous platform: copied into the
#       client's projects/<project>/ directory
#
# Platforms: x86_64-pc-linux-gnu, aarch64-unknown-linux-gnu,
# arm-unknown-linux-gnueabihf.  TREECENSUS_VERSION (default 1.00) is the
# version directory; its number without the point is the version_num.
# The cross builds need scripts/install-deps.sh --test (the arm64 and armhf
# BOINC libraries and cross compilers).
set -euo pipefail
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
[ ${#platforms[@]} -gt 0 ] || platforms=(x86_64-pc-linux-gnu aarch64-unknown-linux-gnu arm-unknown-linux-gnueabihf)
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6

# The BOINC API version the application is built against: the library's own
# version, as the headers give it.  update_versions cannot find it in an
# executable whose BOINC code is in a shared library.
api=$(sed -n 's/^#define BOINC_VERSION_STRING "\(.*\)"$/\1/p' /usr/include/boinc/version.h)
[ -n "$api" ] || { echo "package.sh: no BOINC_VERSION_STRING in /usr/include/boinc/version.h" >&2; exit 2; }

for platform in "${platforms[@]}"; do
  case $platform in
    x86_64-pc-linux-gnu) multiarch=x86_64-linux-gnu toolchain="" strip=strip ;;
    aarch64-unknown-linux-gnu) multiarch=aarch64-linux-gnu toolchain=$src/cmake/aarch64.cmake strip=aarch64-linux-gnu-strip ;;
    arm-unknown-linux-gnueabihf) multiarch=arm-linux-gnueabihf toolchain=$src/cmake/armhf.cmake strip=arm-linux-gnueabihf-strip ;;
    *) echo "package.sh: unknown platform $platform" >&2; exit 2 ;;
  esac
  bdir=$build/appbuild/$platform
  args=(-S "$src" -B "$bdir" -DCMAKE_BUILD_TYPE=Release -DWITH_BOINC=ON -DAPPVERSION=ON -DWITH_TESTS=OFF)
  [ -n "$toolchain" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
  cmake "${args[@]}" >"$build/appbuild-$platform.log" 2>&1 ||
    { cat "$build/appbuild-$platform.log" >&2; exit 1; }
  cmake --build "$bdir" --target treecensus -j"$jobs" >>"$build/appbuild-$platform.log" 2>&1 ||
    { tail -50 "$build/appbuild-$platform.log" >&2; exit 1; }

  out=$build/apps/treecensus/$version/$platform
  rm -rf "$out"
  mkdir -p "$out"
  exe=treecensus_${version}_$platform
  "$strip" -o "$out/$exe" "$bdir/bin/treecensus"
  chmod 755 "$out/$exe"
  # A project holds the libraries of every platform side by side in its
  # download directory, so each gets a physical name of its own; the client
  # copies it into the task's directory under the name the loader looks for.
  files=("$exe|||")
  for lib in libboinc_api libboinc; do
    real=$(readlink -f "/usr/lib/$multiarch/$lib.so.7")
    phys=${lib}_${real##*.so.}_$platform.so
    cp "$real" "$out/$phys"
    chmod 644 "$out/$phys"
    files+=("$phys|$lib.so.7")
  done

  {
    echo "<version>"
    for f in "${files[@]}"; do
      IFS='|' read -r phys logical _ <<<"$f"
      echo "  <file>"
      echo "    <physical_name>$phys</physical_name>"
      if [ -z "$logical" ]; then
        echo "    <main_program/>"
      else
        echo "    <logical_name>$logical</logical_name>"
        echo "    <copy_file/>"
      fi
      echo "  </file>"
    done
    echo "  <api_version>$api</api_version>"
    echo "</version>"
  } >"$out/version.xml"

  anon=$build/anonymous/$platform
  rm -rf "$anon"
  mkdir -p "$anon"
  {
    echo "<app_info>"
    echo "  <app><name>treecensus</name><user_friendly_name>treecensus</user_friendly_name></app>"
    for f in "${files[@]}"; do
      IFS='|' read -r phys _ <<<"$f"
      cp -p "$out/$phys" "$anon/$phys"
      echo "  <file_info><name>$phys</name><executable/></file_info>"
    done
    echo "  <app_version>"
    echo "    <app_name>treecensus</app_name>"
    echo "    <version_num>$version_num</version_num>"
    echo "    <platform>$platform</platform>"
    echo "    <api_version>$api</api_version>"
    for f in "${files[@]}"; do
      IFS='|' read -r phys logical _ <<<"$f"
      if [ -z "$logical" ]; then
        echo "    <file_ref><file_name>$phys</file_name><main_program/></file_ref>"
      else
        echo "    <file_ref><file_name>$phys</file_name><open_name>$logical</open_name><copy_file/></file_ref>"
      fi
    done
    echo "  </app_version>"
    echo "</app_info>"
  } >"$anon/app_info.xml"
  echo "$out"
done
