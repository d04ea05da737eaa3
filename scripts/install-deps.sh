#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages.
set -euo pipefail
pkgs=(cmake g++ make libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev libboinc-app-dev boinc-client
      python3 clang libclang-rt-14-dev qemu-user g++-aarch64-linux-gnu g++-arm-linux-gnueabihf)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_=""
  [ "$(id -u)" -ne 0 ] && sudo_="sudo"
  $sudo_ apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y "${missing[@]}"
fi
