#!/usr/bin/env bash
# Builds the release packages into dist/ with CPack, from the three builds:
#   build-win   (64-bit Windows)  torvane-VERSION-win64.zip, torvane-VERSION-win64-setup.exe
#   build-win32 (32-bit Windows)  torvane-VERSION-win32.zip, torvane-VERSION-win32-setup.exe
#   build       (Linux)           torvane_VERSION_amd64.deb
# The version is project(VERSION) in CMakeLists.txt. Installs what it needs with apt-get
# first (scripts/setup.sh). Usage: scripts/package.sh
# Not for testing the packages: scripts/test.d/packages.sh does that.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh

# The same configurations as scripts/test.sh (CMakePresets.json), so that neither rebuilds
# the other's work.
for preset in native windows windows32; do
    scripts/preset.sh --configure "$preset"
done

version=$(sed -n 's/^#define TORVANE_VERSION "\(.*\)"$/\1/p' build/version/torvane_version.h)
[[ -n $version ]] || { echo "package: no version in build/version/torvane_version.h" >&2; exit 1; }

# Only what goes into the packages (CPack builds nothing itself).
scripts/preset.sh native torvane-cli torvane-drivesim torvane_package_files
for preset in windows windows32; do
    scripts/preset.sh "$preset" torvane torvane-cli torvane_package_files
done

rm -rf dist
mkdir -p dist
for dir in build-win build-win32 build; do
    # A UTF-8 locale, whatever the caller's: CPack reads the Korean file names only in one.
    (cd "$dir" && LC_ALL=C.UTF-8 cpack >cpack.log 2>&1) || {
        echo "package: cpack failed in $dir:" >&2
        cat "$dir/cpack.log" >&2
        exit 1
    }
done

expected=(torvane-$version-win64.zip torvane-$version-win64-setup.exe
          torvane-$version-win32.zip torvane-$version-win32-setup.exe
          torvane_${version}_amd64.deb)
status=0
for f in "${expected[@]}"; do
    [[ -f dist/$f ]] || { echo "package: dist/$f was not made" >&2; status=1; }
done
echo "packages in $root/dist:"
ls -l dist | sed -n '2,$p' | awk '{ printf "  %10d  %s\n", $5, $9 }'
exit "$status"
