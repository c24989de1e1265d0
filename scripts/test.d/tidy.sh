#!/usr/bin/env bash
# clang-tidy over core/ and catalogue/ with the committed .clang-tidy (the bugprone and
# performance checks); any finding fails the test command. Reads the compile commands that
# the native preset exports, so it runs right after configuring: the only thing it builds
# is the catalogue texts that catalogue.cpp includes.
# Usage: scripts/test.d/tidy.sh [BUILD_DIR]   (build/ unless given)
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
if [[ ! -f $build/compile_commands.json ]]; then
    echo "tidy: no $build/compile_commands.json: configure first (scripts/preset.sh --configure native)"
    exit 1
fi
cmake --build "$build" --target torvane_catalogue_texts >/dev/null || exit 1
mapfile -t files < <(git ls-files 'core/*.cpp' 'catalogue/*.cpp' 2>/dev/null ||
    find core catalogue -name '*.cpp')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# One file a process, two at a time: the machine's two cores.
status=0
printf '%s\n' "${files[@]}" | xargs -P2 -n1 clang-tidy -p "$build" --quiet >"$log" 2>&1 || status=1
findings=$(grep -cE '(warning|error):' "$log")
if ((status != 0 || findings != 0)); then
    grep -vE '^[0-9]+ warnings? generated\.$' "$log"
    echo "tidy: $findings findings in ${#files[@]} files of core/ and catalogue/"
    exit 1
fi
echo "tidy: ${#files[@]} files of core/ and catalogue/, no finding"
