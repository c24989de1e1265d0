#!/bin/sh
# Rewrites a zip so that every file name that is not ASCII is stored in code page 949,
# without the UTF-8 mark. Windows' own zip folders (Explorer's "Extract all", Windows 7 to
# 11 on a Korean system) read a zip's names in the system's code page and know nothing of
# the mark, so the zip must carry 사용설명서.html in CP949 for the technicians' PCs to show
# it. CPack cannot write such names itself: it reads the staged files only in a UTF-8
# locale, and there it marks the names as UTF-8. So the zip is unpacked and packed again
# with Info-ZIP's zip, which stores names in the C locale byte for byte, unmarked.
# Usage: zip_names.sh ZIP   (cmake/packaging_cpack_zip.cmake, after CPack made a zip)
set -eu
zip=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
LC_ALL=C.UTF-8 unzip -q "$zip" -d "$work/files"
cd "$work/files"
# Deepest first, so that renaming a folder does not hide the files below it.
LC_ALL=C find . -depth -name '*[! -~]*' | while IFS= read -r path; do
    name=$(basename "$path" | iconv -f UTF-8 -t CP949)
    mv "$path" "$(dirname "$path")/$name"
done
LC_ALL=C zip -q -X -r -9 "$work/new.zip" .
mv "$work/new.zip" "$zip"
# unzip shows a name marked as UTF-8 as #Uxxxx escapes in the C locale: there must be none.
if LC_ALL=C unzip -Z1 "$zip" | grep -q '#U'; then
    echo "$zip: a name is still marked as UTF-8" >&2
    exit 1
fi
