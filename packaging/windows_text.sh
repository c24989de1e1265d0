#!/bin/sh
# Makes a text file from the tree (UTF-8, LF) into what Windows' own tools expect: CR LF
# line ends, and with "utf-16" UTF-16LE with a byte-order mark, which the program's
# profile reader (the wide API) needs so that the Korean section name survives any code
# page. Usage: windows_text.sh IN OUT [utf-16]
set -eu
in=$1
out=$2
if [ "${3:-}" = utf-16 ]; then
    { printf '\377\376'; sed 's/$/\r/' "$in" | iconv -f UTF-8 -t UTF-16LE; } >"$out.tmp"
else
    sed 's/$/\r/' "$in" >"$out.tmp"
fi
mv "$out.tmp" "$out"
