#pragma once

#include <string>

// Plain key data shared by the keyboard backends and the rule above them. Free of Qt so the Windows
// hook can use it.

// Windows virtual-key codes of the keys the rule and the backends name.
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
constexpr int F6 = 0x75;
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

// The modifiers of a combination's name, in the order every name takes: "Super+Ctrl+Alt+Shift+".
inline std::string modifierNames(bool super, bool ctrl, bool alt, bool shift)
{
    return std::string(super ? "Super+" : "") + (ctrl ? "Ctrl+" : "") + (alt ? "Alt+" : "") +
           (shift ? "Shift+" : "");
}
