// No system backend: the hook is a token and the application's key filter serves the table while
// the program has the focus.
#include "integrity/platform/SystemKeyboardHook.h"

namespace platform {

namespace {
int focusOnlyToken;
} // namespace

void *installSystemKeyboardHook(const std::vector<ShortcutKey> &, KeyPressHandler)
{
    return &focusOnlyToken;
}

void removeSystemKeyboardHook(void *) {}

void systemKeyboardHookShortcutAdded(void *, const ShortcutKey &) {}

std::vector<std::string> systemKeyboardHookUnavailable(void *)
{
    return {};
}

} // namespace platform
