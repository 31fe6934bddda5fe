#!/bin/bash
# Runs a Qt test binary; when one or two of its rows fail, each is run once more on its own, and the
# test passes only if every one of them passes then. For the headless compositor tests alone: cage's
# headless output now and then keeps showing a window's first picture until another window appears
# (docs/reliability.md), which no program can draw around. More failures than that are a fault.
# Usage: rerun-failed-rows.sh BINARY [ARGS...]
set -u
binary=$1
shift
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$binary" "$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
[ "$rc" -ne 0 ] || exit 0

# "FAIL!  : Class::function(row) ..." -> "function:row", or "function" for a test without rows
mapfile -t rows < <(sed -n 's/^FAIL!  : [A-Za-z0-9_]*::\([A-Za-z0-9_]*\)(\([^)]*\)).*/\1:\2/p' "$log" |
    sed 's/:$//' | sort -u)
if [ "${#rows[@]}" -eq 0 ] || [ "${#rows[@]}" -gt 2 ]; then
    echo "rerun-failed-rows: ${#rows[@]} failed rows, not run again" >&2
    exit "$rc"
fi
for row in "${rows[@]}"; do
    echo "rerun-failed-rows: running $row once more" >&2
    "$binary" "$row" || exit 1
done
echo "rerun-failed-rows: every failed row passed when run again" >&2
exit 0
