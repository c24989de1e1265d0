#!/usr/bin/env bash
# Runs every test of TORVANE from a clean clone: installs what is missing, then builds the
# configurations of CMakePresets.json and runs their tests, the quick static checks first.
# A failed build ends the run at once (every stage after it needs it); a failed test stage
# is counted and the run goes on. Each stage prints its time, and the end lists them all.
# Usage: scripts/test.sh
# Not for one group alone: ctest --preset native -L static|faults, ctest --preset windows...
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh || exit 1

passed=0
failed=0
times=()
start_all=$SECONDS
summary() {
    echo "=== stage times:"
    printf '    %s\n' "${times[@]}"
    echo "=== total: $((SECONDS - start_all)) s"
    echo "summary: $passed passed, $failed failed"
}
count() {  # count NAME SECONDS STATUS : one stage's result into the counts and the times
    if (($3 == 0)); then
        passed=$((passed + 1))
        echo "=== $1: ok ($2 s)"
        times+=("$(printf '%-28s %5d s  ok' "$1" "$2")")
    else
        failed=$((failed + 1))
        echo "=== $1: FAILED ($2 s)"
        times+=("$(printf '%-28s %5d s  FAILED' "$1" "$2")")
    fi
}
stage() {  # stage NAME COMMAND... : runs one stage and counts it; returns its status
    local name=$1
    shift
    echo "=== $name"
    local start=$SECONDS status=0
    "$@" || status=$?
    count "$name" $((SECONDS - start)) "$status"
    return "$status"
}

# A stage that mostly waits (time-outs, terminals) runs beside the builds that follow it,
# which keep both cores busy: its own process group, its output kept until join_stages.
work=$(mktemp -d)
side_names=()
side_pids=()
side_stage() {  # side_stage NAME COMMAND...
    local log=$work/side-${#side_pids[@]}
    echo "=== $1: started beside the next stages (its output comes when they are done)"
    side_names+=("$1")
    shift
    setsid bash -c 'start=$SECONDS; "$@"; status=$?; echo $((SECONDS - start)) >"$0.took"; exit $status' \
        "$log" "$@" >"$log" 2>&1 </dev/null &
    side_pids+=($!)
}
join_stages() {  # waits for the side stages, then shows and counts each
    local i status
    for i in "${!side_pids[@]}"; do
        status=0
        wait "${side_pids[$i]}" || status=$?
        echo "=== ${side_names[$i]} (beside the stages above)"
        cat "$work/side-$i"
        count "${side_names[$i]}" "$(cat "$work/side-$i.took" 2>/dev/null || echo 0)" "$status"
    done
    side_names=()
    side_pids=()
}
end_side_stages() {  # by their process groups, which hold nothing else
    local pid
    for pid in "${side_pids[@]}"; do kill -- "-$pid" 2>/dev/null; done
    for pid in "${side_pids[@]}"; do wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap end_side_stages EXIT

build() {  # build NAME PRESET [TARGET...] : a build stage; a failure ends the run
    local name=$1
    shift
    if ! stage "$name" scripts/preset.sh "$@"; then
        echo "=== stopped: the $name failed, and every later stage needs it"
        end_side_stages
        summary
        exit 1
    fi
}

# Static checks: they read the sources only (configuring is all they need).
build "configure" --configure native
stage "static checks" ctest --preset native -L static

# Linux: the programs in the release configuration, against every fault; the tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, which runs each of them once for both
# (the Windows build runs the same portable tests optimised); what starts threads again
# under ThreadSanitizer. The fault matrices wait out time-outs most of the time, so each
# runs beside a build.
build "native build" native torvane-cli torvane-drivesim torvane-faultmatrix
side_stage "faults" ctest --preset native -L faults
# Modbus implementations nobody here wrote: a pymodbus slave and mbpoll.
stage "third-party peers" scripts/test.d/peers.sh
build "asan build" asan
stage "native tests (asan, ubsan)" scripts/test.d/sanitizers.sh asan
build "tsan build" tsan
side_stage "threads (tsan)" scripts/test.d/sanitizers.sh tsan

# The builds and the fuzzers keep both cores busy while the matrices wait; the Windows
# stages after them run alone, since a dialog under Wine is slow enough on a quiet machine.
build "windows build" windows
build "fuzz build" fuzz
stage "fuzz" scripts/test.d/fuzz.sh
join_stages

# Windows: the portable tests under Wine, the serial port, the dialog, the DPI.
stage "windows tests under wine" ctest --preset windows
stage "wine_comm" scripts/test.d/wine_comm.sh
stage "gui" scripts/test.d/gui.sh
stage "dpi" scripts/test.d/dpi.sh

# The release packages: the 32-bit programs are built here, the rest by now.
build "windows32 build" windows32 torvane torvane-cli
stage "packages" scripts/test.d/packages.sh

summary
[ "$failed" -eq 0 ]
