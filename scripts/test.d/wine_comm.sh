#!/usr/bin/env bash
# The Windows serial port under Wine against the drive simulator on a pseudo-terminal
# mapped as a COM port.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec timeout 300 scripts/wine_comm_test.sh
