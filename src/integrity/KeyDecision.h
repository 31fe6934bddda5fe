#pragma once

// The keyboard rule behind every backend: a key press against the shortcut table and the list of
// system combinations that must not reach the system. Free of Qt.

#include "integrity/platform/KeyCodes.h"

#include <cstddef>
#include <string>
#include <vector>

struct KeyDecision
{
    enum Verdict
    {
        Pass,    // not ours: hand it on
        Fire,    // run the shortcut at `shortcutIndex`, swallow the key
        Consume, // a blocked system combination, swallow it silently
    };
    Verdict verdict = Pass;
    std::size_t shortcutIndex = 0;
};

// The first table entry whose key and each of Ctrl, Alt and Shift match exactly wins (the Windows
// keys play no part); otherwise the block list decides.
KeyDecision decideKey(const KeyState &state, const std::vector<ShortcutKey> &table);

// Print Screen, the Windows keys, Alt+Tab, Alt+Esc, Ctrl+Esc, Win+Tab/D/G and Win+Shift+S.
bool isBlockedSystemKey(const KeyState &state);

// The name a person is shown for a shortcut: the modifiers in the order Ctrl, Alt, Shift, then the
// key ("Ctrl+Alt+G", "F5", "Ctrl+Alt+Shift+F12").
std::string shortcutLabel(const ShortcutKey &key);
