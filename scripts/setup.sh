#!/usr/bin/env bash
# Installs what building and testing TORVANE needs on a Debian machine, once.
# Not for building: scripts/test.sh and scripts/demo.sh call this first.
set -euo pipefail

packages=(cmake g++ make googletest g++-mingw-w64-x86-64-posix wine wine64 xvfb fonts-nanum
          xdotool imagemagick x11-apps procps clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
