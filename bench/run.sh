#!/bin/sh
# Builds Veltrana and its benchmarks in Release, runs every benchmark against its baseline and writes
# docs/performance.md.
# Usage: bench/run.sh [--quick] [--rounds N] [--parts LIST] [--output FILE] [--report-only RAW_JSON]
#   --quick   few rounds, 15 s idle windows and 2-minute memory runs, about 10 minutes (for
#             iteration; the full run, 40 start-up rounds, 60 s windows and 10-minute memory runs,
#             takes about 50 minutes)
# Needs what scripts/install-deps.sh bench installs (Chromium, the baseline browser, and matplotlib
# for the plots; without them the report lacks those columns and plots).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${VELTRANA_BENCH_BUILD:-$root/build/bench}

missing=""
for tool in cmake ninja g++ python3 openssl certutil Xvfb openbox dbus-daemon xdotool curl sha256sum unshare; do
    command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if [ -n "$missing" ]; then
    echo "bench/run.sh: missing:$missing (run scripts/install-deps.sh bench)" >&2
    exit 1
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${VELTRANA_BENCH_JOBS:-5}"
# Debian's own interpreter, where its python3-matplotlib is installed (not one earlier on PATH).
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
exec "$python" "$here/driver.py" --build "$build" --source "$root" "$@"
