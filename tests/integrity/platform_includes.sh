#!/bin/sh
# The platform folder sits below the rest of integrity: its files include project headers from
# that folder only, so a backend reaches the layer above through what it was handed.
#   platform_includes.sh SOURCE_DIR
set -eu
dir="$1/src/integrity/platform"
[ -d "$dir" ] || { echo "no folder $dir" >&2; exit 2; }
fail=0
for file in "$dir"/*; do
    # Quoted includes only: system and Qt headers are the platform's own business.
    grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | while IFS= read -r line; do
        target=$(echo "$line" | sed 's/^[^"]*"\([^"]*\)".*/\1/')
        case "$target" in
        integrity/platform/*) ;;
        */*) echo "${file#"$1"/}:${line%%:*}: includes $target from above the platform folder"; exit 1 ;;
        *) [ -f "$dir/$target" ] || { echo "${file#"$1"/}:${line%%:*}: includes $target"; exit 1; } ;;
        esac
    done || fail=1
done
exit $fail
