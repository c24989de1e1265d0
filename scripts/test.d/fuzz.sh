#!/usr/bin/env bash
# Builds the two libFuzzer targets with clang under AddressSanitizer and UBSan and runs each
# for a bounded time (FUZZ_SECONDS, default 60) from the seed corpus in tests/fuzz/corpus.
# A longer run: FUZZ_SECONDS=3600 scripts/test.d/fuzz.sh
# Figures go to build-fuzz/fuzz-stats.txt (target, runs, seconds).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-60}
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTORVANE_FUZZ=ON -DTORVANE_SANITIZE=address,undefined >/dev/null
cmake --build build-fuzz -j2 --target fuzz-file fuzz-answers
: >build-fuzz/fuzz-stats.txt
for target in file answers; do
    work=build-fuzz/corpus-$target
    mkdir -p "$work"
    log=build-fuzz/fuzz-$target.log
    # -max_len keeps file inputs near real parameter files (597 lines are about 30 KB).
    if ! timeout $((seconds + 120)) build-fuzz/bin/fuzz-$target -max_total_time="$seconds" \
        -max_len=40000 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
        "$work" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
        tail -n 40 "$log"
        echo "fuzz-$target found a fault; the input is in the current folder (crash-*)"
        exit 1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz-$target: $runs inputs in $seconds s, no fault"
    echo "$target $runs $seconds" >>build-fuzz/fuzz-stats.txt
done
