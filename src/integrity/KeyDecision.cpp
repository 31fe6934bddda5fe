#include "integrity/KeyDecision.h"

#include <string>

KeyDecision decideKey(const KeyState &state, const std::vector<ShortcutKey> &table)
{
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ShortcutKey &entry = table[i];
        if (entry.key == state.key && entry.ctrl == state.ctrl && entry.alt == state.alt &&
            entry.shift == state.shift)
            return {KeyDecision::Fire, i};
    }
    if (isBlockedSystemKey(state))
        return {KeyDecision::Consume, 0};
    return {};
}

bool isBlockedSystemKey(const KeyState &state)
{
    const int key = state.key;
    if (key == vk::Snapshot || key == vk::LeftWin || key == vk::RightWin)
        return true;
    if (state.alt && (key == vk::Tab || key == vk::Escape))
        return true;
    if (state.ctrl && key == vk::Escape)
        return true;
    if (state.win && (key == vk::Tab || key == vk::D || key == vk::G))
        return true;
    if (state.win && state.shift && key == vk::S)
        return true;
    return false;
}

std::string shortcutLabel(const ShortcutKey &key)
{
    const std::string label = modifierNames(false, key.ctrl, key.alt, key.shift);
    // Letters and digits have their character's code; the function keys follow one another.
    if ((key.key >= '0' && key.key <= '9') || (key.key >= 'A' && key.key <= 'Z'))
        return label + char(key.key);
    if (key.key >= vk::F1 && key.key < vk::F1 + 24)
        return label + 'F' + std::to_string(key.key - vk::F1 + 1);
    // The table holds no other keys; one added later shows its code until it is named here.
    static const char digits[] = "0123456789ABCDEF";
    return label + "0x" + digits[(key.key >> 4) & 0xF] + digits[key.key & 0xF];
}
