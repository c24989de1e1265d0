#!/usr/bin/env bash
# Configures and builds one configuration of CMakePresets.json, as every script here does:
#   scripts/preset.sh PRESET [TARGET...]     (no target: what the build preset names)
#   scripts/preset.sh --configure PRESET     (configure only)
# Not for installing what a build needs (scripts/setup.sh) nor for running tests
# (ctest --preset PRESET).
set -euo pipefail
cd "$(dirname "$0")/.."

configure_only=0
if [[ ${1:-} == --configure ]]; then
    configure_only=1
    shift
fi
preset=${1:?usage: scripts/preset.sh [--configure] PRESET [TARGET...]}
shift

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake --preset "$preset" >"$log" 2>&1; then
    # A tree configured before the presets, with Makefiles, cannot be taken over by Ninja
    # as it is: configure it afresh (the sources' objects are built again).
    if grep -q "Does not match the generator used previously" "$log"; then
        cmake --preset "$preset" --fresh >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
    else
        cat "$log" >&2
        exit 1
    fi
fi
((configure_only)) && exit 0
if (($#)); then
    exec cmake --build --preset "$preset" --target "$@"
fi
exec cmake --build --preset "$preset"
