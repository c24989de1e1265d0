#!/usr/bin/env bash
# Every native test again under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# threaded parts (POSIX serial port, command line against the simulator) under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/../.."
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTORVANE_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j2
(cd build-asan && ctest --output-on-failure -j2 --timeout 600)

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DTORVANE_SANITIZE=thread >/dev/null
cmake --build build-tsan -j2 --target torvane-posix-tests torvane-cli torvane-drivesim torvane-faultmatrix
timeout 900 build-tsan/bin/torvane-posix-tests --gtest_brief=1
# The command line under ThreadSanitizer through every row of the fault matrix: a race
# report makes torvane-cli exit 66, which fails its row.
timeout 1200 build-tsan/bin/torvane-faultmatrix build-tsan/bin --kill-rounds 5 --soak-passes 2
