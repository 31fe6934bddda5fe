#!/bin/sh
# Builds every fuzzer with clang (libFuzzer, ASan, UBSan) and runs each for a bounded time on its
# seed corpus. A crash, a timeout, a sanitizer report or a broken invariant fails the run.
# Usage: fuzz/run.sh [seconds-per-fuzzer]   (default 60)
set -eu
seconds=${1:-60}
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/fuzz"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVELTRANA_FUZZ=ON -DVELTRANA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
failed=""
for fuzzer in "$build"/fuzz/fuzz_*; do
    [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    seeds="$here/fuzz/corpus/${name#fuzz_}"
    corpus="$work/$name"
    mkdir -p "$corpus" "$seeds"
    echo "== $name (${seconds}s)"
    if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$work/$name-" "$corpus" "$seeds" >"$work/$name.log" 2>&1; then
        tail -n 60 "$work/$name.log" >&2
        mkdir -p "$here/build/fuzz-artifacts"
        cp "$work/$name"-* "$here/build/fuzz-artifacts/" 2>/dev/null || true
        failed="$failed $name"
    else
        grep -E 'stat::number_of_executed_units' "$work/$name.log" || true
    fi
done
if [ -n "$failed" ]; then
    echo "fuzzers failed:$failed (artifacts in build/fuzz-artifacts)" >&2
    exit 1
fi
