#!/usr/bin/env bash
# Third-party peers: torvane-cli against a Modbus RTU slave built on pymodbus, and mbpoll
# (libmodbus) against torvane-drivesim, each on a pseudo-terminal, so the tool and its own
# simulator cannot drift from Modbus together. Needs the native build (build/bin, or BIN)
# and python3-pymodbus and mbpoll (scripts/setup.sh). Runs on its own: scripts/test.d/peers.sh
# Not for the tool's fault cases: those are the fault matrix (tests/faults).
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BIN=${BIN:-$ROOT/build/bin}
CLI=$BIN/torvane-cli
SIM=$BIN/torvane-drivesim
PEERS=$ROOT/tests/peers
PYTHON=/usr/bin/python3  # Debian's, which has python3-pymodbus, whatever else is on PATH

for f in "$CLI" "$SIM"; do
    [[ -x $f ]] || { echo "missing $f: build it first" >&2; exit 2; }
done
command -v mbpoll >/dev/null || { echo "mbpoll is missing: scripts/setup.sh installs it" >&2; exit 2; }
$PYTHON -c 'import pymodbus' 2>/dev/null ||
    { echo "python3-pymodbus is missing: scripts/setup.sh installs it" >&2; exit 2; }

WORK=$(mktemp -d)
STARTED=()
passed=0
failed=0

# Ends what this script started, by pid, each wait bounded.
cleanup() {
    local pid
    for pid in "${STARTED[@]}"; do stop "$pid"; done
    rm -rf "$WORK"
}
trap cleanup EXIT

stop() {  # pid: SIGTERM, then SIGKILL after 5 s; the slaves write their registers on SIGTERM
    local i
    kill "$1" 2>/dev/null || return 0
    for i in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

source "$ROOT/scripts/check.sh"

# Starts a peer in the background; sets PEER_PID and PEER_PATH (its first line of output,
# the terminal's path), waiting at most 10 s for it. Not through $(...): the pid must reach
# STARTED in this shell.
start() {  # name, command...
    local name=$1 i
    shift
    "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" &
    PEER_PID=$!
    STARTED+=("$PEER_PID")
    for i in $(seq 100); do
        [[ -s $WORK/$name.out ]] && break
        sleep 0.1
    done
    PEER_PATH=$(head -n 1 "$WORK/$name.out")
    [[ -n $PEER_PATH ]] || { echo "$name did not start:"; cat "$WORK/$name.err"; exit 2; }
}

cli() {  # name, arguments...: torvane-cli, bounded; CLI_STATUS, $WORK/name.out and .err
    local name=$1
    shift
    timeout 120 "$CLI" "$@" >"$WORK/$name.out" 2>"$WORK/$name.err"
    CLI_STATUS=$?
}

mb() {  # name, arguments...: mbpoll -v once at 19200 8N1, bounded; MB_STATUS, $WORK/name.mb
    local name=$1
    shift
    timeout 30 mbpoll -m rtu -b 19200 -P none -1 -v "$@" >"$WORK/$name.mb" 2>&1
    MB_STATUS=$?
}
received() { grep -o '<[0-9A-F][0-9A-F]>' "$WORK/$1.mb" | tr -d '\n'; }  # mbpoll's answer bytes
expect_answer() { $PYTHON "$PEERS/peer_check.py" rtu-answer "$@"; }

# --- The registers both slaves start from, and the files the tool reads and writes ------
# torvane-drivesim's starting values lie within the tool's limits, so a file read from it
# writes back without a clamp.
timeout 30 "$SIM" --model large --dump "$WORK/template.csv" --dump-only || exit 2
start drivesim-values "$SIM" --dump-at-exit "$WORK/registers.txt" --max-seconds 60
stop "$PEER_PID"
sed -E 's/ [0-9A-F]{4}$/ 0000/' "$WORK/registers.txt" >"$WORK/zeros.txt"
# The reference: what the tool saves from torvane-drivesim holding these registers.
start drivesim-reference "$SIM" --max-seconds 60
cp "$WORK/template.csv" "$WORK/reference.csv"
cli reference read --port "$PEER_PATH" "$WORK/reference.csv"
stop "$PEER_PID"
[[ $CLI_STATUS == 0 ]] || { echo "no reference read:"; cat "$WORK/reference.err"; exit 2; }

# --- torvane-cli against the pymodbus slave ------------------------------------------
start pymodbus "$PYTHON" "$PEERS/pymodbus_slave.py" --registers "$WORK/registers.txt" --max-seconds 300
PY=$PEER_PATH
PY_PID=$PEER_PID

cp "$WORK/template.csv" "$WORK/read.csv"
cli read read --port "$PY" "$WORK/read.csv"
check "pymodbus: read exits 0 and says saved" \
    $([[ $CLI_STATUS == 0 ]] && grep -q '^saved: ' "$WORK/read.out"; echo $?) "$(cat "$WORK/read.err")"
detail=$($PYTHON "$PEERS/peer_check.py" file-matches "$WORK/registers.txt" "$WORK/read.csv")
check "pymodbus: every value read is the slave's" $? "$detail"
check "pymodbus: the file is byte for byte a read of torvane-drivesim holding the same" \
    $(cmp -s "$WORK/read.csv" "$WORK/reference.csv"; echo $?)

cli compare-same compare --port "$PY" "$WORK/read.csv"
check "pymodbus: compare after the read exits 0" $([[ $CLI_STATUS == 0 ]]; echo $?) \
    "$(cat "$WORK/compare-same.out" "$WORK/compare-same.err")"
# Change one register in the slave with a third-party master, and compare again.
held=$(awk '$1 == "1105" { print $2 }' "$WORK/registers.txt")
changed=$(((16#$held + 1) % 65536))
mb change -a 1 -t 4 -0 -r $((0x1105)) "$PY" "$changed"
cli compare-changed compare --port "$PY" "$WORK/read.csv"
check "pymodbus: compare after a change exits 3 and names the register" \
    $([[ $CLI_STATUS == 3 ]] && grep -q '^ADDR:1105' "$WORK/compare-changed.out"; echo $?) \
    "status $CLI_STATUS; $(cat "$WORK/compare-changed.out" "$WORK/change.mb")"
stop "$PY_PID"

# Write into a slave whose registers are all 0, verify, and read it back.
start pymodbus-zeros "$PYTHON" "$PEERS/pymodbus_slave.py" --registers "$WORK/zeros.txt" \
    --dump-at-exit "$WORK/after-write.txt" --max-seconds 300
cli write write --verify --port "$PEER_PATH" "$WORK/reference.csv"
check "pymodbus: write --verify exits 0" $([[ $CLI_STATUS == 0 ]]; echo $?) \
    "status $CLI_STATUS; $(tail -n 5 "$WORK/write.out" "$WORK/write.err")"
cp "$WORK/template.csv" "$WORK/read-back.csv"
cli read-back read --port "$PEER_PATH" "$WORK/read-back.csv"
check "pymodbus: a read after the write shows the written values" \
    $([[ $CLI_STATUS == 0 ]] && cmp -s "$WORK/read-back.csv" "$WORK/reference.csv"; echo $?) \
    "$(cat "$WORK/read-back.err")"
stop "$PEER_PID"
check "pymodbus: the slave holds what was written" \
    $(cmp -s "$WORK/after-write.txt" "$WORK/registers.txt"; echo $?)

# A slave that answers 60 ms late, each request on its own schedule, against a 50 ms
# time-out with retries: the tool must save exactly the slave's values or fail with the
# file untouched. Forty lines keep it short.
head -n 40 "$WORK/template.csv" >"$WORK/late.csv"
cp "$WORK/late.csv" "$WORK/late-before.csv"
head -n 40 "$WORK/reference.csv" >"$WORK/late-reference.csv"
start pymodbus-late "$PYTHON" "$PEERS/pymodbus_slave.py" --registers "$WORK/registers.txt" \
    --delay 60 --max-seconds 300
cli late read --timeout 50 --retries 3 --port "$PEER_PATH" "$WORK/late.csv"
stop "$PEER_PID"
if [[ $CLI_STATUS == 0 ]]; then
    detail=$($PYTHON "$PEERS/peer_check.py" file-matches "$WORK/registers.txt" "$WORK/late.csv")
    good=$?
    [[ $good == 0 ]] && ! cmp -s "$WORK/late.csv" "$WORK/late-reference.csv" &&
        good=1 detail="not byte for byte the reference read"
else
    good=$([[ $CLI_STATUS == 1 ]] && cmp -s "$WORK/late.csv" "$WORK/late-before.csv"; echo $?)
    detail="status $CLI_STATUS, the file $(cmp -s "$WORK/late.csv" "$WORK/late-before.csv" &&
        echo untouched || echo changed)"
fi
check "pymodbus: answers 60 ms late, --timeout 50 --retries 3: exact values or exit 1 untouched" \
    "$good" "$detail; $(tail -n 2 "$WORK/late.err")"

# --- torvane-cli against pymodbus's Modbus TCP server ---------------------------------
# The server has unit 255 (a device reached by its own address) and answers any other unit
# with exception 0B, as a gateway does; --misses makes its unit missing for the first
# requests, so the 0B it answers is retried and then answered.
start pymodbus-tcp "$PYTHON" "$PEERS/pymodbus_tcp.py" --registers "$WORK/registers.txt" \
    --unit 255 --misses 2 --max-seconds 300
TCP=$PEER_PATH
cp "$WORK/template.csv" "$WORK/tcp.csv"
cli tcp read --unit 255 --retries 2 --port "$TCP" "$WORK/tcp.csv"
check "pymodbus tcp: unit 255, two 0B retried, then read byte for byte as the reference" \
    $([[ $CLI_STATUS == 0 ]] && cmp -s "$WORK/tcp.csv" "$WORK/reference.csv" &&
        grep -q "^$TCP unit 255: [0-9]* requests, [0-9]* answers, 2 retries, 0 damaged" \
            "$WORK/tcp.err"; echo $?) "status $CLI_STATUS; $(tail -n 3 "$WORK/tcp.err")"
cp "$WORK/template.csv" "$WORK/tcp-lacking.csv"
cli tcp-lacking read --lang en --unit 7 --retries 1 --port "$TCP" "$WORK/tcp-lacking.csv"
check "pymodbus tcp: a unit it lacks, 0B retried once, then named; the file untouched" \
    $([[ $CLI_STATUS == 1 ]] && cmp -s "$WORK/tcp-lacking.csv" "$WORK/template.csv" &&
        grep -q '(gateway exception 0B: gateway target device failed to respond)$' \
            "$WORK/tcp-lacking.err" &&
        grep -q "^$TCP unit 7: 2 requests, 0 answers, 1 retry, 0 damaged" \
            "$WORK/tcp-lacking.err"; echo $?) "status $CLI_STATUS; $(cat "$WORK/tcp-lacking.err")"
stop "$PEER_PID"

# --- mbpoll against torvane-drivesim -------------------------------------------------
start drivesim "$SIM" --journal "$WORK/journal.txt" --dump-at-exit "$WORK/drivesim-after.txt" \
    --max-seconds 300
DS=$PEER_PATH
# Ten registers the large model holds one after the other (0x1104 is not one of them).
first=$((0x1105))
mb single -a 1 -t 3 -0 -r $((0x1100)) "$DS"
check "mbpoll: function 4, one register, answered byte for byte" \
    $([[ $MB_STATUS == 0 && $(received single) == $(expect_answer "$WORK/registers.txt" 1 4 0x1100 1) ]]; echo $?) \
    "$(cat "$WORK/single.mb")"
mb block -a 1 -t 3 -c 10 -0 -r $first "$DS"
check "mbpoll: function 4, ten registers, ten values, byte for byte" \
    $([[ $MB_STATUS == 0 && $(grep -c '^\[[0-9]*\]:' "$WORK/block.mb") == 10 &&
        $(received block) == $(expect_answer "$WORK/registers.txt" 1 4 $first 10) ]]; echo $?) \
    "$(cat "$WORK/block.mb")"
# One value to the holding table is a single write: function 6, echoed as sent.
mb write -a 1 -t 4 -0 -r $first "$DS" 1234
sent=$(grep -o '\[[0-9A-F][0-9A-F]\]' "$WORK/write.mb" | tr -d '\n' | tr '[]' '<>')
check "mbpoll: function 6 is echoed byte for byte" \
    $([[ $MB_STATUS == 0 && $sent == "<01><06><11><05><04><D2>"* && $(received write) == "$sent" ]]; echo $?) \
    "$(cat "$WORK/write.mb")"
mb write-read -a 1 -t 3 -c 10 -0 -r $first "$DS"
sed -E "s/^1105 [0-9A-F]{4}$/1105 04D2/" "$WORK/registers.txt" >"$WORK/registers-written.txt"
check "mbpoll: a read after the write shows it" \
    $([[ $MB_STATUS == 0 && $(received write-read) == $(expect_answer "$WORK/registers-written.txt" 1 4 $first 10) ]]; echo $?) \
    "$(cat "$WORK/write-read.mb")"
mb unknown -a 1 -t 3 -0 -r 0 "$DS"
check "mbpoll: an unknown address is refused with exception 02" \
    $([[ $MB_STATUS != 0 && $(received unknown) == $(expect_answer "$WORK/registers.txt" 1 4 0 1) ]] &&
        grep -qi 'illegal data address' "$WORK/unknown.mb"; echo $?) "$(cat "$WORK/unknown.mb")"
mb other-unit -a 2 -o 0.3 -t 3 -0 -r $((0x1100)) "$DS"
check "mbpoll: another unit gets no answer" \
    $([[ $MB_STATUS != 0 && -z $(received other-unit) ]]; echo $?) "$(cat "$WORK/other-unit.mb")"
stop "$PEER_PID"
check "torvane-drivesim: heard each request as mbpoll sent it, and holds the write" \
    $([[ $(cat "$WORK/journal.txt") == $'R 1100\nR 1105 10\nW 1105 04D2\nR 1105 10\nR 0000\n? 020411000001'* ]] &&
        cmp -s "$WORK/drivesim-after.txt" "$WORK/registers-written.txt"; echo $?) \
    "$(cat "$WORK/journal.txt")"

echo "peers: $passed passed, $failed failed"
[[ $failed == 0 ]]
