#!/usr/bin/env bash
# The dialog program under Wine on a private X display (Xvfb): torvane-ui-tests (the
# progress bar, the port list, the profile and the settings, in-process), then
# torvane-gui-driver, which works torvane.exe from outside against drive simulators on
# mapped COM ports and behind a Modbus TCP gateway on 127.0.0.1 (the dialog of old, then the
# settings, compare, verify, backup, retries, another unit, echo removal with a frame gap and
# block reads, a drive that answers after the time-out, the gateway, block reads refused,
# the main dialog's link line, focus, caption and OPEN's folder, all under a Korean locale;
# then the dialogs in English under an English one), then the files, simulator journals and
# timings those passes left, compared with what torvane-cli makes of the same files and
# drives. Leaves pictures of the dialog in
# build-win/screenshots (docs/screenshots holds the README's and the guides' copies; the
# English guide's end in -en). Needs the native
# build (build/) and the Windows build (build-win/).
# Not for the portable tests (torvane-tests) or the serial port's (wine_comm_test.sh).
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build}
BUILD_WIN=${BUILD_WIN:-$ROOT/build-win}
SIM=$BUILD/bin/torvane-drivesim
CLI=$BUILD/bin/torvane-cli
EXE=$BUILD_WIN/bin/torvane.exe
UI_TESTS=$BUILD_WIN/bin/torvane-ui-tests.exe
DRIVER=$BUILD_WIN/bin/torvane-gui-driver.exe
# Pictures go beside the build; SCREENSHOTS=docs/screenshots refreshes the README's.
SCREENSHOTS=${SCREENSHOTS:-$BUILD_WIN/screenshots}
# A prefix of its own: the port map, the font replacement and the virtual desktop set
# here, and the wineserver restarts they need, stay away from the other stages' prefix.
export WINEPREFIX=${GUI_WINEPREFIX:-$BUILD_WIN/wineprefix-gui}

for f in "$SIM" "$CLI" "$EXE" "$UI_TESTS" "$DRIVER"; do
    [[ -x $f || -f $f ]] || { echo "missing $f: build it first" >&2; exit 2; }
done

START=$SECONDS
WORK=$(mktemp -d)
SIM_PIDS=()
XVFB_PID=""
passed=0
failed=0

# Ends what this script started, by pid, each wait bounded; then this prefix's wineserver.
source "$ROOT/scripts/wine_common.sh"
cleanup() { end_started "${SIM_PIDS[@]}" $XVFB_PID; }
trap cleanup EXIT


# --- The display -------------------------------------------------------------------------
# Xvfb picks a free display number itself and writes it to fd 3.
if ! start_xvfb; then
    echo "Xvfb did not start:" >&2
    cat "$WORK/xvfb.log" >&2
    exit 2
fi
echo "display $DISPLAY (Xvfb pid $XVFB_PID), Wine prefix $WINEPREFIX"

# --- Drive simulators and the reference results of torvane-cli ---------------------------

# Starts a simulator in this shell (not in a $(...) subshell, which would keep its pid
# from the cleanup); sim_tty then gives its terminal's path.
start_sim() {  # name, switches...
    local name=$1
    shift
    "$SIM" --journal "$WORK/$name.journal" --max-seconds 900 "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" &
    SIM_PIDS+=($!)
}
sim_tty() {  # name; prints the terminal's path once the simulator has printed it
    wait_for 30 test -s "$WORK/$1.out"
    head -n 1 "$WORK/$1.out"
}

timeout 60 "$SIM" --model large --dump "$WORK/template-large.csv" --dump-only &&
    timeout 60 "$SIM" --model small --dump "$WORK/template-small.csv" --dump-only || exit 2
cp "$WORK/template-large.csv" "$WORK/read.csv"
cp "$WORK/template-large.csv" "$WORK/ref-read.csv"
cp "$WORK/template-small.csv" "$WORK/paced.csv"
cp "$WORK/template-small.csv" "$WORK/ref-paced.csv"
cp "$WORK/template-small.csv" "$WORK/silent.csv"
cp "$WORK/template-small.csv" "$WORK/lost.csv"
cp "$WORK/template-large.csv" "$WORK/gateway.csv"
cp "$WORK/template-large.csv" "$WORK/ref-gateway.csv"
cp "$WORK/template-small.csv" "$WORK/blocks.csv"
cp "$WORK/template-small.csv" "$WORK/late.csv"

# What the command line makes of the same files on drives in the same starting state. The
# gateways are Modbus TCP on the loopback interface, on ports the simulators choose.
start_sim ref-large --model large
start_sim ref-small --model small
start_sim ref-gateway --model large --tcp 0
REF_LARGE=$(sim_tty ref-large)
REF_SMALL=$(sim_tty ref-small)
REF_GATEWAY=$(sim_tty ref-gateway)
timeout 120 "$CLI" read --port "$REF_LARGE" "$WORK/ref-read.csv" >/dev/null 2>"$WORK/cli.log" &&
    timeout 120 "$CLI" read --port "$REF_SMALL" "$WORK/ref-paced.csv" >/dev/null 2>>"$WORK/cli.log" &&
    timeout 120 "$CLI" read --port "$REF_GATEWAY" "$WORK/ref-gateway.csv" >/dev/null 2>>"$WORK/cli.log" || {
    echo "the reference reads failed:" >&2
    cat "$WORK/cli.log" >&2
    exit 2
}
# The write file: two values changed, one of them beyond its limit (as scripts/demo.sh does).
sed -e '4s/Data:[0-9-]*/Data:0999/' -e '5s/Data:[0-9-]*/Data:09999/' "$WORK/ref-read.csv" >"$WORK/write.csv"
cp "$WORK/write.csv" "$WORK/ref-write.csv"
timeout 120 "$CLI" write --port "$REF_LARGE" "$WORK/ref-write.csv" >"$WORK/ref-range.txt" 2>>"$WORK/cli.log"

# The safety net's files. Compare: a drive whose values differ from the starting state in
# three registers; compare-same.csv is its values as read, compare-diff.csv the starting
# state. Verify: a file that changes three registers of a drive that keeps two of them.
# Backup: a file that changes one register, once beside a file named backup (so the
# backup folder cannot be made). Noisy line and unit 5: whole read passes of the small model.
sed -e '4s/Data:[0-9]*/Data:0800/' -e '11s/Data:[0-9]*/Data:0200/' -e '34s/Data:[0-9]*/Data:0300/' \
    "$WORK/ref-read.csv" >"$WORK/values3.csv"
cp "$WORK/ref-read.csv" "$WORK/compare-same.csv"
cp "$WORK/ref-read.csv" "$WORK/compare-diff.csv"
sed -e '6s/Data:[0-9]*/Data:0500/' -e '7s/Data:[0-9]*/Data:0400/' -e '13s/Data:[0-9]*/Data:0600/' \
    "$WORK/ref-paced.csv" >"$WORK/verify.csv"
cp "$WORK/verify.csv" "$WORK/ref-verify.csv"
mkdir -p "$WORK/bk" "$WORK/bk-fail"
sed -e '6s/Data:[0-9]*/Data:0500/' "$WORK/ref-paced.csv" >"$WORK/bk/backup-write.csv"
cp "$WORK/bk/backup-write.csv" "$WORK/bk-fail/backup-write.csv"
: >"$WORK/bk-fail/backup"
cp "$WORK/template-small.csv" "$WORK/noisy.csv"
cp "$WORK/template-small.csv" "$WORK/unit5.csv"
cp "$WORK/template-small.csv" "$WORK/echo.csv"
start_sim ref-compare --model large --values "$WORK/values3.csv"
start_sim ref-verify --model small --ignore-writes D104,D105
REF_COMPARE=$(sim_tty ref-compare)
REF_VERIFY=$(sim_tty ref-verify)
timeout 120 "$CLI" read --port "$REF_COMPARE" "$WORK/compare-same.csv" >/dev/null 2>>"$WORK/cli.log" || {
    echo "the reference read of the compare drive failed:" >&2
    cat "$WORK/cli.log" >&2
    exit 2
}
timeout 120 "$CLI" compare --port "$REF_COMPARE" "$WORK/compare-diff.csv" >"$WORK/ref-compare.txt" 2>>"$WORK/cli.log"
# The compare result's choice of rows to write: three registers of the compare drive
# changed (DRV04 and 1105 beyond their maximum), in a folder of their own for the write's backup.
mkdir -p "$WORK/ch"
sed -e '5s/Data:[0-9]*/Data:09999/' -e '6s/Data:[0-9]*/Data:0007/' -e '8s/Data:[0-9]*/Data:0003/' \
    "$WORK/compare-same.csv" >"$WORK/ch/choose.csv"
timeout 120 "$CLI" write --verify --port "$REF_VERIFY" "$WORK/ref-verify.csv" >"$WORK/ref-verify.txt" 2>>"$WORK/cli.log"

start_sim main --model large
start_sim silent --model small --silent all
start_sim paced --model small --latency 50 --baud 19200
start_sim lost --model small --unplug-after 5
start_sim compare --model large --values "$WORK/values3.csv"
start_sim verify --model small --ignore-writes D104,D105
start_sim backup --model small
start_sim noisy --model small --drop 5 --corrupt 5 --seed 3
start_sim unit5 --model small --unit 5
start_sim echo --model small --echo --timing "$WORK/echo.timing"
start_sim gateway --model large --tcp 0
start_sim blocks --model small --blocks refuse
start_sim late --model small --latency 250,650,50
start_sim find --model small --line 9600,even,1 --unit 7
MAIN=$(sim_tty main)
SILENT=$(sim_tty silent)
PACED=$(sim_tty paced)
LOST=$(sim_tty lost)
COMPARE=$(sim_tty compare)
VERIFY=$(sim_tty verify)
BACKUP=$(sim_tty backup)
NOISY=$(sim_tty noisy)
UNIT5=$(sim_tty unit5)
ECHO=$(sim_tty echo)
GATEWAY=$(sim_tty gateway)
BLOCKS=$(sim_tty blocks)
LATE=$(sim_tty late)
FIND=$(sim_tty find)
if [[ -z $MAIN || -z $SILENT || -z $PACED || -z $LOST || -z $REF_LARGE || -z $COMPARE || -z $VERIFY ||
    -z $BACKUP || -z $NOISY || -z $UNIT5 || -z $ECHO || -z $GATEWAY || -z $BLOCKS || -z $LATE || -z $FIND ]]; then
    echo "a simulator did not start:" >&2
    cat "$WORK"/*.err >&2
    exit 2
fi

# --- The Wine prefix ---------------------------------------------------------------------
# COM5 a drive, COM6 a drive that never answers, COM7 a drive that goes away after five
# answers, COM12 a slow small drive (a port from 10 up, which the dialog must list in its
# place), COM9 a port whose device is missing; COM13 to COM18 the safety net's drives:
# compare, verify, backup, noisy line, unit 5, an adapter that echoes; COM19 a drive that
# refuses block reads; COM20 a drive whose first answers come after 250 and 650 ms; COM21
# a drive at 9600 8E1, unit 7, for 자동 찾기.
# The dialog's font, 굴림, is not on Linux: NanumGothic (fonts-nanum) stands in.
# A virtual desktop gives the windows the frames and captions that Wine draws itself.
FACE=$(fc-list : family | tr ',' '\n' | grep -x 'NanumGothic' | head -n 1)
[[ -n $FACE ]] || { echo "fonts-nanum is missing (no NanumGothic)" >&2; exit 2; }
{
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
    printf '"굴림"="%s"\r\n"Gulim"="%s"\r\n\r\n' "$FACE" "$FACE"
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\r\n"Desktop"="Default"\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\r\n"Default"="1024x768"\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
    printf '"COM5"="%s"\r\n"COM6"="%s"\r\n"COM7"="%s"\r\n"COM12"="%s"\r\n"COM9"="%s"\r\n' \
        "$MAIN" "$SILENT" "$LOST" "$PACED" "/dev/torvane-no-such-port"
    printf '"COM13"="%s"\r\n"COM14"="%s"\r\n"COM15"="%s"\r\n"COM16"="%s"\r\n"COM17"="%s"\r\n' \
        "$COMPARE" "$VERIFY" "$BACKUP" "$NOISY" "$UNIT5"
    printf '"COM18"="%s"\r\n"COM19"="%s"\r\n"COM20"="%s"\r\n' "$ECHO" "$BLOCKS" "$LATE"
    printf '"COM21"="%s"\r\n' "$FIND"
    # COM12 as Device Manager would list an adapter, under its name (the closed port list
    # must show it whole), and the user's documents in the work folder, where the first
    # OPEN starts.
    printf '\r\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Enum\\ROOT\\PORTS\\0000]\r\n'
    printf '"ClassGUID"="{4d36e978-e325-11ce-bfc1-08002be10318}"\r\n"Class"="Ports"\r\n'
    printf '"FriendlyName"="USB Serial Port (COM12)"\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Enum\\ROOT\\PORTS\\0000\\Device Parameters]\r\n'
    printf '"PortName"="COM12"\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders]\r\n'
    printf '"Personal"="%s"\r\n' "$(winpath "$WORK/docs" | sed 's/\\/\\\\/g')"
} | iconv -f UTF-8 -t UTF-16 >"$WORK/settings.reg"
if ! wine_run 300 true || ! wine_run 120 wine regedit /S "$(winpath "$WORK/settings.reg")"; then
    echo "the Wine prefix could not be set up:" >&2
    cat "$WORK/wine.log" >&2
    exit 2
fi
# Port mappings and the desktop are taken up when the wineserver starts its services.
timeout 30 wineserver -k >/dev/null 2>&1 || true
timeout 30 wineserver -w >/dev/null 2>&1 || true

# The program runs from a folder of its own, beside its profile: PORT=4 chooses COM5 (the
# old list's fifth port) at start-up and FUNC means nothing to the port. TIMEOUT is longer
# than the default so that a drive that goes away is told apart from a silent one even on
# a slow machine. The keys the settings dialog writes are missing: the dialog of old must
# work as it always did. (The safety net's part of the driver deletes this profile and has
# the program write its own.)
ANSWER_TIMEOUT_MS=2000
mkdir -p "$WORK/app" "$WORK/shots" "$WORK/docs"
cp "$EXE" "$WORK/app/torvane.exe"
printf '[통신환경]\r\nPORT=4\r\nFUNC=1\r\nTIMEOUT=%s\r\n' "$ANSWER_TIMEOUT_MS" | iconv -f UTF-8 -t UTF-16 >"$WORK/app/torvane.ini"

# --- In-process tests of the controls -----------------------------------------------------
wine_run 300 wine "$UI_TESTS" --gtest_brief=1 | tr -d '\r' >"$WORK/ui-tests.out"
rc=${PIPESTATUS[0]}
check "torvane-ui-tests (progress bar, port list, profile, settings)" "$rc" "$(grep -v '^\[ *OK' "$WORK/ui-tests.out")"

# --- The program, driven from outside ---------------------------------------------------------

# Takes the pictures the driver asks for: NAME.rect -> NAME.png, cut from the screen.
take_pictures() {
    local rect name x y w h
    while kill -0 "$1" 2>/dev/null; do
        for rect in "$WORK"/shots/*.rect; do
            [[ -e $rect ]] || continue
            name=${rect%.rect}
            [[ -e $name.png ]] && continue
            read -r x y w h <"$rect"
            if timeout 30 import -window root -crop "${w}x${h}+${x}+${y}" +repage "$name.tmp.png" 2>>"$WORK/import.log"; then
                mv "$name.tmp.png" "$name.png"
            fi
        done
        sleep 0.1
    done
}

# The driver runs twice: the Korean scenarios under a Korean locale, as on a Korean
# Windows (Wine's own buttons and dialogs then read 확인, 열기: the guide's pictures show
# what its readers see), and the English dialogs under an English one. The Korean locale is
# made here, into the work folder, from the system's locale sources.
drive() {  # part, then the locale's variables
    local part=$1
    shift
    (
        env "$@" "$ROOT/scripts/wine_env.sh" timeout 900 wine "$DRIVER" \
            --exe "$(winpath "$WORK/app/torvane.exe")" --part "$part" \
            --work "$(winpath "$WORK")" --shots "$(winpath "$WORK/shots")" \
            --port COM5 --silent-port COM6 --paced-port COM12 --missing-port COM9 --lost-port COM7 \
            --timeout "$ANSWER_TIMEOUT_MS" --compare-port COM13 --verify-port COM14 \
            --backup-port COM15 --noisy-port COM16 --unit-port COM17 --echo-port COM18 \
            --gateway "$GATEWAY" --blocks-port COM19 --late-port COM20 --find-port COM21 2>>"$WORK/wine.log"
        echo $? >"$WORK/driver-$part.rc"
    ) | tr -d '\r' >"$WORK/driver-$part.out" &
    local driver=$!
    take_pictures "$driver" &
    local pictures=$!
    wait "$driver"
    wait "$pictures"
    # The next part's locale is taken up by a wineserver of its own.
    timeout 30 wineserver -w >/dev/null 2>&1 || true
    rc=$(cat "$WORK/driver-$part.rc" 2>/dev/null || echo 1)
    sed 's/^/    /' "$WORK/driver-$part.out"
}

mkdir -p "$WORK/locale"
if localedef -i ko_KR -f UTF-8 "$WORK/locale/ko_KR.UTF-8" >"$WORK/localedef.log" 2>&1; then
    korean=(LOCPATH="$WORK/locale" LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8)
    where="under a Korean locale"
else
    korean=(LANG=C.UTF-8 LC_ALL=C.UTF-8)
    where="under C.UTF-8: no Korean locale ($(head -n 1 "$WORK/localedef.log"))"
fi
drive korean "${korean[@]}"
check "torvane-gui-driver, the Korean scenarios $where ($(grep -c '^ok:' "$WORK/driver-korean.out") checks passed)" "$rc" \
    "$(grep '^FAILED' -A1 "$WORK/driver-korean.out")"
drive english LANG=C.UTF-8 LC_ALL=C.UTF-8
check "torvane-gui-driver, the dialogs in English under C.UTF-8 ($(grep -c '^ok:' "$WORK/driver-english.out") checks passed)" "$rc" \
    "$(grep '^FAILED' -A1 "$WORK/driver-english.out")"

# --- What the passes left behind -------------------------------------------------------------
cmp -s "$WORK/read.csv" "$WORK/ref-read.csv"
check "the read pass saved the same bytes as torvane-cli (large model, $(wc -l <"$WORK/ref-read.csv") lines)" $? \
    "$(cmp "$WORK/read.csv" "$WORK/ref-read.csv" 2>&1)"
cmp -s "$WORK/paced.csv" "$WORK/ref-paced.csv"
check "the paced read pass on COM12 saved the same bytes as torvane-cli (small model)" $? \
    "$(cmp "$WORK/paced.csv" "$WORK/ref-paced.csv" 2>&1)"

# The main drive heard the read pass, then the write pass, exactly as from the command line.
# The simulators log each request as they read it, in their own time: each journal is
# given a while to hold what it must before it is judged.
wait_for 10 cmp -s "$WORK/main.journal" "$WORK/ref-large.journal"
diff "$WORK/main.journal" "$WORK/ref-large.journal" >"$WORK/journal.diff"
check "the drive heard the same requests as from torvane-cli ($(grep -c '^R ' "$WORK/main.journal") reads, $(grep -c '^W ' "$WORK/main.journal") writes)" $? \
    "$(head "$WORK/journal.diff")"
diff <(tr -d '\r' <"$WORK/write-range.txt" 2>/dev/null) <(iconv -f CP949 -t UTF-8 "$WORK/ref-range.txt" | tr -d '\r') \
    >"$WORK/range.diff"
check "the range report in the dialog equals torvane-cli's" $? "$(head "$WORK/range.diff")"
# After the first pass's answer was given up, the second pass's first frame is the link's
# fence (a read of two registers) before its own request.
silent_asked_twice() {
    local j
    j=$(cat "$WORK/silent.journal")
    [[ $j == "$(printf 'R D0FF\nR D0FF')" || $j == "$(printf 'R D0FF\nR D0FF 2')" ]]
}
wait_for 10 silent_asked_twice
check "the silent drive was asked once per pass: the time-out ended the first, Disconnect the second" $? \
    "$(cat "$WORK/silent.journal")"

# The safety net: the compare's rows and saved values, the verify's rows, the backup, and
# the read passes over a noisy line and from unit 5, against torvane-cli's.
diff <(tr -d '\r' <"$WORK/compare-clipboard.txt" 2>/dev/null) \
    <(sed -n 's/^ADDR://p' "$WORK/ref-compare.txt") >"$WORK/compare.diff"
check "the compare's rows copied from the dialog equal torvane-cli compare's ($(grep -c '^ADDR:' "$WORK/ref-compare.txt") differences)" $? \
    "$(head "$WORK/compare.diff")"
cmp -s "$WORK/compare-saved.csv" "$WORK/compare-same.csv"
check "드라이브 값 저장 saved the same bytes as torvane-cli's read of the drive" $? \
    "$(cmp "$WORK/compare-saved.csv" "$WORK/compare-same.csv" 2>&1)"
diff <(tr -d '\r' <"$WORK/verify-range.txt" 2>/dev/null) <(tr -d '\r' <"$WORK/ref-verify.txt") >"$WORK/verify.diff"
check "the verify's rows in the range report box equal torvane-cli write --verify's ($(grep -c '^ADDR:.*SENT:' "$WORK/ref-verify.txt") registers)" $? \
    "$(head "$WORK/verify.diff")"
backups=("$WORK"/bk/backup/*.csv)
[[ ${#backups[@]} == 1 && -f ${backups[0]} ]] && cmp -s "${backups[0]}" "$WORK/ref-paced.csv"
check "the backup before write holds the same bytes as torvane-cli's read of the drive before it" $? \
    "$(ls "$WORK/bk/backup" 2>&1; cmp "${backups[0]}" "$WORK/ref-paced.csv" 2>&1)"
for name in noisy unit5; do
    cmp -s "$WORK/$name.csv" "$WORK/ref-paced.csv"
    check "the read pass $([[ $name == noisy ]] && echo 'over the noisy line (3 retries)' || echo 'from unit 5') saved the same bytes as torvane-cli" $? \
        "$(cmp "$WORK/$name.csv" "$WORK/ref-paced.csv" 2>&1)"
done
wait_for 10 grep -q '^? ' "$WORK/unit5.journal"
check "the unit-5 drive heard requests for another unit before the unit was set" $? "$(head -n 3 "$WORK/unit5.journal")"

# Echo removal, the frame gap and block reads, set in the dialog: the read through the
# echoing adapter saved what a plain read saves, and no request came less than the gap (30
# ms) after the answer before it. The drive's clock stamps both: the program cannot have
# heard the answer before it was written, so the silence it kept is at least this long.
cmp -s "$WORK/echo.csv" "$WORK/ref-paced.csv"
check "the read pass through the echoing adapter (echo removal, 30 ms gap, blocks of 125) saved the same bytes as torvane-cli" $? \
    "$(cmp "$WORK/echo.csv" "$WORK/ref-paced.csv" 2>&1)"
gap=$(awk '$1 == "A" { a = $2 } $1 == "Q" && a != "" { d = $2 - a; if (min == "" || d < min) min = d }
    END { if (min != "") printf "%.1f", min / 1e6 }' "$WORK/echo.timing" 2>/dev/null)
[[ -n $gap ]] && awk -v g="$gap" 'BEGIN { exit !(g >= 30) }'
check "the echoing drive heard each request at least 30 ms after its last answer (least: ${gap:-none} ms)" $? \
    "$(head -n 6 "$WORK/echo.timing" 2>&1)"

# The gateway and the refused block reads: the dialog saved what torvane-cli saves.
cmp -s "$WORK/gateway.csv" "$WORK/ref-gateway.csv"
check "the read pass through the Modbus TCP gateway ($GATEWAY) saved the same bytes as torvane-cli read --port tcp://..." $? \
    "$(cmp "$WORK/gateway.csv" "$WORK/ref-gateway.csv" 2>&1)"
cmp -s "$WORK/blocks.csv" "$WORK/ref-paced.csv"
check "the read pass with blocks of 125 refused by the drive saved the same bytes as torvane-cli" $? \
    "$(cmp "$WORK/blocks.csv" "$WORK/ref-paced.csv" 2>&1)"

# --- Pictures ----------------------------------------------------------------------------------
shots=0
mkdir -p "$SCREENSHOTS"
for png in "$WORK"/shots/*.png; do
    [[ -e $png ]] || continue
    cp "$png" "$SCREENSHOTS/"
    shots=$((shots + 1))
done
[[ $shots == 17 ]]
check "seventeen pictures in $SCREENSHOTS (the guide's in Korean and with -en in English)" $? "$(ls "$WORK/shots")"

echo "$passed passed, $failed failed ($((SECONDS - START)) s)"
if [[ $failed != 0 ]]; then
    echo "Wine's own output:"
    tail -n 30 "$WORK/wine.log" | sed 's/^/    /'
fi
[[ $failed == 0 ]]
