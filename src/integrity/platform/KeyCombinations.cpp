/*
 * Holds the table of system keys to block and builds the names of combinations. Both name
 * functions end in the same code, so a shortcut and a system key with equal keys and modifiers
 * read alike.
 */
#include "integrity/platform/KeyCombinations.h"

#include "integrity/platform/X11KeyMapping.h"

namespace platform {

// Built on the first call and shared afterwards. Modifiers left out of a row are false, so their
// position matters: {vk::Tab, true} is Super+Tab.
const std::vector<KeyCombination> &systemKeyCombinations()
{
    // key, Super, Ctrl, Alt, Shift
    static const std::vector<KeyCombination> combinations = {
        {vk::Snapshot},
        {vk::LeftWin},
        {vk::RightWin},
        {vk::Tab, false, false, true},
        {vk::Escape, false, false, true},
        {vk::Escape, false, true},
        {vk::Tab, true},
        {vk::D, true},
        {vk::G, true},
        {vk::S, true, false, false, true},
        // Window managers' own ways out: switching desktops and the window menu.
        {vk::Left, false, true, true},
        {vk::Right, false, true, true},
        {vk::Up, false, true, true},
        {vk::Down, false, true, true},
        {vk::Space, false, false, true},
    };
    return combinations;
}

std::string combinationName(const KeyCombination &combination)
{
    return modifierNames(combination.super, combination.ctrl, combination.alt, combination.shift) +
           keyNameForVirtualKey(combination.key);
}

std::string combinationName(const ShortcutKey &shortcut)
{
    // A ShortcutKey has no Super field, hence the fixed false in second place.
    return combinationName(KeyCombination{shortcut.key, false, shortcut.ctrl, shortcut.alt, shortcut.shift});
}

} // namespace platform
