#!/usr/bin/env bash
# Every C and C++ file of the tree as the committed .clang-format lays it out; a file that
# is not fails the test command. Fix with: clang-format -i FILE
set -uo pipefail
cd "$(dirname "$0")/../.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c' 2>/dev/null ||
    find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print)
clang-format --dry-run -Werror "${files[@]}" || exit 1
echo "format: ${#files[@]} files as .clang-format lays them out"
