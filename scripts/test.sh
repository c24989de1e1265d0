#!/usr/bin/env bash
# Runs every test of TORVANE from a clean clone: installs what is missing, builds the native
# and the Windows configuration, runs the native tests with CTest and the Windows tests
# under Wine (headless). Usage: scripts/test.sh
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh || exit 1

passed=0
failed=0
stage() {  # stage NAME COMMAND... : runs one stage and counts it
    local name=$1
    shift
    echo "=== $name"
    local start=$SECONDS
    if "$@"; then
        passed=$((passed + 1))
        echo "=== $name: ok ($((SECONDS - start)) s)"
    else
        failed=$((failed + 1))
        echo "=== $name: FAILED ($((SECONDS - start)) s)"
    fi
}

build_native() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_WERROR=ON >/dev/null && cmake --build build -j2
}
build_windows() {
    cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTORVANE_WERROR=ON >/dev/null &&
        cmake --build build-win -j2
}
native_tests() {
    (cd build && ctest --output-on-failure -j2 --timeout 300)
}
windows_tests() {
    scripts/wine_env.sh timeout 600 wine build-win/bin/torvane-tests.exe --gtest_brief=1
}

stage "native build" build_native
stage "windows build" build_windows
stage "native tests" native_tests
stage "windows tests under wine" windows_tests
for extra in scripts/test.d/*.sh; do
    [ -e "$extra" ] || continue
    stage "$(basename "$extra" .sh)" "$extra"
done

echo "summary: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
