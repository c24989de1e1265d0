#!/usr/bin/env bash
# Checks that Windows executables import only what Windows 7 SP1 exports: reads each import
# table with objdump -p (the mingw-w64 objdump of the file's own format) and compares every
# DLL!function with packaging/windows7-imports.txt. A function that is not listed (a newer
# API, an api-ms-win-* set, the UCRT) fails the check, with the names to look up.
# Usage: scripts/check_imports.sh EXE...   (run by scripts/test.d/packages.sh)
# After checking a new import's documented minimum Windows version, add it to the list;
# `scripts/check_imports.sh --missing EXE...` prints the lines the list lacks, sorted.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
LIST=$ROOT/packaging/windows7-imports.txt

missing_only=0
if [[ ${1:-} == --missing ]]; then
    missing_only=1
    shift
fi
(($#)) || { echo "usage: scripts/check_imports.sh [--missing] EXE..." >&2; exit 2; }

# Every "dll!function" an executable imports, the DLL in lower case as in the list; a
# function imported by ordinal shows as dll!#N and is never on the list.
imports() {  # exe
    local objdump format
    format=$(x86_64-w64-mingw32-objdump -f "$1" 2>/dev/null | sed -n 's/.*file format //p')
    case $format in
        pei-x86-64) objdump=x86_64-w64-mingw32-objdump ;;
        pei-i386) objdump=i686-w64-mingw32-objdump ;;
        *) echo "$1: not a Windows executable (${format:-unreadable})" >&2; return 1 ;;
    esac
    "$objdump" -p "$1" | awk '
        /^The Import Tables/ { inside = 1; next }
        inside && /^The (Export|Function) Table|^PE File Base Relocations/ { inside = 0 }
        !inside { next }
        /DLL Name:/ { dll = tolower($3); next }
        /vma: +Hint/ { next }
        dll != "" && /^\t[0-9a-f]+\t/ {
            sub(/^\t[0-9a-f]+\t */, "")
            n = split($0, f, " ")
            if (n >= 2) print dll "!" f[n]; else print dll "!#" f[1]
        }'
}

allowed=$(grep -v -e '^#' -e '^$' "$LIST" | sort -u)
status=0
all_missing=()
for exe in "$@"; do
    got=$(imports "$exe") || { status=1; continue; }
    if [[ -z $got ]]; then
        echo "FAILED: $exe: no import table found"
        status=1
        continue
    fi
    extra=$(comm -23 <(sort -u <<<"$got") <(cat <<<"$allowed"))
    if ((missing_only)); then
        [[ -n $extra ]] && all_missing+=($extra)
    elif [[ -n $extra ]]; then
        echo "FAILED: $exe imports what packaging/windows7-imports.txt does not list:"
        sed 's/^/    /' <<<"$extra"
        status=1
    else
        echo "ok: $exe imports $(sort -u <<<"$got" | wc -l) functions, all exported by Windows 7"
    fi
done
if ((missing_only)); then
    ((${#all_missing[@]})) && printf '%s\n' "${all_missing[@]}" | sort -u
    exit 0
fi
exit "$status"
