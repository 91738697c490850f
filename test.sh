#!/usr/bin/env bash
# Installs what is missing, builds from scratch and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
rm -rf build
bash scripts/build.sh build
# Most tests wait on real programs (driver, panel, simulated sensor, X server) rather than
# compute, so four at a time keep two cores busy.
cd build && ctest --output-on-failure -j4 --timeout 300
