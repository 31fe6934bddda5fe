#!/bin/sh
# Runs one test with a throw-away HOME and XDG directories, a private NSS store that trusts the
# test CA, and, for the e2e label, its own Xvfb display with a window manager.
# Usage: isolated.sh LABEL COMMAND [ARGS...]
set -eu
label=$1; shift
root=$(mktemp -d "${TMPDIR:-/tmp}/veltrana-test.XXXXXX")
# The engine's helper processes of a killed session can still be writing their caches for a moment
# after the test returns: retry, and never let the clean-up change the test's result.
cleanup() {
    [ -z "${VELTRANA_KEEP_TEST_HOME:-}" ] || return 0
    tries=0
    until rm -rf "$root" 2>/dev/null; do
        tries=$((tries + 1))
        if [ $tries -ge 40 ]; then
            echo "isolated.sh: could not remove $root" >&2
            return 0
        fi
        sleep 0.25
    done
}
trap cleanup EXIT INT TERM

export HOME="$root/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$root/run" TMPDIR="$root/tmp"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
# A test decides for itself whether it runs in a remote session.
unset SSH_CONNECTION SSH_CLIENT SSH_TTY XRDP_SESSION WAYLAND_DISPLAY || true

if [ -n "${VELTRANA_TEST_CERTS:-}" ] && [ -s "$VELTRANA_TEST_CERTS/ca.pem" ] && command -v certutil >/dev/null; then
    mkdir -p "$HOME/.pki/nssdb"
    certutil -d "sql:$HOME/.pki/nssdb" -N --empty-password
    certutil -d "sql:$HOME/.pki/nssdb" -A -n "Veltrana test CA" -t "C,," -i "$VELTRANA_TEST_CERTS/ca.pem"
fi

if [ "$(id -u)" = 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi

case "$label" in
e2e)
    unset QT_QPA_PLATFORM XAUTHORITY || true
    # -displayfd lets the server pick a free display itself, so e2e tests can run side by side.
    Xvfb -displayfd 3 -screen 0 "${VELTRANA_TEST_SCREEN:-1280x800x24}" -nolisten tcp 3>"$root/display" \
        >"$root/xvfb.log" 2>&1 &
    xvfb=$!
    i=0
    while [ ! -s "$root/display" ]; do
        i=$((i + 1))
        if [ $i -gt 100 ]; then echo "Xvfb did not start" >&2; cat "$root/xvfb.log" >&2; exit 1; fi
        sleep 0.1
    done
    export DISPLAY=":$(cat "$root/display")"
    # A private session bus with the accessibility (AT-SPI) bus on it, and Qt programs told to
    # expose their widgets there, so a test can read the texts of what the program shows
    # (tests/harness/read-dialog.py). Its sockets live in the throw-away XDG_RUNTIME_DIR.
    unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS NO_AT_BRIDGE || true
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    dbus=""
    if command -v dbus-daemon >/dev/null; then
        dbus-daemon --session --nofork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
            --print-address=4 4>"$root/bus" >"$root/dbus.log" 2>&1 &
        dbus=$!
        i=0
        while [ ! -s "$root/bus" ] && [ $i -le 200 ]; do
            i=$((i + 1))
            sleep 0.02
        done
        export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
        # Qt only joins an accessibility bus that is already running when it starts: start it now.
        dbus-send --session --print-reply=literal --reply-timeout=10000 --dest=org.a11y.Bus /org/a11y/bus \
            org.a11y.Bus.GetAddress >/dev/null || echo "isolated.sh: the accessibility bus did not start" >&2
    else
        echo "isolated.sh: no dbus-daemon; dialog texts cannot be read" >&2
    fi
    # VELTRANA_TEST_OPENBOX_CONFIG: run the window manager with that configuration instead of the
    # system's (the kiosk session's, for instance).
    start_wm() {
        if [ -n "${VELTRANA_TEST_OPENBOX_CONFIG:-}" ]; then
            openbox --config-file "$VELTRANA_TEST_OPENBOX_CONFIG" >>"$root/openbox.log" 2>&1 &
        else
            openbox >>"$root/openbox.log" 2>&1 &
        fi
        wm=$!
    }
    start_wm
    # Openbox takes its key bindings before it manages its first window: once it has framed a
    # window of ours, every binding it has is in place (tests see what it holds, not a race).
    # A window manager or probe that died, or a probe window that went unmanaged, is started again
    # rather than leaving the test on a bare display where keys find no focus.
    if command -v xev >/dev/null 2>&1 && command -v xprop >/dev/null 2>&1; then
        xev -name veltrana-wm-probe >/dev/null 2>>"$root/probe.log" &
        probe=$!
        round=1
        tries=0
        until xprop -name veltrana-wm-probe _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; do
            tries=$((tries + 1))
            if [ $tries -ge 200 ] || ! kill -0 $wm 2>/dev/null; then
                wm_state=running; kill -0 $wm 2>/dev/null || wm_state=gone
                probe_state=running; kill -0 $probe 2>/dev/null || probe_state=gone
                echo "isolated.sh: no window framed (round $round; window manager $wm_state," \
                    "probe $probe_state)" >&2
                tail -n 5 "$root/openbox.log" "$root/probe.log" >&2 2>/dev/null || true
                [ $round -lt 3 ] || { echo "isolated.sh: the window manager framed no window" >&2; break; }
                if [ $wm_state = gone ] || [ $probe_state = running ]; then
                    kill $wm 2>/dev/null || true
                    wait $wm 2>/dev/null || true
                    start_wm
                fi
                kill $probe 2>/dev/null || true
                wait $probe 2>/dev/null || true
                xev -name veltrana-wm-probe >/dev/null 2>>"$root/probe.log" &
                probe=$!
                round=$((round + 1))
                tries=0
            fi
            sleep 0.05
        done
        kill $probe 2>/dev/null || true
        wait $probe 2>/dev/null || true
    else
        sleep 0.3
    fi
    rc=0
    "$@" || rc=$?
    # The accessibility bus launcher ends with the session bus it was started from.
    kill $wm $xvfb $dbus 2>/dev/null || true
    wait $xvfb 2>/dev/null || true
    exit $rc
    ;;
*)
    export QT_QPA_PLATFORM=offscreen
    "$@"
    ;;
esac
