#!/usr/bin/env bash
# The GUI part of the benchmark (bench/run_bench.py calls it when it is there): the paced
# read pass of the large model (597 requests at 19200 baud) driven through torvane.exe
# under Wine by torvane-gui-driver --bench-read, RUNS times in one session of the program.
# Prints on stdout only key=value lines:
#   read_seconds       median seconds from the READ click to the completion message
#   read_seconds_each  every run's seconds, in order
#   repaints           paints of the progress bar during the last run's pass
# Everything else (builds, Wine, the driver's own lines) goes to stderr. Asserts nothing
# about the figures; exits non-zero when the pass could not be run.
#   scripts/bench_gui.sh RUNS
# Builds what it needs in build/ and build-win/ (or BUILD and BUILD_WIN), runs Wine in a
# prefix of its own (build-win/wineprefix-bench, or BENCH_WINEPREFIX) on a private Xvfb.
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${1:-3}
[[ $RUNS =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 RUNS" >&2; exit 2; }
BUILD=${BUILD:-$ROOT/build}
BUILD_WIN=${BUILD_WIN:-$ROOT/build-win}
SIM=$BUILD/bin/torvane-drivesim
EXE=$BUILD_WIN/bin/torvane.exe
DRIVER=$BUILD_WIN/bin/torvane-gui-driver.exe
PORT=COM5

# --- Builds (their output to stderr: stdout carries the figures) ----------------------
# The default trees are the native and windows presets' (a tree of another name must have
# been configured already).
{
    [[ -f $BUILD/CMakeCache.txt ]] || "$ROOT/scripts/preset.sh" --configure native
    cmake --build "$BUILD" -j2 --target torvane-drivesim
} 1>&2 || { echo "bench_gui: the native build failed" >&2; exit 2; }
{
    [[ -f $BUILD_WIN/CMakeCache.txt ]] || "$ROOT/scripts/preset.sh" --configure windows
    cmake --build "$BUILD_WIN" -j2 --target torvane torvane-gui-driver
} 1>&2 || { echo "bench_gui: the Windows build failed (torvane-gui-driver needs TORVANE_TESTS=ON)" >&2; exit 2; }

export WINEPREFIX=${BENCH_WINEPREFIX:-$BUILD_WIN/wineprefix-bench}
WORK=$(mktemp -d)
SIM_PID=""
XVFB_PID=""

# Ends what this script started, by pid, each wait bounded; then this prefix's wineserver
# (and with it whatever of the program a failed run left behind).
source "$ROOT/scripts/wine_common.sh"
cleanup() { end_started $SIM_PID $XVFB_PID; }
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

fail() {  # message, log files to show
    echo "bench_gui: $1" >&2
    shift
    local f
    for f in "$@"; do [[ -s $f ]] && tail -n 30 "$f" | sed 's/^/    /' >&2; done
    exit 1
}

# --- The display: Xvfb picks a free number and writes it to fd 3 ------------------------
start_xvfb || fail "Xvfb did not start" "$WORK/xvfb.log"

# --- The drive: the large model, answering at the pace of 19200 baud ---------------------
timeout 60 "$SIM" --model large --dump "$WORK/template.csv" --dump-only >/dev/null ||
    fail "the simulator could not write the template"
cp "$WORK/template.csv" "$WORK/read.csv"
"$SIM" --model large --baud 19200 --timing "$WORK/timing.txt" --max-seconds 3600 >"$WORK/sim.out" 2>"$WORK/sim.err" &
SIM_PID=$!
for _ in $(seq 100); do [[ -s $WORK/sim.out ]] && break; sleep 0.05; done
TTY=$(head -n 1 "$WORK/sim.out")
[[ -n $TTY ]] || fail "the simulator did not start" "$WORK/sim.err"

# --- The prefix: the drive as COM5, the dialog's font, the desktop the GUI tests use -------
FACE=$(fc-list : family | tr ',' '\n' | grep -x 'NanumGothic' | head -n 1)
[[ -n $FACE ]] || fail "fonts-nanum is missing (no NanumGothic)"
{
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
    printf '"굴림"="%s"\r\n"Gulim"="%s"\r\n\r\n' "$FACE" "$FACE"
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\r\n"Desktop"="Default"\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\r\n"Default"="1024x768"\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n"%s"="%s"\r\n' "$PORT" "$TTY"
} | iconv -f UTF-8 -t UTF-16 >"$WORK/settings.reg"
wine_run 300 true && wine_run 120 wine regedit /S "$(winpath "$WORK/settings.reg")" ||
    fail "the Wine prefix $WINEPREFIX could not be set up" "$WORK/wine.log"
# Port mappings are taken up when the wineserver starts its services.
timeout 30 wineserver -k >/dev/null 2>&1 || true
timeout 30 wineserver -w >/dev/null 2>&1 || true

# The program from a folder of its own (its message boxes are captioned with its name),
# with no profile: the defaults a fresh installation has.
mkdir -p "$WORK/app"
cp "$EXE" "$WORK/app/torvane.exe"

# --- The runs ----------------------------------------------------------------------------
wine_run $((300 + RUNS * 120)) wine "$DRIVER" --exe "$(winpath "$WORK/app/torvane.exe")" \
    --bench-read "$PORT" "$(winpath "$WORK/read.csv")" "$RUNS" | tr -d '\r' >"$WORK/driver.out"
rc=${PIPESTATUS[0]}
grep -v '^[a-z_]*=' "$WORK/driver.out" >&2
[[ $rc == 0 ]] || fail "the driver failed (exit $rc)" "$WORK/wine.log"
grep '^[a-z_]*=' "$WORK/driver.out"
# The last run as the drive saw it (first request to last answer) and the program's
# turnaround per request (answer written to the next request's first byte, median us).
python3 - "$WORK/timing.txt" "$(grep -c '^ID:' "$WORK/read.csv")" <<'PY'
import statistics, sys
stamps = [line.split() for line in open(sys.argv[1])]
requests = int(sys.argv[2])
last = stamps[-2 * requests:]
q = [int(n) for k, n in last if k == "Q"]
a = [int(n) for k, n in last if k == "A"]
print(f"drive_seconds={(a[-1] - q[0]) / 1e9:.4f}")
print(f"turnaround_us={statistics.median((q[i + 1] - a[i]) / 1e3 for i in range(len(a) - 1)):.0f}")
PY
