#!/bin/sh
# The kiosk's systemd unit as systemd reads it: every key known, every value parsed, the program it
# starts present (here: this tree's launcher in place of the installed one). A copy with one key
# misspelt must be reported, so a checker that judges nothing cannot pass.
# Usage: verify-kiosk-unit.sh SOURCE_DIR
set -eu
source=$1
unit=$source/deploy/linux-kiosk/veltrana-kiosk@.service
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

grep -q '^ExecStart=/usr/share/veltrana/kiosk/veltrana-kiosk-x ' "$unit" ||
    { echo "the unit does not start the installed launcher" >&2; exit 1; }
sed "s#/usr/share/veltrana/kiosk/#$source/deploy/linux-kiosk/#" "$unit" >"$work/veltrana-kiosk@tty1.service"
rc=0
systemd-analyze verify --man=no "$work/veltrana-kiosk@tty1.service" >"$work/out" 2>&1 || rc=$?
cat "$work/out"
if [ "$rc" != 0 ] || [ -s "$work/out" ]; then
    echo "systemd-analyze verify found problems in $unit (exit code $rc)" >&2
    exit 1
fi

sed 's/^TTYReset=/TTYRest=/' "$work/veltrana-kiosk@tty1.service" >"$work/misspelt@tty1.service"
systemd-analyze verify --man=no "$work/misspelt@tty1.service" >"$work/misspelt" 2>&1 || true
grep -q "TTYRest" "$work/misspelt" || { echo "a misspelt key went unreported" >&2; exit 1; }
echo "veltrana-kiosk@.service verifies"
