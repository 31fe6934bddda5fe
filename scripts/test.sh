#!/bin/sh
# Installs what is missing, builds with warnings as errors and runs the whole test suite.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
scripts/install-deps.sh test
cmake --preset ci
cmake --build --preset ci -j"$(nproc)"
ctest --preset ci "$@"
