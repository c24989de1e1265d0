#!/usr/bin/env bash
# The fault matrix: torvane-cli against torvane-drivesim under every fault switch and with
# bad files, plus kills during the save (built natively by scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
timeout 600 build/bin/torvane-faultmatrix build/bin --kill-rounds 40
