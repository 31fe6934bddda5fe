#!/bin/sh
# Builds the Debian package from a build tree, checks it with lintian, installs it on this machine,
# runs the installed program, and purges it again, leaving the machine as it was.
# Usage: package-test.sh BUILD_DIR
set -eu
build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo -n"
for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh test installs it)"
done
if dpkg-query -W -f='${Status}' veltrana 2>/dev/null | grep -q "installed"; then
    fail "a veltrana package is already installed here; this test will not replace it"
fi
[ ! -e /etc/veltrana ] || fail "/etc/veltrana exists already; this test will not touch it"

work=$(mktemp -d)
installed=""
cleanup() {
    [ -z "$installed" ] || $SUDO dpkg --purge veltrana >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] || fail "no package version in $build/CPackConfig.cmake"
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb="$work/veltrana_${version}_amd64.deb"
[ -f "$deb" ] || fail "cpack made no $(basename "$deb"): $(ls "$work")"

# What an operator gets: the program, the configuration as a conffile, a desktop entry and an icon.
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/veltrana ./etc/veltrana/security.json ./usr/share/applications/veltrana.desktop \
    ./usr/share/icons/hicolor/scalable/apps/veltrana.svg ./usr/share/man/man1/veltrana.1.gz; do
    echo "$contents" | grep -qx "$path" || fail "$path is not in the package"
done
# What deploying takes: the documents and the rsyslog recipe, and the kiosk session where its
# README says it is, its script executable.
for path in ./usr/share/doc/veltrana/README.md ./usr/share/doc/veltrana/docs/configuration.md \
    ./usr/share/doc/veltrana/docs/events.md ./usr/share/doc/veltrana/docs/tracker-protocol.md \
    ./usr/share/doc/veltrana/docs/tracker-openapi.yaml ./usr/share/doc/veltrana/docs/architecture.md \
    ./usr/share/doc/veltrana/deploy/rsyslog/README.md ./usr/share/doc/veltrana/deploy/rsyslog/60-veltrana-collect.conf \
    ./usr/share/doc/veltrana/deploy/rsyslog/60-veltrana-forward.conf ./usr/share/doc/veltrana/deploy/linux-kiosk/README.md \
    ./usr/share/veltrana/kiosk/rc.xml ./usr/share/veltrana/kiosk/kiosk.json ./usr/share/veltrana/kiosk/veltrana-kiosk-session \
    ./usr/share/veltrana/kiosk/veltrana-kiosk-x ./usr/share/veltrana/kiosk/50-veltrana-kiosk.conf \
    "./usr/share/veltrana/kiosk/veltrana-kiosk@.service"; do
    echo "$contents" | grep -qx "$path" || fail "$path is not in the package"
done
for doc in "$(dirname "$0")"/../../docs/*.md; do
    echo "$contents" | grep -qx "./usr/share/doc/veltrana/docs/$(basename "$doc")" || fail "docs/$(basename "$doc") is not in the package"
done
for script in veltrana-kiosk-session veltrana-kiosk-x; do
    dpkg-deb -c "$deb" | grep -q "^-rwxr-xr-x .* \./usr/share/veltrana/kiosk/$script\$" ||
        fail "the kiosk script $script is not executable: $(dpkg-deb -c "$deb" | grep "$script")"
done
grep -q '/usr/share/veltrana/kiosk/veltrana-kiosk-session' "$(dirname "$0")/../../deploy/linux-kiosk/README.md" ||
    fail "the kiosk README does not say where the package puts the script"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/veltrana/deploy/rsyslog/60-veltrana-collect.conf |
    cmp - "$(dirname "$0")/../../deploy/rsyslog/60-veltrana-collect.conf" || fail "the packaged collector file differs from deploy/rsyslog"
# The watermark may show a candidate identifier in Chinese, Japanese or Korean.
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "$recommends" | grep -q "fonts-noto-cjk | fonts-wqy-microhei" || fail "Recommends lacks a CJK font: $recommends"
[ "$(dpkg-deb -I "$deb" conffiles)" = "/etc/veltrana/security.json" ] || fail "conffiles: $(dpkg-deb -I "$deb" conffiles)"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | grep -q "libqt6webenginecore6" || fail "Depends lacks the web engine: $depends"
# The demo tracker and what only it and the tests use stay out of what operators install.
! echo "$contents" | grep -q "demo-tracker" || fail "the package ships the demo tracker: $contents"
! echo "$depends" | grep -q -i -e "httpserver" -e "libqt6test" || fail "Depends names test-only libraries: $depends"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./etc/veltrana/security.json | cmp - "$(dirname "$0")/../../config/security.example.json" ||
    fail "the installed configuration is not the starter configuration"

lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian found errors"; }
if grep -q '^E:' "$work/lintian.log"; then cat "$work/lintian.log" >&2; fail "lintian found errors"; fi

installed=yes
$SUDO dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }

# The operator's commands answer over SSH: no display, no session bus.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS /usr/bin/veltrana --help) || fail "veltrana --help failed"
[ -x /usr/share/veltrana/kiosk/veltrana-kiosk-session ] || fail "the installed kiosk session script is not executable"
sh -n /usr/share/veltrana/kiosk/veltrana-kiosk-session || fail "the installed kiosk session script does not parse"
for option in --candidate --config --check-config --check-machine --version; do
    echo "$help" | grep -q -- "$option" || fail "--help does not list $option: $help"
done

out=$(env -u DISPLAY /usr/bin/veltrana --version) || fail "veltrana --version failed"
[ "$out" = "Veltrana $version" ] || fail "--version printed: $out"
rc=0
out=$(env -u DISPLAY /usr/bin/veltrana --check-machine) || rc=$?
[ "$rc" = 0 ] || [ "$rc" = 3 ] || fail "--check-machine exit code $rc: $out"
echo "$out" | head -n 1 | grep -qx "Session requirements of /etc/veltrana/security.json:" ||
    fail "--check-machine did not read /etc/veltrana/security.json: $out"
echo "$out" | grep -qx "single monitor: not checked (no display)" || fail "--check-machine without a display: $out"

# The installed program belongs to dpkg: an update it hears of is only logged, with the package
# manager's way, and nothing is downloaded, though the policy is "prompt".
certs=${VELTRANA_TEST_CERTS:?the certificates fixture is missing}
[ -n "${DISPLAY:-}" ] || fail "no display to run a session on"
"$build/bin/demo-tracker" --port 0 --cert "$certs/server.pem" --key "$certs/server.key" \
    --ready-file "$work/demo-port" >"$work/demo.log" 2>&1 &
demo=$!
i=0
until [ -s "$work/demo-port" ]; do
    i=$((i + 1))
    [ $i -lt 300 ] || { kill $demo 2>/dev/null; fail "the demo tracker did not start: $(cat "$work/demo.log")"; }
    sleep 0.05
done
base="https://localhost:$(cat "$work/demo-port")"
printf '{"startUrl": "%s/", "allowedHosts": ["localhost"], "trustedCaCertificates": ["%s/ca.pem"],
 "rejectVirtualMachine": false, "checkMacAddress": false, "checkDisplayIntegrity": false,
 "enablePomodoro": false, "checkForUpdates": true, "updatePolicy": "prompt",
 "updateCheckUrl": "%s/veltrana/version.json", "focusSessionEndpoint": "%s/actions/focus-sessions",
 "examStatusUrl": "%s/actions/exam-status"}\n' "$base" "$certs" "$base" "$base" "$base" >"$work/update.json"
/usr/bin/veltrana --candidate packaged --config "$work/update.json" >"$work/session.log" 2>&1 &
session=$!
log="$HOME/.local/share/YourOrganization/Veltrana/logs/security-events.jsonl"
i=0
until grep -q '"type":"update_available"' "$log" 2>/dev/null; do
    i=$((i + 1))
    if [ $i -ge 600 ]; then
        kill -TERM $session $demo 2>/dev/null
        fail "no update_available: $(cat "$work/session.log" "$log" 2>/dev/null)"
    fi
    sleep 0.1
done
sleep 1
kill -TERM $session
wait $session || true
kill $demo 2>/dev/null || true
wait $demo 2>/dev/null || true
grep '"type":"update_available"' "$log" |
    grep -qF '"detail":"2.6.0; install it through the package manager (package veltrana)"' ||
    fail "update_available does not name the package manager: $(grep update_ "$log")"
if grep -q '"type":"update_download' "$log"; then fail "an installer was downloaded: $(grep update_ "$log")"; fi

# No --config and none beside /usr/bin/veltrana: the check reads the installed conffile.
rc=0
out=$(env -u DISPLAY /usr/bin/veltrana --check-config) || rc=$?
[ "$rc" = 4 ] || fail "--check-config exit code $rc (wanted 4, placeholders only): $out"
echo "$out" | grep -q "^/etc/veltrana/security.json: warning: startUrl is still at the placeholder host tracker.example.com$" ||
    fail "--check-config did not read /etc/veltrana/security.json: $out"
[ "$(echo "$out" | grep -c ': error: ')" = 0 ] || fail "errors in the starter configuration: $out"

# An operator's edit survives removal (conffile) and goes with purge.
printf '{"startUrl":"https://exam.school.test/","allowedHosts":["school.test"]}\n' | $SUDO tee /etc/veltrana/security.json >/dev/null
rc=0
out=$(env -u DISPLAY /usr/bin/veltrana --check-config) || rc=$?
[ "$rc" = 0 ] || fail "edited configuration: exit code $rc: $out"
$SUDO dpkg -r veltrana >/dev/null
[ ! -e /usr/bin/veltrana ] || fail "/usr/bin/veltrana left after removal"
grep -q exam.school.test /etc/veltrana/security.json || fail "removal lost the operator's configuration"
$SUDO dpkg --purge veltrana >/dev/null
installed=""
[ ! -e /etc/veltrana ] || fail "/etc/veltrana left after purge"
if dpkg-query -W -f='${Status}' veltrana 2>/dev/null | grep -q "installed"; then fail "still installed after purge"; fi
echo "package test passed: $(basename "$deb")"
