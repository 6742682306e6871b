#!/usr/bin/env bash
# Runs the test suite of the build made by setup.sh (pass a build directory to test another one).
set -euo pipefail
cd "$(dirname "$0")"
build=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 600
