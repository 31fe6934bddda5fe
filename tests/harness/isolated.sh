#!/bin/sh
# Runs one test with a throw-away HOME and XDG directories, a private NSS store that trusts the
# test CA, and, for the e2e label, its own Xvfb display with a window manager.
# Usage: isolated.sh LABEL COMMAND [ARGS...]
set -eu
label=$1; shift
root=$(mktemp -d "${TMPDIR:-/tmp}/veltrana-test.XXXXXX")
cleanup() { [ -n "${VELTRANA_KEEP_TEST_HOME:-}" ] || rm -rf "$root"; }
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
    unset QT_QPA_PLATFORM || true
    exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
        sh -c 'openbox >/dev/null 2>&1 & sleep 0.5; "$@"; rc=$?; kill $! 2>/dev/null; exit $rc' sh "$@"
    ;;
*)
    export QT_QPA_PLATFORM=offscreen
    "$@"
    ;;
esac
