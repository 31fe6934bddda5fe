#pragma once

#include "integrity/platform/KeyCodes.h"

#include <string>
#include <vector>

// The combinations a Linux backend takes away from the desktop besides the shortcut table, and the
// names they are reported under, the same whichever display server holds them.
namespace platform {

struct KeyCombination
{
    int key = 0;
    bool super = false;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
};

// The system keys blocked during a session. Each holds with any further modifiers too; the keys
// without modifiers (Print, the Windows keys) are blocked whatever is held.
const std::vector<KeyCombination> &systemKeyCombinations();

// "Super+Ctrl+Alt+Shift+Left" order: "Ctrl+Alt+Left", "Print".
std::string combinationName(const KeyCombination &combination);
std::string combinationName(const ShortcutKey &shortcut);

} // namespace platform
