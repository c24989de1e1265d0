#!/usr/bin/env bash
# Runs the Windows serial port under Wine against the drive simulator: each simulator's
# pseudo-terminal is mapped as a COM port of a private Wine prefix and
# torvane-comm-wintest.exe reads a register through it: open, read, listen, close with the
# reader parked, reopen, read, and close again with a window owner; at other line settings
# too, against a simulator that answers only when the port is set to them. The same over
# Winsock to the simulator as a gateway on 127.0.0.1 (Modbus TCP and RTU over TCP, and one
# that drops the connection). It also checks the DCB the port fills and lists the ports. Needs the native build (build/) and the
# Windows build (build-win/); Wine runs headless.
# Not for the tool's own tests: those are torvane-tests and torvane-posix-tests.
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
BUILD_WIN=${BUILD_WIN:-$ROOT/build-win}
SIM=$BUILD/bin/torvane-drivesim
EXE=$BUILD_WIN/bin/torvane-comm-wintest.exe
export WINEPREFIX=${WINEPREFIX:-$BUILD_WIN/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no prompts to install .NET or a browser
unset DISPLAY                               # the test program opens no window

for f in "$SIM" "$EXE"; do
    [[ -x $f ]] || { echo "missing $f: build it first" >&2; exit 2; }
done

WORK=$(mktemp -d)
SIM_PIDS=()
passed=0
failed=0

# Ends the simulators this script started (by pid, bounded) and this prefix's wineserver.
source "$ROOT/scripts/wine_common.sh"
cleanup() { end_started "${SIM_PIDS[@]}"; }
trap cleanup EXIT


# Starts a simulator with the given switches and sets SIM_PATH to its terminal's path.
# (Not through $(...): the pid must reach SIM_PIDS in this shell, for the cleanup.)
start_sim() {
    local name=$1
    shift
    "$SIM" --values "$WORK/values.csv" --journal "$WORK/$name.journal" --max-seconds 300 "$@" \
        >"$WORK/$name.out" 2>"$WORK/$name.err" &
    SIM_PIDS+=($!)
    wait_for 30 test -s "$WORK/$name.out"
    SIM_PATH=$(head -n 1 "$WORK/$name.out")
}

# Wine (and the wineserver it starts) writes its chatter here, not to the test's output:
# a pseudo-terminal hanging up makes the wineserver dump its objects.
WINELOG=$WORK/wine.log

if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "making the Wine prefix $WINEPREFIX"
    timeout 300 wineboot -i >>"$WINELOG" 2>&1 || { cat "$WINELOG"; exit 2; }
fi
timeout 30 wineserver -k >/dev/null 2>&1 || true
timeout 30 wineserver -w >/dev/null 2>&1 || true

printf 'ID:01,Addr:1100,Data:0100\r\n' >"$WORK/values.csv"
start_sim plain
PLAIN=$SIM_PATH
start_sim split --split 1,1,1,1
SPLIT=$SIM_PATH
start_sim unplug --unplug-after 1
UNPLUG=$SIM_PATH
# A drive at 9600 8N2. A pseudo-terminal keeps no parity-enable flag, so the simulator tells
# parity from none by input parity checking, which Wine turns on with parity.
# Nor can a port with parity be opened twice on one: with nothing left to change but the
# flag the terminal drops, Wine's SetCommState fails. So the full run has no parity.
start_sim line --line 9600,none,2
LINE=$SIM_PATH
# Gateways on 127.0.0.1; their first line is the address (tcp://127.0.0.1:PORT).
start_sim tcp --tcp 0
TCP=$SIM_PATH
start_sim rtutcp --rtu-tcp 0 --split 1,1,1,1
RTUTCP=$SIM_PATH
start_sim drop --tcp 0 --drop-connection-after 1
DROP=$SIM_PATH
if [[ -z $PLAIN || -z $SPLIT || -z $UNPLUG || -z $LINE || -z $TCP || -z $RTUTCP || -z $DROP ]]; then
    echo "a simulator did not start:" >&2
    cat "$WORK"/*.err >&2
    exit 2
fi

# COM12 is there to see that ports from 10 up open through the device namespace.
for map in "COM5=$PLAIN" "COM12=$PLAIN" "COM6=$SPLIT" "COM7=$UNPLUG" "COM8=$LINE"; do
    timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v "${map%%=*}" /d "${map#*=}" /f \
        >>"$WINELOG" 2>&1 || { cat "$WINELOG"; exit 2; }
done
# The port mappings are read when the wineserver starts its services.
timeout 30 wineserver -k >/dev/null 2>&1 || true
timeout 30 wineserver -w >/dev/null 2>&1 || true

ANSWER="01 04 02 00 64 B8 DB"  # register 0x1100 holds 100

run() {  # port [line settings], then prints the program's output; returns its exit code
    timeout 60 wine "$EXE" "$1" 1100 ${2:+"$2"} 2>>"$WINELOG" | tr -d '\r'
    return "${PIPESTATUS[0]}"
}

out=$(timeout 60 wine "$EXE" --dcb 2>>"$WINELOG" | tr -d '\r')
rc=$?
[[ $rc == 0 && $(grep -c ': ok$' <<<"$out") == 3 ]]
check "the DCB holds the line settings and today's other fields" $? "exit $rc; output:
$out"

for port in 5 12 COM6 "COM8 9600,none,2"; do
    # shellcheck disable=SC2086  # the port and its line settings are two words
    out=$(run $port)
    rc=$?
    good=1
    [[ $rc == 0 ]] && grep -qx "answer: $ANSWER" <<<"$out" &&
        grep -qx "parked-answer: $ANSWER" <<<"$out" && grep -qx "reopen-answer: $ANSWER" <<<"$out" &&
        grep -qx "window-waiting: yes" <<<"$out" && grep -qx "window-close: clean" <<<"$out" &&
        grep -qx "messages: 0" <<<"$out" && good=0
    check "read, close with the reader parked (by the pump, in SendMessage), reopen on port $port" $good "exit $rc; output:
$out"
    grep -E '^(idle-cpu-ms|close-ms):' <<<"$out" | sed "s/^/    port $port: /"
done
TCP_ANSWER="00 01 00 00 00 05 01 04 02 00 64"  # the same, in a Modbus TCP frame
for gateway in "$TCP" "$RTUTCP"; do
    out=$(run "$gateway")
    rc=$?
    want=$ANSWER
    [[ $gateway == tcp://* ]] && want=$TCP_ANSWER
    good=1
    [[ $rc == 0 ]] && grep -qx "answer: $want" <<<"$out" &&
        grep -qx "parked-answer: $want" <<<"$out" && grep -qx "reopen-answer: $want" <<<"$out" &&
        grep -qx "window-waiting: yes" <<<"$out" && grep -qx "window-close: clean" <<<"$out" &&
        grep -qx "messages: 0" <<<"$out" && good=0
    check "read, close with the reader parked (by the pump, in SendMessage), reopen over $gateway" $good "exit $rc; output:
$out"
    grep -E '^(idle-cpu-ms|close-ms):' <<<"$out" | sed "s|^|    $gateway: |"
done
journal=$(cat "$WORK/tcp.journal")
[[ $journal == "$(printf 'R 1100\n%.0s' {1..4})" ]]
check "the gateway heard each of the four reads" $? "journal:
$journal"

out=$(run "$DROP")
rc=$?
good=1
[[ $rc == 3 ]] && grep -qx "answer: $TCP_ANSWER" <<<"$out" && grep -qx "lost: yes" <<<"$out" && good=0
check "a gateway that drops the connection is reported as a lost port" $good "exit $rc; output:
$out"

# Nothing listens on port 1 of the loopback interface (binding it needs root).
for bad in tcp://127.0.0.1:1 rtu+tcp://127.0.0.1; do
    out=$(run $bad)
    rc=$?
    good=1
    [[ $rc == 1 ]] && grep -q "^open failed: $bad: ." <<<"$out" && good=0
    grep '^open failed: ' <<<"$out" | sed 's/^/    /'
    check "$bad fails the open and names itself in the error" $good "exit $rc; output:
$out"
done

for line in "" 9600,none,1 19200,none,2 9600,odd,2; do
    out=$(run COM8 $line)
    rc=$?
    good=1
    [[ $rc == 1 ]] && grep -qx "answer:" <<<"$out" && good=0
    check "a drive at 9600 8N2 does not answer a port set to ${line:-the defaults}" $good "exit $rc; output:
$out"
done
want=$(printf '%s\n' "R 1100" "R 1100" "R 1100" "R 1100" "? link 19200,none,1" \
    "? link 9600,none,1" "? link 19200,none,2" "? link 9600,odd,2")
# The simulator logs a request when it reads it, which may be after the program has gone.
line_journal_complete() { [[ $(cut -d' ' -f1-3 "$WORK/line.journal") == "$want" ]]; }
wait_for 10 line_journal_complete
good=$?
journal=$(cat "$WORK/line.journal")
check "the simulator saw each line setting the port was given" $good "journal:
$journal"

out=$(run COM8 1234,none,1)
rc=$?
good=1
[[ $rc == 1 ]] && grep -qx "open failed: Opening 'COM8': unsupported line settings 1234 8N1" <<<"$out" &&
    good=0
check "unsupported line settings fail the open and say so" $good "exit $rc; output:
$out"

out=$(timeout 60 wine "$EXE" --list-ports 2>>"$WINELOG" | tr -d '\r')
rc=$?
good=0
for port in COM5 COM6 COM7 COM8 COM12; do
    grep -q "^port: $port"$'\t' <<<"$out" || good=1
done
[[ $rc == 0 ]] || good=1
check "the port list holds every mapped port" $good "exit $rc; output:
$out"

journal=$(cat "$WORK/plain.journal")
[[ $journal == "$(printf 'R 1100\n%.0s' {1..8})" ]]
check "the drive heard each of the eight reads on COM5 and COM12" $? "journal:
$journal"

out=$(run 7)
rc=$?
good=1
[[ $rc == 3 ]] && grep -qx "answer: $ANSWER" <<<"$out" && grep -qx "lost: yes" <<<"$out" && good=0
check "an unplugged drive is reported as a lost port" $good "exit $rc; output:
$out"

out=$(run 9)
rc=$?
good=1
[[ $rc == 1 ]] && grep -q "^open failed: Opening 'COM9': " <<<"$out" && good=0
check "a port that is not there names itself in the error" $good "exit $rc; output:
$out"

echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
