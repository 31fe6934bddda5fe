#!/bin/sh
# Runs clang-tidy (the checks of the repository's .clang-tidy, every one an error) over our own
# sources as the build tree compiles them, several files at once. Generated files (moc, autogen)
# and anything outside src/, tools/ and tests/ are left out. Fails, listing the findings, on any.
# Usage: check-tidy.sh CLANG_TIDY SOURCE_DIR BUILD_DIR
set -eu
clang_tidy=$1
root=$2
build=$3
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json" >&2; exit 1; }
files=$(sed -n 's/^  "file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
    grep -E "^$root/(src|tools|tests)/" | grep -v -e '_autogen/' -e '/node_modules/' | sort -u)
[ -n "$files" ] || { echo "no sources of ours in $build/compile_commands.json" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
# shellcheck disable=SC2086
printf '%s\n' $files | xargs -P "$(nproc)" -n 4 "$clang_tidy" -p "$build" --quiet >"$out" 2>&1 || status=$?
if [ "$status" != 0 ]; then
    grep -E ': (warning|error): ' "$out" | sort -u >&2 || cat "$out" >&2
    echo "clang-tidy found the problems above" >&2
    exit 1
fi
echo "clang-tidy clean: $(printf '%s\n' $files | wc -l) files"
