#!/usr/bin/env bash
# The benchmark (not a test: it asserts nothing and scripts/test.sh does not run it).
# Builds an optimised native tree in build-bench/, the libmodbus peer master and the C
# start-up yardstick, and writes docs/performance.md.   BENCH_RUNS=5 scripts/bench.sh
# BENCH_GUI=0 leaves out torvane.exe under Wine (section 4), which builds two more trees.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
need=()
for p in libmodbus-dev valgrind python3 pkg-config; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if ((${#need[@]})); then
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
scripts/preset.sh bench
gcc -O2 -Wall -Wextra -o build-bench/peer_master bench/peer_master.c $(pkg-config --cflags --libs libmodbus)
gcc -O2 -Wall -Wextra -o build-bench/tiny_version bench/tiny_version.c
exec python3 bench/run_bench.py
