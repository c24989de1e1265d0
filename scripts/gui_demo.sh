#!/usr/bin/env bash
# A look at torvane.exe on Linux: builds the Windows program, starts the drive simulator
# (large model) on a pseudo-terminal, maps it as COM5 in a private Wine prefix and runs the
# dialog on your display. Choose COM5, check Connect, OPEN torvane-demo/gui-drive.csv, READ.
# The simulator ends when the dialog closes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
[ -n "${DISPLAY:-}" ] || { echo "gui_demo: no X display (set DISPLAY, or run under xvfb-run)" >&2; exit 2; }

scripts/setup.sh
scripts/preset.sh native torvane-drivesim >/dev/null
scripts/preset.sh windows torvane >/dev/null

work=$root/torvane-demo
mkdir -p "$work"
build/bin/torvane-drivesim --model large --dump "$work/gui-drive.csv" --dump-only
build/bin/torvane-drivesim --model large --link "$work/gui-tty" --max-seconds 3600 >/dev/null 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "$work/gui-tty" ] && break; sleep 0.05; done
tty=$(readlink -f "$work/gui-tty")

export WINEPREFIX=$root/build-win/wineprefix-demo
face=$(fc-list : family | tr ',' '\n' | grep -x 'NanumGothic' | head -n 1)
reg=$(mktemp --suffix=.reg)
{
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n"굴림"="%s"\r\n\r\n' "$face"
    printf '[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n"COM5"="%s"\r\n' "$tty"
} | iconv -f UTF-8 -t UTF-16 >"$reg"
scripts/wine_env.sh wine regedit /S "Z:${reg//\//\\}" 2>/dev/null
rm -f "$reg"
timeout 30 wineserver -k >/dev/null 2>&1 || true   # port mappings are read when it starts
echo "COM5 is the simulator ($tty); open Z:${work//\//\\}\\gui-drive.csv"
scripts/wine_env.sh wine build-win/bin/torvane.exe 2>/dev/null
