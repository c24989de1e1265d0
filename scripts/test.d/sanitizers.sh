#!/usr/bin/env bash
# Every native test under AddressSanitizer + UndefinedBehaviorSanitizer (the asan preset),
# and what starts threads under ThreadSanitizer (the tsan preset): the POSIX serial port's
# tests and the command line against the simulator through the fault matrix (the
# simulator's own tests are left out: it has no thread). The options of each sanitizer
# are in the test presets.
#   scripts/test.d/sanitizers.sh [asan|tsan]      (both when not told)
# Builds what is missing first; scripts/test.sh has built it by then.
set -euo pipefail
cd "$(dirname "$0")/../.."
which=${1:-both}

if [[ $which == asan || $which == both ]]; then
    scripts/preset.sh asan >/dev/null
    # The static checks and the fault matrix run in the release build (scripts/test.sh).
    ctest --preset asan -L 'unit|posix'
fi
if [[ $which == tsan || $which == both ]]; then
    # A race report makes torvane-cli exit 66, which fails its row of the fault matrix.
    scripts/preset.sh tsan >/dev/null
    ctest --preset tsan
fi
