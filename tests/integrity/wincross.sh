#!/bin/sh
# Windows build check without Windows.
#   wincross.sh build SOURCE_DIR OUT_DIR  compiles every Win32 file (and the Qt-free code they use)
#                                         with mingw-w64 and links the probe program from them;
#   wincross.sh run SOURCE_DIR OUT_DIR    runs the probe under wine and checks what it printed.
set -eu
step=$1 src=$2 out=$3
mkdir -p "$out"

if [ "$step" = build ]; then
    cxx=x86_64-w64-mingw32-g++
    if ! command -v "$cxx" >/dev/null; then
        sh "$src/scripts/install-deps.sh" test
    fi
    # No Qt include path: a Qt header in these files fails the build.
    flags="-std=c++17 -Wall -Wextra -Werror -O1 -I$src/src"
    files=$(find "$src/src" -name '*_win.cpp' | sort)
    files="$files $src/src/integrity/KeyboardHook.cpp $src/src/integrity/KeyDecision.cpp
        $src/src/integrity/platform/FactParsing.cpp $src/src/app/SupervisorPolicy.cpp
        $src/tests/integrity/winprobe/WinProbe.cpp $src/tests/integrity/winprobe/SessionProbe.cpp $src/src/update/SignatureDer.cpp"
    objects=""
    for file in $files; do
        object="$out/$(echo "${file#"$src"/}" | tr '/' '_').o"
        echo "compile ${file#"$src"/}"
        $cxx $flags -c "$file" -o "$object"
        objects="$objects $object"
    done
    # shellcheck disable=SC2086
    $cxx -static -o "$out/winprobe.exe" $objects -liphlpapi -lsetupapi -ladvapi32 -luser32 -lbcrypt
    echo "linked $out/winprobe.exe"
    exit 0
fi

[ "$step" = run ] || { echo "unknown step $step" >&2; exit 2; }
if ! command -v wine >/dev/null; then
    sh "$src/scripts/install-deps.sh" test
fi
# The prefix lives in the test's throw-away HOME; no display, no Mono or Gecko prompts.
export WINEPREFIX="$HOME/.wine-veltrana" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY || true
# Windows need a display driver; the null one gives real window handles without a display.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || true
# The prefix is new: let its first start finish before the probe reads the setting.
wineserver -w || true
wine "$out/winprobe.exe" >"$out/probe.txt" 2>"$out/probe.err" || {
    echo "winprobe failed with $?" >&2
    cat "$out/probe.txt" "$out/probe.err" >&2
    exit 1
}
tr -d '\r' <"$out/probe.txt" >"$out/probe.clean"
cat "$out/probe.clean"

fail=0
# Notes the failure unless the probe wrote a line that matches the (extended) pattern.
expect() {
    grep -Eq -- "$1" "$out/probe.clean" || { echo "$2" >&2; fail=1; }
}
for key in process-setup remote-session firmware-manufacturer firmware-product firmware-bios-vendor \
    sha256-abc sha256-million-a pbkdf2-4096 random-bytes cpuid-hypervisor-bit cpuid-signature adapters monitors debugger processes windows keyboard-hook \
    keyboard-hook-shortcut keyboard-hook-removed keyboard-hook-shortcut-removed session-child-exit session-child-crash session-child-mutex termination-end-session \
    instance-lock-first session-child-instance \
    termination-console supervisor-end-session; do
    expect "^$key:" "missing fact: $key"
done
expect '^keyboard-hook: installed$' "hook not installed"
expect '^keyboard-hook-removed: 1$' "hook not removed"
# A shortcut typed through the system's input queue runs once through the hook, and not after removal.
expect '^keyboard-hook-shortcut: sent=6 runs=1$' "shortcut not run through the hook"
expect '^keyboard-hook-shortcut-removed: sent=6 runs=1$' "shortcut ran after the hook was removed"
expect '^sha256-abc: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad$' "SHA-256 of abc wrong"
expect '^pbkdf2-4096: c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a$' "PBKDF2-SHA256 through CNG wrong"
expect '^random-bytes: ok$' "no random bytes from CNG"
expect '^sha256-million-a: cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0$' "SHA-256 of a million a wrong"
expect '^session-child-exit: exit code 3$' "session child exit code wrong"
expect '^session-child-crash: exit code 0xC0000005$' "session child crash not seen"
expect '^session-child-mutex: exit code 0$' "named mutex missing in the session child"
# The first instance finds the mutex free and tells its session so; a second one sees it taken.
expect '^instance-lock-first: free$' "the first instance found the named mutex taken"
expect '^session-child-instance: exit code 6$' "a second instance did not see the first (7: the first's session was told of another)"
expect '^termination-end-session: end-session allowed=1 calls=1$' "end-session not handled"
expect '^supervisor-end-session: end-session child-ended=1 exit code 3$' "supervisor did not wait for its session at logoff"
for want in ecdsa-plain:valid ecdsa-long-r:valid ecdsa-short-r:valid ecdsa-tampered:invalid \
    ecdsa-wrong-key:invalid ecdsa-garbage:invalid ecdsa-not-a-key:no-key; do
    expect "^${want%%:*}: ${want#*:}$" "ECDSA through CNG: want $want"
done
# A handle that is no window must come back as a failure with the system's reason
# (ERROR_INVALID_WINDOW_HANDLE). wine's SetWindowDisplayAffinity is a stub that refuses every
# window, so on a real one only the call's presence is checked here.
expect '^capture-exclude-invalid: failed error=1400$' "capture exclusion on no window"
expect '^capture-exclude: (excluded|failed error=[1-9][0-9]*)$' "capture exclusion not tried on a window"
expect '^debugger: 0$' "debugger reported"
expect '^processes: [1-9][0-9]* own=[1-9]' "own process not found"

# wine runs the processor natively: the hypervisor bit is the one the kernel reports.
if grep -qw hypervisor /proc/cpuinfo; then bit=1; else bit=0; fi
expect "^cpuid-hypervisor-bit: $bit$" "hypervisor bit differs from /proc/cpuinfo"

# wine answers GetAdaptersInfo from the host's interfaces: each real address must be listed.
for address in /sys/class/net/*/address; do
    value=$(cat "$address" 2>/dev/null || true)
    case "$value" in "" | 00:00:00:00:00:00) continue ;; esac
    expect "address=$value " "adapter $value not listed"
done
exit $fail
