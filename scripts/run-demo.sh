#!/bin/sh
# Installs what is missing, builds, starts the bundled demo tracker and runs Veltrana against it.
# Everything the demo writes (certificates, settings, log, web profile) stays under build/demo, so
# the user's own settings and trust store are never touched.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
scripts/install-deps.sh run
cmake --preset release -DVELTRANA_BUILD_DEMO_TRACKER=ON
cmake --build --preset release -j"$(nproc)"

demo="$here/build/demo"
bin="$here/build/release/bin"
port=${VELTRANA_DEMO_PORT:-8443}
candidate=${VELTRANA_DEMO_CANDIDATE:-demo-candidate}
mkdir -p "$demo/home"
tools/demo-tracker/make-certs.sh "$demo/certs"

# The web view trusts what the NSS store in HOME trusts; the demo gets its own HOME.
if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
    export XAUTHORITY="$HOME/.Xauthority"
fi
export HOME="$demo/home"
if [ ! -f "$HOME/.pki/nssdb/cert9.db" ]; then
    mkdir -p "$HOME/.pki/nssdb"
    certutil -d "sql:$HOME/.pki/nssdb" -N --empty-password
    certutil -d "sql:$HOME/.pki/nssdb" -A -n "Veltrana demo CA" -t "C,," -i "$demo/certs/ca.pem"
fi
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

base="https://localhost:$port"
sed -e "s|@BASE@|$base|g" -e "s|@CA@|$demo/certs/ca.pem|g" config/demo.json.in > "$demo/security.json"

rm -f "$demo/port"
"$bin/demo-tracker" --port "$port" --cert "$demo/certs/server.pem" --key "$demo/certs/server.key" \
    --ready-file "$demo/port" &
tracker=$!
trap 'kill $tracker 2>/dev/null || true' EXIT INT TERM
i=0
while [ ! -s "$demo/port" ]; do
    i=$((i + 1)); [ $i -lt 100 ] || { echo "demo tracker did not start" >&2; exit 1; }
    sleep 0.1
done

if [ -z "${DISPLAY:-}" ]; then
    echo "No DISPLAY: running on a virtual display (xvfb-run); nothing will be visible." >&2
    # A window manager is what honours full screen; openbox stands in for the desktop's.
    xvfb-run -a -s "-screen 0 1920x1080x24" sh -c 'openbox >/dev/null 2>&1 & sleep 0.5; exec "$@"' sh \
        "$bin/veltrana" --candidate "$candidate" --config "$demo/security.json"
else
    "$bin/veltrana" --candidate "$candidate" --config "$demo/security.json"
fi
