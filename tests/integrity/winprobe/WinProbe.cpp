// Prints every fact the Windows readers see, then installs the keyboard hook, types a shortcut
// through it and removes it. Built only from the Win32 files and the Qt-free code they use, with
// mingw-w64, and run under wine.
#include "app/platform/ProcessSetup.h"
#include "app/platform/SessionProcess.h"
#include "core/Pbkdf2.h"
#include "integrity/KeyboardHook.h"
#include "integrity/platform/CaptureExclusion.h"
#include "integrity/platform/PlatformProbes.h"
#include "SessionProbe.h"
#include "update/Sha256.h"
#include "update/SignatureKey.h"

#include "../../update/SignatureVectors.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

// The program's own build queues shortcut actions on the event loop; this probe has none.
void queueShortcutAction(std::function<void()> action)
{
    // Calling an empty std::function throws, hence the check. The action runs inside this call, so
    // its effects are there as soon as it returns.
    if (action)
        action();
}

namespace {

// The separator goes between bytes only, and null means none: 0x0a, 0xff with ":" gives "0a:ff".
std::string hex(const unsigned char *bytes, size_t count, const char *separator)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i && separator)
            text += separator;
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Takes two digits at a time, so "3045" becomes the bytes 0x30 and 0x45. A single digit left at
// the end is dropped, and a pair that std::stoi can't read throws. The result may hold zero bytes,
// so use its size, not strlen.
std::string bytesFromHex(const char *hex)
{
    std::string bytes;
    for (const char *p = hex; p[0] && p[1]; p += 2)
        bytes += char(std::stoi(std::string(p, 2), nullptr, 16));
    return bytes;
}

// The update signature through CNG on the vectors the libcrypto test uses.
const char *signatureVerdict(const char *pem, const char *message, const std::string &der)
{
    // The key is loaded anew on each call, so no verdict depends on an earlier one. "no-key" keeps
    // a key that didn't load apart from a signature that didn't verify.
    UpdateSignatureKey key;
    if (!key.load(pem))
        return "no-key";
    const std::string text(message);
    return key.verify(text.data(), text.size(), reinterpret_cast<const std::uint8_t *>(der.data()),
                      der.size())
               ? "valid"
               : "invalid";
}

const char *captureResult(capture::Result result)
{
    switch (result) {
    case capture::Result::Excluded:
        return "excluded";
    case capture::Result::Unavailable:
        return "unavailable";
    // Failed shares the return below with values outside the enum. Without a default label, the
    // compiler can warn when a new result has no case.
    case capture::Result::Failed:
        break;
    }
    return "failed";
}

// Raised by the Ctrl+Alt+U action that main registers, and watched by pressThroughSystem to end
// its wait.
int shortcutRuns = 0;

// Ctrl+Alt+U through the system's input queue, as a keyboard would send it; the hook sees it while
// this thread takes its messages, for at most `waitMs`. Returns how many of the key events the
// system accepted.
unsigned pressThroughSystem(DWORD waitMs)
{
    // The count is never reset, so the wait compares with its value on entry; otherwise a run from
    // an earlier call would end a later wait at once.
    const int runsBefore = shortcutRuns;
    INPUT inputs[6] = {};
    // The first three entries go down and the last three come up in reverse order, so both
    // modifiers are held while U is pressed and none stays down afterwards.
    const WORD keys[6] = {VK_CONTROL, VK_MENU, 0x55, 0x55, VK_MENU, VK_CONTROL};
    for (int i = 0; i < 6; ++i) {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wVk = keys[i];
        inputs[i].ki.dwFlags = i < 3 ? 0 : KEYEVENTF_KEYUP;
    }
    const unsigned sent = SendInput(6, inputs, sizeof(INPUT));
    const DWORD start = GetTickCount();
    MSG message;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    while (shortcutRuns == runsBefore && GetTickCount() - start < waitMs) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Sleeps until new input arrives, but for 50 ms at most, so the time limit is still
        // checked when nothing comes.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    return sent;
}

// Every fact the probe prints, read through the platform layer as the session's probes read them.
platform::MachineFacts readMachineFacts()
{
    platform::MachineFacts facts;
    facts.remoteSession = platform::readRemoteSession();
    facts.firmware = platform::readFirmware();
    facts.cpuid = platform::readCpuid();
    facts.adapters = platform::readAdapters();
    facts.monitors = platform::readMonitors();
    facts.debuggerAttached = platform::readDebuggerAttached();
    return facts;
}

} // namespace

int main()
{
    // The session child is this same executable, so this test has to come first. Further down, the
    // child would run the whole probe again and create the instance mutex itself, and its mutex
    // mode could no longer tell whether the parent's is visible.
    if (sessionprocess::isSessionChild())
        return probeSessionChild();
    raiseProcessPriority();
    createInstanceMutex();
    std::printf("process-setup: done\n");

    // The installer's digest through CNG: "abc" in one piece, and a million "a" in uneven parts.
    Sha256::Digest digest{};
    // The digest buffer is shared by both hashes; it is printed only when result() reports
    // success. The string from hex() lives until the printf statement ends, so its c_str() stays
    // valid.
    Sha256 abc;
    abc.addData("abc", 3);
    std::printf("sha256-abc: %s\n",
                abc.result(&digest) ? hex(digest.data(), digest.size(), nullptr).c_str() : "failed");
    Sha256 million;
    const std::string block(999, 'a');
    // 1001 pieces of 999 bytes make 999999, and the last piece is cut to the one byte left. As 999
    // is no multiple of SHA-256's 64-byte block, pieces end in the middle of blocks and the
    // carry-over between calls is exercised.
    for (int done = 0; done < 1000000; done += 999)
        million.addData(block.data(), std::min<size_t>(999, size_t(1000000 - done)));
    std::printf("sha256-million-a: %s\n",
                million.result(&digest) ? hex(digest.data(), digest.size(), nullptr).c_str() : "failed");

    // The proctor code's hash through CNG: the published PBKDF2-HMAC-SHA256 vector, and a salt.
    std::uint8_t derived[32] = {};
    // Spelled as single characters so that sizeof gives 4; a string literal would add its
    // terminating zero to the salt and change the hash.
    const std::uint8_t salt[] = {'s', 'a', 'l', 't'};
    std::printf("pbkdf2-4096: %s\n", pbkdf2::deriveSha256("password", 8, salt, sizeof salt, 4096, derived, 32)
                                         ? hex(derived, sizeof derived, nullptr).c_str()
                                         : "failed");
    // Random bytes have no expected value, so only success is printed.
    std::uint8_t random[16] = {};
    std::printf("random-bytes: %s\n", pbkdf2::randomBytes(random, sizeof random) ? "ok" : "failed");

    // The base case for the lines below: the tampered line changes only the message and the
    // wrong-key line only the key, so an "invalid" there comes from that one input.
    const std::string plain = bytesFromHex(vectors::signaturePlain);
    std::printf("ecdsa-plain: %s\n", signatureVerdict(vectors::keyA, vectors::message, plain));
    // DER integers vary in length: a set top bit adds a zero byte in front, and leading zero bytes
    // are dropped. CNG takes r and s at a fixed width, so both have to be trimmed or padded.
    std::printf("ecdsa-long-r: %s\n",
                signatureVerdict(vectors::keyA, vectors::message, bytesFromHex(vectors::signatureLongR)));
    std::printf("ecdsa-short-r: %s\n",
                signatureVerdict(vectors::keyA, vectors::message, bytesFromHex(vectors::signatureShortR)));
    std::printf("ecdsa-tampered: %s\n", signatureVerdict(vectors::keyA, vectors::tampered, plain));
    std::printf("ecdsa-wrong-key: %s\n", signatureVerdict(vectors::keyB, vectors::message, plain));
    std::printf("ecdsa-garbage: %s\n", signatureVerdict(vectors::keyA, vectors::message, "not a signature"));
    // Has the PEM framing, but a body of only three bytes, so this aims at the "no-key" result
    // rather than "invalid".
    std::printf("ecdsa-not-a-key: %s\n",
                signatureVerdict("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
                                 vectors::message, plain));

    // Capture exclusion on a real top-level window, and the failure path on a handle that is none.
    HWND window = CreateWindowExW(0, L"STATIC", L"Veltrana probe", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    unsigned long captureError = 0;
    // Without a window the result is failed with error 0 and no call is made; the capture-window
    // line tells this apart from a failed call.
    const capture::Result onWindow =
        window ? capture::excludeFromCapture(reinterpret_cast<std::uintptr_t>(window), &captureError)
               : capture::Result::Failed;
    std::printf("capture-window: %s\n", window ? "created" : "none");
    std::printf("capture-exclude: %s error=%lu\n", captureResult(onWindow), captureError);
    if (window)
        DestroyWindow(window);
    // Cleared so that an error from the first call can't be printed as the second one's.
    captureError = 0;
    const capture::Result onNothing = capture::excludeFromCapture(0, &captureError);
    std::printf("capture-exclude-invalid: %s error=%lu\n", captureResult(onNothing), captureError);

    const platform::MachineFacts facts = readMachineFacts();
    std::printf("remote-session: %d\n", facts.remoteSession ? 1 : 0);
    std::printf("firmware-manufacturer: %s\n", facts.firmware.systemManufacturer.c_str());
    std::printf("firmware-product: %s\n", facts.firmware.systemProductName.c_str());
    std::printf("firmware-bios-vendor: %s\n", facts.firmware.biosVendor.c_str());
    std::printf("cpuid-hypervisor-bit: %d\n", facts.cpuid.hypervisorBit ? 1 : 0);
    // Printed as hex because the signature is raw bytes and need not be readable text.
    std::printf("cpuid-signature: %s\n",
                hex(facts.cpuid.signature.data(), facts.cpuid.signature.size(), nullptr).c_str());
    std::printf("adapters: %zu\n", facts.adapters.size());
    for (const platform::AdapterFacts &adapter : facts.adapters) {
        std::printf("adapter: length=%u address=%s description=%s\n", adapter.addressLength,
                    hex(adapter.address.data(), adapter.address.size(), ":").c_str(),
                    adapter.description.c_str());
    }
    std::printf("monitors: %zu\n", facts.monitors.size());
    for (const platform::MonitorFacts &monitor : facts.monitors) {
        // At most the first eight bytes, the length of the fixed EDID header. A shorter block
        // prints what it has, an empty one nothing.
        std::printf(
            "monitor: readable=%d bytes=%zu header=%s\n", monitor.readable ? 1 : 0, monitor.edid.size(),
            hex(monitor.edid.data(), monitor.edid.size() < 8 ? monitor.edid.size() : 8, nullptr).c_str());
    }
    std::printf("debugger: %d\n", facts.debuggerAttached ? 1 : 0);

    const std::vector<platform::ProcessFacts> processes = platform::readProcesses();
    size_t own = 0;
    for (const platform::ProcessFacts &process : processes)
        own += process.own ? 1 : 0;
    std::printf("processes: %zu own=%zu\n", processes.size(), own);
    const std::vector<platform::WindowFacts> windows = platform::readWindows(nullptr);
    std::printf("windows: %zu\n", windows.size());

    ShortcutTable holder;
    // Ctrl+Alt+R is registered but never pressed here; only the Ctrl+Alt+U action below counts its
    // runs.
    holder.add({0x52, true, true, false}, [] {});
    holder.add({0x55, true, true, false}, [] { ++shortcutRuns; });
    const bool installed = holder.installHook();
    // Installs a second time on top of a working hook, which has to succeed as well. It is tried
    // only after a first success, so the printed line can name the step that failed.
    const bool again = installed && holder.installHook();
    std::printf("keyboard-hook: %s\n", installed ? (again ? "installed" : "reinstall-failed") : "failed");
    const unsigned sent = installed ? pressThroughSystem(3000) : 0;
    std::printf("keyboard-hook-shortcut: sent=%u runs=%d\n", sent, shortcutRuns);
    holder.removeHook();
    std::printf("keyboard-hook-removed: %d\n", !holder.hookInstalled());
    // The same keys with the hook gone. The run count should equal the one printed before, in
    // which case the full 500 ms pass, as nothing ends the wait early.
    const unsigned sentAfter = pressThroughSystem(500);
    std::printf("keyboard-hook-shortcut-removed: sent=%u runs=%d\n", sentAfter, shortcutRuns);
    // Comes last because it sends end-session messages and a console break to this very process.
    probeSupervision();
    std::fflush(stdout);
    return 0;
}
