// Windows backend: a system-wide low-level keyboard hook. Only the platform headers.
#include "integrity/platform/SystemKeyboardHook.h"

#include <windows.h>

#include <utility>

namespace platform {

namespace {

// The system calls the hook procedure without a context, so the handler and the hook to pass keys
// on through are kept here, those of the hook installed last.
KeyPressHandler keyPressHandler;
HHOOK installedHook = nullptr;

bool isDown(int virtualKey)
{
    return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

LRESULT CALLBACK lowLevelKeyboardProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && (wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN)) {
        const auto *info = reinterpret_cast<const KBDLLHOOKSTRUCT *>(lParam);
        KeyState state;
        state.key = static_cast<int>(info->vkCode);
        state.alt = isDown(VK_MENU);
        state.ctrl = isDown(VK_CONTROL);
        state.shift = isDown(VK_SHIFT);
        state.win = isDown(VK_LWIN) || isDown(VK_RWIN);
        if (keyPressHandler && keyPressHandler(state))
            return 1;
    }
    return CallNextHookEx(installedHook, code, wParam, lParam);
}

} // namespace

void *installSystemKeyboardHook(const std::vector<ShortcutKey> &, KeyPressHandler onKeyPress)
{
    // The hook sees every key, so the table needs no registration with the system.
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, lowLevelKeyboardProc, GetModuleHandleW(nullptr), 0);
    // A failed installation leaves no current hook, as the layer above then has no current holder.
    installedHook = hook;
    keyPressHandler = hook ? std::move(onKeyPress) : nullptr;
    return hook;
}

void removeSystemKeyboardHook(void *handle)
{
    UnhookWindowsHookEx(static_cast<HHOOK>(handle));
    if (handle == installedHook) {
        installedHook = nullptr;
        keyPressHandler = nullptr;
    }
}

void systemKeyboardHookShortcutAdded(void *, const ShortcutKey &) {}

std::vector<std::string> systemKeyboardHookUnavailable(void *)
{
    return {};
}

} // namespace platform
