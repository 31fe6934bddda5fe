#pragma once

#include "integrity/platform/KeyCodes.h"

#include <functional>
#include <string>
#include <vector>

// The system keyboard backend behind installKeyboardHook. A backend knows nothing of the shortcut
// table's actions: it reports each key press it sees to the handler it was installed with and
// swallows the key when the handler says so.
namespace platform {

// Whether the key is to be swallowed. Called on the GUI thread, inside the backend.
using KeyPressHandler = std::function<bool(const KeyState &)>;

// Installs the backend for the given shortcuts; null when it cannot be installed.
void *installSystemKeyboardHook(const std::vector<ShortcutKey> &shortcuts, KeyPressHandler onKeyPress);
void removeSystemKeyboardHook(void *handle);

// A shortcut appended to the table while the backend runs.
void systemKeyboardHookShortcutAdded(void *handle, const ShortcutKey &shortcut);

// The combinations the backend wanted but another program (the window manager) holds.
std::vector<std::string> systemKeyboardHookUnavailable(void *handle);

} // namespace platform
