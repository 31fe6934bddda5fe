#!/bin/sh
# Fails, listing the files, when any C++ source of ours differs from what clang-format makes of it.
set -eu
clang_format=$1
root=$2
cd "$root"
bad=""
for f in $(git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests tools bench -name '*.cpp' -o -name '*.h'); do
    [ -f "$f" ] || continue
    if ! "$clang_format" --dry-run --Werror "$f" >/dev/null 2>&1; then
        bad="$bad $f"
    fi
done
if [ -n "$bad" ]; then
    echo "not clang-format clean:$bad" >&2
    exit 1
fi
