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
for key in process-setup remote-session firmware-manufacturer firmware-product firmware-bios-vendor \
    sha256-abc sha256-million-a cpuid-hypervisor-bit cpuid-signature adapters monitors debugger processes windows keyboard-hook \
    keyboard-hook-shortcut keyboard-hook-removed keyboard-hook-shortcut-removed session-child-exit session-child-crash session-child-mutex termination-end-session \
    termination-console supervisor-end-session; do
    grep -q "^$key:" "$out/probe.clean" || { echo "missing fact: $key" >&2; fail=1; }
done
grep -q '^keyboard-hook: installed$' "$out/probe.clean" || { echo "hook not installed" >&2; fail=1; }
grep -q '^keyboard-hook-removed: 1$' "$out/probe.clean" || { echo "hook not removed" >&2; fail=1; }
# A shortcut typed through the system's input queue runs once through the hook, and not after removal.
grep -q '^keyboard-hook-shortcut: sent=6 runs=1$' "$out/probe.clean" || { echo "shortcut not run through the hook" >&2; fail=1; }
grep -q '^keyboard-hook-shortcut-removed: sent=6 runs=1$' "$out/probe.clean" || { echo "shortcut ran after the hook was removed" >&2; fail=1; }
grep -q '^sha256-abc: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad$' "$out/probe.clean" || { echo "SHA-256 of abc wrong" >&2; fail=1; }
grep -q '^sha256-million-a: cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0$' "$out/probe.clean" || { echo "SHA-256 of a million a wrong" >&2; fail=1; }
grep -q '^session-child-exit: exit code 3$' "$out/probe.clean" || { echo "session child exit code wrong" >&2; fail=1; }
grep -q '^session-child-crash: exit code 0xC0000005$' "$out/probe.clean" || { echo "session child crash not seen" >&2; fail=1; }
grep -q '^session-child-mutex: exit code 0$' "$out/probe.clean" || { echo "named mutex missing in the session child" >&2; fail=1; }
grep -q '^termination-end-session: end-session allowed=1 calls=1$' "$out/probe.clean" || { echo "end-session not handled" >&2; fail=1; }
grep -q '^supervisor-end-session: end-session child-ended=1 exit code 3$' "$out/probe.clean" || { echo "supervisor did not wait for its session at logoff" >&2; fail=1; }
for expect in ecdsa-plain:valid ecdsa-long-r:valid ecdsa-short-r:valid ecdsa-tampered:invalid \
    ecdsa-wrong-key:invalid ecdsa-garbage:invalid ecdsa-not-a-key:no-key; do
    grep -q "^${expect%%:*}: ${expect#*:}$" "$out/probe.clean" || { echo "ECDSA through CNG: want $expect" >&2; fail=1; }
done
# A handle that is no window must come back as a failure with the system's reason
# (ERROR_INVALID_WINDOW_HANDLE). wine's SetWindowDisplayAffinity is a stub that refuses every
# window, so on a real one only the call's presence is checked here.
grep -q '^capture-exclude-invalid: failed error=1400$' "$out/probe.clean" || { echo "capture exclusion on no window" >&2; fail=1; }
grep -Eq '^capture-exclude: (excluded|failed error=[1-9][0-9]*)$' "$out/probe.clean" || { echo "capture exclusion not tried on a window" >&2; fail=1; }
grep -q '^debugger: 0$' "$out/probe.clean" || { echo "debugger reported" >&2; fail=1; }
grep -Eq '^processes: [1-9][0-9]* own=[1-9]' "$out/probe.clean" || { echo "own process not found" >&2; fail=1; }

# wine runs the processor natively: the hypervisor bit is the one the kernel reports.
if grep -qw hypervisor /proc/cpuinfo; then bit=1; else bit=0; fi
grep -q "^cpuid-hypervisor-bit: $bit$" "$out/probe.clean" || { echo "hypervisor bit differs from /proc/cpuinfo" >&2; fail=1; }

# wine answers GetAdaptersInfo from the host's interfaces: each real address must be listed.
for address in /sys/class/net/*/address; do
    value=$(cat "$address" 2>/dev/null || true)
    case "$value" in "" | 00:00:00:00:00:00) continue ;; esac
    grep -q "address=$value " "$out/probe.clean" || { echo "adapter $value not listed" >&2; fail=1; }
done
exit $fail
