#!/usr/bin/env bash
# torvane.exe under Wine at 96, 144 and 192 DPI (LogPixels in the prefix's registry): the
# system scales the dialog's font and layout with the DPI, and the program draws at full
# resolution. Checks from outside (torvane-window-probe) that the session runs at the DPI
# set and that at 192 DPI the labelled progress bar is twice its size at 96 DPI, and
# leaves pictures in build-win/screenshots (dpi-96.png, dpi-144.png, dpi-192.png, and
# dpi-144-en.png of the English dialog). At
# 144 DPI the pixel sizes follow the font's rounded metrics rather than exactly 1.5
# times, so that run gives its picture and its DPI only.
# Wine 8 scales every program this way, whatever its manifest says; that the manifest
# declares DPI awareness (so that Windows does the same) is checked in packages.sh.
# Needs the Windows build. Not for what the dialog does: scripts/test.d/gui.sh.
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_WIN=${BUILD_WIN:-$ROOT/build-win}
EXE=$BUILD_WIN/bin/torvane.exe
PROBE=$BUILD_WIN/bin/torvane-window-probe.exe
SCREENSHOTS=${SCREENSHOTS:-$BUILD_WIN/screenshots}
TITLE=TORVANE_Ver1.4
# A prefix of its own: the DPI set here must not reach the other stages' windows.
export WINEPREFIX=${DPI_WINEPREFIX:-$BUILD_WIN/wineprefix-dpi}
# No menu entries or file associations made on the Linux side.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="

if [[ ! -f $PROBE ]]; then
    cmake --build "$BUILD_WIN" -j2 --target torvane-window-probe >/dev/null || exit 2
fi
for f in "$EXE" "$PROBE"; do
    [[ -f $f ]] || { echo "missing $f: build it first" >&2; exit 2; }
done

START=$SECONDS
WORK=$(mktemp -d)
XVFB_PID=""
APP_PID=""
passed=0
failed=0
source "$ROOT/scripts/wine_common.sh"
cleanup() { end_started $APP_PID $XVFB_PID; }
trap cleanup EXIT

# Room for the dialog at 192 DPI (about 1200 x 1000 pixels) on the screen and the desktop.
if ! start_xvfb 2048x1536x24; then
    echo "Xvfb did not start:" >&2
    cat "$WORK/xvfb.log" >&2
    exit 2
fi

# The dialog's font, 굴림, is not on Linux: NanumGothic (fonts-nanum) stands in, as in gui.sh.
FACE=$(fc-list : family | tr ',' '\n' | grep -x 'NanumGothic' | head -n 1)
[[ -n $FACE ]] || { echo "fonts-nanum is missing (no NanumGothic)" >&2; exit 2; }

# Writes the registry for one DPI: Wine reads LogPixels from the user's desktop settings
# and from the machine's font settings; both are set so neither overrides the other.
registry() {  # dpi
    {
        printf 'Windows Registry Editor Version 5.00\r\n\r\n'
        printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
        printf '"굴림"="%s"\r\n"Gulim"="%s"\r\n\r\n' "$FACE" "$FACE"
        printf '[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\r\n"Desktop"="Default"\r\n\r\n'
        printf '[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\r\n"Default"="2048x1536"\r\n\r\n'
        printf '[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"LogPixels"=dword:%08x\r\n\r\n' "$1"
        printf '[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts]\r\n'
        printf '"LogPixels"=dword:%08x\r\n' "$1"
    } | iconv -f UTF-8 -t UTF-16 >"$WORK/dpi-$1.reg"
}

mkdir -p "$WORK/app" "$SCREENSHOTS"
cp "$EXE" "$WORK/app/torvane.exe"

# Starts the program at one DPI, records the probe's view and takes its picture
# (dpi-DPI.png, or dpi-DPI-SUFFIX.png).
run_at() {  # dpi [-suffix]
    local dpi=$1 tag=$1${2:-} i
    registry "$dpi"
    wine_run 300 wine regedit /S "$(winpath "$WORK/dpi-$dpi.reg")" || return 1
    # The system DPI is read when the session starts: a fresh wineserver for each.
    timeout 30 wineserver -k >/dev/null 2>&1
    timeout 30 wineserver -w >/dev/null 2>&1
    timeout 120 "$ROOT/scripts/wine_env.sh" wine "$(winpath "$WORK/app/torvane.exe")" 2>>"$WORK/wine.log" &
    APP_PID=$!
    wine_run 60 wine "$PROBE" dialog "$TITLE" 60 | tr -d '\r' >"$WORK/probe-$tag.txt"
    local rc=${PIPESTATUS[0]}
    if [[ $rc == 0 ]]; then
        # Let the dialog finish painting before the picture.
        sleep 1
        local x y r b
        read -r _ x y r b < <(grep '^dialog ' "$WORK/probe-$tag.txt")
        timeout 30 import -window root -crop "$((r - x))x$((b - y))+$x+$y" +repage \
            "$SCREENSHOTS/dpi-$tag.png" 2>>"$WORK/import.log"
    fi
    wine_run 30 wine "$PROBE" close "$TITLE"
    for i in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
    end_started_app
    return "$rc"
}
end_started_app() {  # the program of one run, by its pid, if it has not closed by itself
    if kill -0 "$APP_PID" 2>/dev/null; then
        echo "torvane.exe did not close when asked" >>"$WORK/wine.log"
        kill "$APP_PID" 2>/dev/null
    fi
    wait "$APP_PID" 2>/dev/null
    APP_PID=""
}

wine_run 300 true || { echo "the Wine prefix could not be set up:" >&2; cat "$WORK/wine.log" >&2; exit 2; }
for dpi in 96 144 192; do
    run_at "$dpi"
    check "torvane.exe at $dpi DPI: the dialog and its progress bar found" $? "$(cat "$WORK/probe-$dpi.txt")"
done

# field FILE NAME INDEX: one number of a probe line ("progress L T R B", "dpi N")
field() { awk -v n="$2" -v i="$3" '$1 == n { print $(i + 1) }' "$1"; }
for dpi in 144 192; do
    got=$(field "$WORK/probe-$dpi.txt" dpi 1)
    [[ $got == "$dpi" ]]
    check "the dialog at $dpi DPI was made for $dpi DPI" $? "GetDpiForWindow: ${got:-none}"
done

# The bar's size, not its place: the dialog may open anywhere on the desktop.
size() {  # dpi: "WIDTH HEIGHT" of the progress bar
    local f=$WORK/probe-$1.txt
    echo $(($(field "$f" progress 3) - $(field "$f" progress 1))) \
        $(($(field "$f" progress 4) - $(field "$f" progress 2)))
}
if [[ -s $WORK/probe-96.txt && -s $WORK/probe-192.txt ]]; then
    read -r w96 h96 < <(size 96)
    read -r w h < <(size 192)
    # Within two pixels of twice: dialog units round to whole pixels.
    ((w >= 2 * w96 - 2 && w <= 2 * w96 + 2 && h >= 2 * h96 - 2 && h <= 2 * h96 + 2))
    check "the progress bar is ${w}x${h} pixels at 192 DPI, twice ${w96}x${h96} at 96 DPI" $? \
        "expected $((2 * w96))x$((2 * h96)) within 2 pixels"
    [[ -s $WORK/probe-144.txt ]] && echo "    (at 144 DPI: $(size 144 | tr ' ' x))"
fi

# English at 144 DPI, where its longer words have the least room to spare (dpi-144-en.png).
{
    printf '\377\376'
    printf '[통신환경]\r\nLANG=en\r\n' | iconv -f UTF-8 -t UTF-16LE
} >"$WORK/app/torvane.ini"
run_at 144 -en
check "torvane.exe in English (LANG=en) at 144 DPI: the dialog and its progress bar found" $? \
    "$(cat "$WORK/probe-144-en.txt")"

shots=$(ls "$SCREENSHOTS"/dpi-{96,144,192,144-en}.png 2>/dev/null | wc -l)
[[ $shots == 4 ]]
check "pictures at 96, 144 and 192 DPI, and at 144 in English, in $SCREENSHOTS" $? "$(cat "$WORK/import.log" 2>/dev/null)"

echo "$passed passed, $failed failed ($((SECONDS - START)) s)"
if [[ $failed != 0 ]]; then
    echo "Wine's own output:"
    tail -n 30 "$WORK/wine.log" | sed 's/^/    /'
fi
[[ $failed == 0 ]]
