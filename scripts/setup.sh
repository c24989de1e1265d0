#!/usr/bin/env bash
# Installs what building and testing TORVANE needs on a Debian machine (only what is missing).
# Not for building: scripts/test.sh and scripts/demo.sh call this first.
set -euo pipefail

# scripts/setup.sh --native: only what the Linux tools need (the demo); otherwise
# everything the tests need too (Windows cross-build, Wine, X, fonts, clang for fuzzing,
# clang-format and clang-tidy for the static checks, the third-party Modbus peers).
packages=(cmake ninja-build g++ googletest procps libcli11-dev)
if [ "${1:-}" != "--native" ]; then
    packages+=(g++-mingw-w64-x86-64-posix wine wine64 xvfb fonts-nanum locales xdotool imagemagick
               x11-apps clang libclang-rt-14-dev clang-format clang-tidy
               g++-mingw-w64-i686-posix nsis pandoc groff-base dpkg-dev unzip
               mbpoll python3-pymodbus
               chromium)  # the fleet report is checked in a headless browser
fi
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
