# Shell pieces shared by the scripts that run the Windows programs under Wine (sourced,
# not run). They expect ROOT (the repository) and WORK (a scratch folder) to be set.

# Ends the processes given (started by the calling script), each wait bounded, then this
# prefix's wineserver, then removes $WORK. For the callers' EXIT traps.
end_started() {  # pid...
    local pid i
    for pid in "$@"; do
        kill "$pid" 2>/dev/null || continue
        for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    timeout 30 wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WORK"
}

source "$ROOT/scripts/check.sh"

wine_run() {  # seconds, command...: under the prefix's settings, bounded, Wine's chatter to the log
    local limit=$1
    shift
    timeout "$limit" "$ROOT/scripts/wine_env.sh" "$@" 2>>"$WORK/wine.log"
}

# Runs a command again until it succeeds or the seconds are up: for files and journals
# that another process writes in its own time, which a single look could catch too early.
wait_for() {  # seconds, command...
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < end)) || return 1
        sleep 0.1
    done
}

winpath() { local p=${1//\//\\}; echo "Z:$p"; }  # a Linux path as Wine's Z: drive sees it

# Starts Xvfb on a display number it picks itself and exports DISPLAY; XVFB_PID is set for
# the caller's cleanup. Returns 1 (with the log in $WORK/xvfb.log) when it does not start.
# The screen is 1024x768 unless given (WIDTHxHEIGHTxDEPTH): a dialog at 192 DPI needs more.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 "${1:-1024x768x24}" -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
    XVFB_PID=$!
    local i
    for i in $(seq 100); do [[ -s $WORK/display ]] && break; sleep 0.1; done
    [[ -s $WORK/display ]] || return 1
    export DISPLAY=:$(head -n 1 "$WORK/display")
}
