#!/usr/bin/env bash
# The main job, end to end: back a drive up into a parameter file with READ, then restore a
# file into the drive with WRITE. Without --port, the built-in drive simulator (large model)
# stands in for the drive on a pseudo-terminal.
#   scripts/demo.sh                       # against the simulator
#   scripts/demo.sh --port /dev/ttyUSB0   # against a real drive: reads it into
#                                         # torvane-demo/drive.csv (a template it makes
#                                         # from the simulator's register list) and writes it back
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

port=""
if [ "${1:-}" = "--port" ] && [ -n "${2:-}" ]; then port=$2; fi

scripts/setup.sh --native
scripts/preset.sh native torvane-cli torvane-drivesim >/dev/null

work=$root/torvane-demo
mkdir -p "$work"
file=$work/drive.csv
sim_pid=""
cleanup() { if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT

# A parameter file lists the registers to copy: start from a complete large-model list.
build/bin/torvane-drivesim --model large --dump "$file" --dump-only

if [ -z "$port" ]; then
    port=$work/drive-tty
    build/bin/torvane-drivesim --model large --link "$port" --journal "$work/drive-journal.txt" \
        --max-seconds 600 >"$work/drivesim.out" 2>&1 &
    sim_pid=$!
    for _ in $(seq 100); do [ -e "$port" ] && break; sleep 0.05; done
    echo "drive simulator (pid $sim_pid) on $port"
fi

echo
echo "== READ: the drive's parameters into $file"
build/bin/torvane-cli read --port "$port" "$file"
echo "first lines of the saved file (code page 949, shown as UTF-8):"
head -n 4 "$file" | iconv -f CP949 -t UTF-8 | sed 's/^/    /'

# Change two values in a copy, one beyond its limit, to show the range report.
restore=$work/restore.csv
sed -e '4s/Data:[0-9-]*/Data:0999/' -e '5s/Data:[0-9-]*/Data:09999/' "$file" >"$restore"
echo
echo "== WRITE: $restore into the drive (DRV03 set to 999, DRV04 to 9999, above its limit)"
echo "range report:"
build/bin/torvane-cli write --port "$port" "$restore" | sed 's/^/    /'
echo
echo "done: files in $work"
