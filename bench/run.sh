#!/bin/sh
# Builds Veltrana and its benchmarks in Release, runs every benchmark against its baseline and writes
# docs/performance.md.
# Usage: bench/run.sh [--quick] [--rounds N] [--long-rounds N] [--skip-long] [--output FILE]
#   --quick   fewer rounds, 20 s idle windows and a 2-minute memory run (for iteration; the full run
#             keeps 60 s windows and the 10-minute runs, about 70 minutes in all)
# Needs what scripts/install-deps.sh test installs; Chromium (apt package chromium) is optional.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${VELTRANA_BENCH_BUILD:-$root/build/bench}

missing=""
for tool in cmake ninja g++ python3 openssl certutil Xvfb openbox dbus-daemon xdotool curl sha256sum; do
    command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if [ -n "$missing" ]; then
    echo "bench/run.sh: missing:$missing (run scripts/install-deps.sh test)" >&2
    exit 1
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build"
exec python3 "$here/driver.py" --build "$build" --source "$root" "$@"
