#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UBSan (the fuzz preset)
# and runs each for a bounded time (FUZZ_SECONDS, default 60) from the seed corpus in
# tests/fuzz/corpus. Each fuzzer keeps to one core; they all run side by side.
# A longer run: FUZZ_SECONDS=3600 scripts/test.d/fuzz.sh
# Figures go to build-fuzz/fuzz-stats.txt (target, runs, seconds).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-60}
scripts/preset.sh fuzz >/dev/null
targets=(file answers gateway)
# -max_len keeps file inputs near real parameter files (597 lines are about 30 KB); the
# gateway target reads a script of steps and takes none longer than 4096 bytes.
declare -A max_len=([file]=40000 [answers]=40000 [gateway]=4096)
pids=()
for target in "${targets[@]}"; do
    work=build-fuzz/corpus-$target
    mkdir -p "$work"
    timeout $((seconds + 120)) build-fuzz/bin/fuzz-$target -max_total_time="$seconds" \
        -max_len="${max_len[$target]}" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
        "$work" "tests/fuzz/corpus/$target" >"build-fuzz/fuzz-$target.log" 2>&1 &
    pids+=($!)
done
: >build-fuzz/fuzz-stats.txt
status=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    log=build-fuzz/fuzz-$target.log
    if ! wait "${pids[$i]}"; then
        tail -n 40 "$log"
        echo "fuzz-$target found a fault; the input is in the current folder (crash-*)"
        status=1
        continue
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz-$target: $runs inputs in $seconds s, no fault"
    echo "$target $runs $seconds" >>build-fuzz/fuzz-stats.txt
done
exit "$status"
