#include "integrity/KeyDecision.h"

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
