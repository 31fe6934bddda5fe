#pragma once

// The keyboard rule shared by every backend: a key press against the shortcut table and the list of
// system combinations that must not reach the system. Free of Qt so the Windows hook can use it.

#include <cstddef>
#include <vector>

// Windows virtual-key codes of the keys the rule names.
namespace vk {
constexpr int Tab = 0x09;
constexpr int Escape = 0x1B;
constexpr int Space = 0x20;
constexpr int Left = 0x25;
constexpr int Up = 0x26;
constexpr int Right = 0x27;
constexpr int Down = 0x28;
constexpr int Snapshot = 0x2C;
constexpr int D = 0x44;
constexpr int G = 0x47;
constexpr int S = 0x53;
constexpr int LeftWin = 0x5B;
constexpr int RightWin = 0x5C;
constexpr int F1 = 0x70;
constexpr int F5 = 0x74;
constexpr int F12 = 0x7B;
} // namespace vk

struct ShortcutKey
{
    int key = 0;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
};

// One key press: its virtual-key code and the modifiers held at that moment.
struct KeyState
{
    int key = 0;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool win = false;
};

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
