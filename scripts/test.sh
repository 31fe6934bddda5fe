#!/bin/sh
# Installs what is missing, builds with warnings as errors and runs the whole test suite:
#   1. every CTest label (unit, widget, integration, e2e, wincross, lint) on the ci preset;
#   2. unit, widget and integration again under AddressSanitizer + UndefinedBehaviorSanitizer;
#   3. each libFuzzer target for a bounded time (VELTRANA_FUZZ_SECONDS, default 60).
# Arguments go to the first ctest run (e.g. -L unit); with arguments, steps 2 and 3 are skipped.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
scripts/install-deps.sh test
jobs=$(nproc)

cmake --preset ci
cmake --build --preset ci -j"$jobs"
ctest --preset ci "$@"
[ $# -eq 0 ] || exit 0

cmake --preset asan
cmake --build --preset asan -j"$jobs"
ctest --preset asan

fuzz/run.sh "${VELTRANA_FUZZ_SECONDS:-60}"
