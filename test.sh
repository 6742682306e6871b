#!/usr/bin/env bash
# Runs the test suite of the build made by setup.sh (pass a build directory to test another one).
set -euo pipefail
cd "$(dirname "$0")"
build=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" -j"$jobs"
# Many tests spend their time waiting on a program they started or an X server: at least four run at
# once, also on a machine of two cores.
tests_at_once=$(( jobs < 4 ? 4 : jobs ))
ctest --test-dir "$build" --output-on-failure -j"$tests_at_once" --timeout 600
