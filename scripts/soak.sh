#!/bin/sh
# Soak run, not part of the suite: the real program against the demo tracker for MINUTES (default
# 30) with every interval at its lower bound, on a private virtual display, HOME and trust store.
# Prints the program's memory (anonymous and proportional, PSS, of the main process; PSS with its
# web-engine helpers), its open descriptors and threads at start (after one minute of warm-up),
# every five minutes and at the end. PSS and private memory count library pages that are shared
# or not depending on what else runs on the machine; anonymous memory (the heap) does not.
# Usage: scripts/soak.sh [MINUTES] [BINDIR]   (BINDIR defaults to build/ci/bin; build it first)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-30}
bin=${2:-$here/build/ci/bin}
[ -x "$bin/veltrana" ] && [ -x "$bin/demo-tracker" ] || { echo "soak: build first ($bin)" >&2; exit 2; }

root=$(mktemp -d "${TMPDIR:-/tmp}/veltrana-soak.XXXXXX")
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    [ -n "${VELTRANA_KEEP_SOAK:-}" ] || rm -rf "$root"
}
trap cleanup EXIT INT TERM

export HOME="$root/home" XDG_RUNTIME_DIR="$root/run" TMPDIR="$root/tmp"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME/.pki/nssdb" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset SSH_CONNECTION SSH_CLIENT SSH_TTY XRDP_SESSION WAYLAND_DISPLAY || true
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

"$here/tools/demo-tracker/make-certs.sh" "$root/certs"
certutil -d "sql:$HOME/.pki/nssdb" -N --empty-password
certutil -d "sql:$HOME/.pki/nssdb" -A -n "Veltrana soak CA" -t "C,," -i "$root/certs/ca.pem"

# Waits up to ten seconds for a file to be written; $2 names what was expected in the failure.
await_file() {
    i=0
    while [ ! -s "$1" ]; do
        i=$((i + 1)); [ $i -lt 100 ] || { echo "soak: $2 did not start" >&2; exit 1; }
        sleep 0.1
    done
}

"$bin/demo-tracker" --port 0 --cert "$root/certs/server.pem" --key "$root/certs/server.key" \
    --ready-file "$root/port" 2>"$root/tracker.log" &
pids="$!"
await_file "$root/port" "the demo tracker"
base="https://localhost:$(cat "$root/port")"

# Shortest intervals; the probes a build machine or virtual machine trips over are switched off.
sed -e "s|@BASE@|$base|g" -e "s|@CA@|$root/certs/ca.pem|g" \
    -e 's|"scanIntervalMs": [0-9]*|"scanIntervalMs": 500|' \
    -e 's|"watermarkRefreshMs": [0-9]*|"watermarkRefreshMs": 500|' \
    -e 's|"examPollIntervalMs": [0-9]*|"examPollIntervalMs": 2000|' \
    -e 's|"pomodoroWorkMinutes": [0-9]*|"pomodoroWorkMinutes": 1|' \
    -e 's|"pomodoroBreakMinutes": [0-9]*|"pomodoroBreakMinutes": 1|' \
    -e 's|"rejectVirtualMachine": true|"rejectVirtualMachine": false|' \
    -e 's|"checkMacAddress": true|"checkMacAddress": false|' \
    -e 's|"checkDisplayIntegrity": true|"checkDisplayIntegrity": false|' \
    "$here/config/demo.json.in" >"$root/security.json"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$root/display" >"$root/xvfb.log" 2>&1 &
pids="$! $pids"
await_file "$root/display" "Xvfb"
export DISPLAY=":$(cat "$root/display")"
openbox >/dev/null 2>&1 &
pids="$! $pids"
sleep 0.5

"$bin/veltrana" --candidate soak-candidate --config "$root/security.json" >"$root/veltrana.log" 2>&1 &
app=$!
pids="$app $pids"

pss() { awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
anonymous() { awk '/^Anonymous:/ { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
# The program and every process below it (the web engine's helpers).
tree() {
    echo "$1"
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do tree "$child"; done
}
# `veltrana` supervises; the session (and the web engine below it) is its child.
session_of() { cat /proc/"$1"/task/*/children 2>/dev/null | awk '{ print $1; exit }'; }
sample() {
    [ -d "/proc/$app" ] || { echo "soak: the program ended early; see $root/veltrana.log" >&2; exit 1; }
    session=$(session_of "$app")
    [ -n "$session" ] || { echo "soak: no session process under $app" >&2; exit 1; }
    total=0
    for pid in $(tree "$app"); do total=$((total + $(pss "$pid"))); done
    fds=$(ls "/proc/$session/fd" | wc -l)
    threads=$(ls "/proc/$session/task" | wc -l)
    printf '%-8s %12s %12s %16s %6s %8s\n' "$1" "$(anonymous "$session")" "$(pss "$session")" "$total" "$fds" "$threads"
}

sleep 60
echo "Soak: $minutes min against $base, $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo '?')"
printf '%-8s %12s %12s %16s %6s %8s\n' minute "anon kB" "PSS kB" "PSS+helpers kB" fds threads
sample 0
elapsed=0
while [ "$elapsed" -lt "$minutes" ]; do
    step=5
    [ $((minutes - elapsed)) -lt 5 ] && step=$((minutes - elapsed))
    sleep $((step * 60))
    elapsed=$((elapsed + step))
    sample "$elapsed"
done
events=$(wc -l <"$HOME/.local/share/YourOrganization/Veltrana/logs/security-events.jsonl" 2>/dev/null || echo 0)
record=$(curl -s --cacert "$root/certs/ca.pem" "$base/__control/requests" || true)
polls=$(printf '%s' "$record" | grep -o '"path":"/actions/exam-status"' | wc -l)
requests=$(printf '%s' "$record" | grep -o '"path":' | wc -l)
echo "event log lines: $events; requests served: $requests, of them exam polls: $polls"
