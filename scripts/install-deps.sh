#!/bin/sh
# Installs what building, running and testing Veltrana needs on Debian 12, skipping what is there.
# Usage: install-deps.sh [build|run|test|bench]   (build: the program alone, as the release preset
# builds it; run: that and the demo tracker, to run the program against it; test: the test suite;
# bench: the test suite's tools and the benchmarks' baselines)
set -eu
mode=${1:-test}

packages="cmake ninja-build g++ pkg-config
qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-webengine-dev qt6-webengine-dev-tools libssl-dev
libqt6opengl6-dev libgl-dev libxkbcommon-dev libxcb1-dev libxcb-randr0-dev libx11-dev qt6-speech-dev"
if [ "$mode" != build ]; then
    # The demo tracker (Qt HTTP Server) and a display to run the program on.
    packages="$packages openssl ca-certificates qt6-httpserver-dev qt6-websockets-dev libnss3-tools
    xvfb xauth openbox xdotool wmctrl x11-utils fonts-symbola qt6-wayland
    qt6-speech-speechd-plugin speech-dispatcher speech-dispatcher-espeak-ng espeak-ng"
fi
if [ "$mode" = test ] || [ "$mode" = bench ]; then
    # fonts-wqy-microhei: the watermark test draws a candidate identifier in Chinese characters.
    packages="$packages clang-format clang-tidy g++-mingw-w64-x86-64 curl imagemagick x11-xserver-utils
    dbus-daemon dbus-bin at-spi2-core python3-gi python3-pyatspi orca xclip
    wine wine64 clang libclang-rt-14-dev
    dpkg-dev fakeroot file lintian rsyslog rsyslog-relp fonts-wqy-microhei
    xinit systemd
    qt6-wayland-dev qt6-wayland-dev-tools qt6-base-private-dev wayland-protocols libwayland-dev
    cage sway grim wtype xwayland"
    # The protocol test's validator comes from npm; any Node.js with npm will do.
    command -v npm >/dev/null || packages="$packages nodejs npm"
fi
if [ "$mode" = bench ]; then
    # The benchmarks' baseline browser (Chromium in kiosk mode) and the plotting of the report.
    packages="$packages chromium python3 python3-matplotlib"
fi

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    SUDO=""
    [ "$(id -u)" = 0 ] || SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

# The tracker protocol test's OpenAPI and JSON Schema validators, at the versions package-lock.json pins.
if [ "$mode" = test ] || [ "$mode" = bench ]; then
    protocol=$(cd "$(dirname "$0")/../tests/protocol" && pwd)
    if [ ! -f "$protocol/node_modules/.package-lock.json" ] ||
        [ "$protocol/package-lock.json" -nt "$protocol/node_modules/.package-lock.json" ]; then
        (cd "$protocol" && npm ci --no-audit --no-fund --loglevel=error)
    fi
fi
