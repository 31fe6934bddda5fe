#include "integrity/platform/X11KeyMapping.h"

#include <cstdio>

namespace platform {

namespace {

struct KeyPair
{
    int virtualKey;
    unsigned keysym;
    const char *name;
};

// Keys outside the letter, digit and function-key ranges.
constexpr KeyPair namedKeys[] = {
    {0x08, 0xff08, "Backspace"}, {0x09, 0xff09, "Tab"},     {0x0D, 0xff0d, "Return"},
    {0x1B, 0xff1b, "Escape"},    {0x20, 0x0020, "Space"},   {0x21, 0xff55, "Page_Up"},
    {0x22, 0xff56, "Page_Down"}, {0x23, 0xff57, "End"},     {0x24, 0xff50, "Home"},
    {0x25, 0xff51, "Left"},      {0x26, 0xff52, "Up"},      {0x27, 0xff53, "Right"},
    {0x28, 0xff54, "Down"},      {0x2C, 0xff61, "Print"},   {0x2D, 0xff63, "Insert"},
    {0x2E, 0xffff, "Delete"},    {0x5B, 0xffeb, "Super_L"}, {0x5C, 0xffec, "Super_R"},
};

} // namespace

unsigned keysymForVirtualKey(int virtualKey)
{
    if (virtualKey >= 0x41 && virtualKey <= 0x5A)
        return static_cast<unsigned>(virtualKey - 0x41 + 'a');
    if (virtualKey >= 0x30 && virtualKey <= 0x39)
        return static_cast<unsigned>(virtualKey);
    if (virtualKey >= 0x70 && virtualKey <= 0x87) // F1..F24
        return 0xffbeu + static_cast<unsigned>(virtualKey - 0x70);
    for (const KeyPair &pair : namedKeys) {
        if (pair.virtualKey == virtualKey)
            return pair.keysym;
    }
    return 0;
}

int virtualKeyForKeysym(unsigned keysym)
{
    if (keysym >= 'a' && keysym <= 'z')
        return static_cast<int>(keysym - 'a') + 0x41;
    if (keysym >= 'A' && keysym <= 'Z')
        return static_cast<int>(keysym - 'A') + 0x41;
    if (keysym >= '0' && keysym <= '9')
        return static_cast<int>(keysym);
    if (keysym >= 0xffbe && keysym <= 0xffd5)
        return static_cast<int>(keysym - 0xffbe) + 0x70;
    for (const KeyPair &pair : namedKeys) {
        if (pair.keysym == keysym)
            return pair.virtualKey;
    }
    return 0;
}

std::string keyNameForVirtualKey(int virtualKey)
{
    if ((virtualKey >= 0x41 && virtualKey <= 0x5A) || (virtualKey >= 0x30 && virtualKey <= 0x39))
        return std::string(1, char(virtualKey));
    if (virtualKey >= 0x70 && virtualKey <= 0x87)
        return "F" + std::to_string(virtualKey - 0x70 + 1);
    for (const KeyPair &pair : namedKeys) {
        if (pair.virtualKey == virtualKey)
            return pair.name;
    }
    char code[16];
    std::snprintf(code, sizeof code, "0x%02X", unsigned(virtualKey));
    return code;
}

} // namespace platform
