#pragma once

#include "integrity/KeyDecision.h"

#include <string>
#include <vector>

// The system keyboard backend behind installKeyboardHook. Backends report key presses through
// handleKeyPress (integrity/KeyboardHook.h) and swallow what it swallows.
namespace platform {

// Installs the backend for the given shortcuts; null when it cannot be installed.
void *installSystemKeyboardHook(const std::vector<ShortcutKey> &shortcuts);
void removeSystemKeyboardHook(void *handle);

// A shortcut appended to the table while the backend runs.
void systemKeyboardHookShortcutAdded(void *handle, const ShortcutKey &shortcut);

// The combinations the backend wanted but another program (the window manager) holds.
std::vector<std::string> systemKeyboardHookUnavailable(void *handle);

} // namespace platform
