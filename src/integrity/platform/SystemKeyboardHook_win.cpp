// Windows backend: a system-wide low-level keyboard hook. Only the platform headers.
#include "integrity/KeyboardHook.h"
#include "integrity/platform/SystemKeyboardHook.h"

#include <windows.h>

namespace platform {

namespace {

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
        if (handleKeyPress(state))
            return 1;
    }
    KeyboardHookHolder *holder = currentKeyboardHookHolder();
    return CallNextHookEx(holder ? static_cast<HHOOK>(holder->handle) : nullptr, code, wParam, lParam);
}

} // namespace

void *installSystemKeyboardHook(const std::vector<ShortcutKey> &)
{
    // The hook sees every key, so the table needs no registration with the system.
    return SetWindowsHookExW(WH_KEYBOARD_LL, lowLevelKeyboardProc, GetModuleHandleW(nullptr), 0);
}

void removeSystemKeyboardHook(void *handle)
{
    UnhookWindowsHookEx(static_cast<HHOOK>(handle));
}

void systemKeyboardHookShortcutAdded(void *, const ShortcutKey &) {}

std::vector<std::string> systemKeyboardHookUnavailable(void *)
{
    return {};
}

} // namespace platform
