#include "integrity/KeyboardHook.h"

#include "integrity/platform/SystemKeyboardHook.h"

#include <cstddef>

namespace {

// The shortcut table, kept as two parallel lists so the keys can be handed to the decision as they
// are. Only appended to, on the GUI thread; lives until the process exits.
struct ShortcutTable
{
    std::vector<ShortcutKey> keys;
    std::vector<std::function<void()>> actions;
    // The holder whose hook was installed when the entry was added. Its actions act on the holder's
    // owner, so they leave with the holder rather than outlive the window they point into.
    std::vector<const KeyboardHookHolder *> owners;
};

ShortcutTable &shortcutTable()
{
    static ShortcutTable table;
    return table;
}

KeyboardHookHolder *currentHolder = nullptr;

} // namespace

KeyboardHookHolder::~KeyboardHookHolder()
{
    removeKeyboardHook(*this);
    ShortcutTable &table = shortcutTable();
    for (size_t i = table.keys.size(); i-- > 0;) {
        if (table.owners[i] != this)
            continue;
        table.keys.erase(table.keys.begin() + std::ptrdiff_t(i));
        table.actions.erase(table.actions.begin() + std::ptrdiff_t(i));
        table.owners.erase(table.owners.begin() + std::ptrdiff_t(i));
    }
}

bool installKeyboardHook(KeyboardHookHolder &holder)
{
    if (holder.handle)
        return true;
    currentHolder = &holder;
    holder.handle = platform::installSystemKeyboardHook(shortcutKeys(), handleKeyPress);
    if (!holder.handle)
        currentHolder = nullptr;
    return holder.handle != nullptr;
}

void removeKeyboardHook(KeyboardHookHolder &holder)
{
    if (holder.handle) {
        platform::removeSystemKeyboardHook(holder.handle);
        holder.handle = nullptr;
    }
    if (currentHolder == &holder)
        currentHolder = nullptr;
}

std::vector<std::string> keyboardHookUnavailableCombinations(const KeyboardHookHolder &holder)
{
    return holder.handle ? platform::systemKeyboardHookUnavailable(holder.handle)
                         : std::vector<std::string>();
}

void registerShortcut(int key, bool ctrl, bool alt, bool shift, std::function<void()> action)
{
    const ShortcutKey entry{key, ctrl, alt, shift};
    ShortcutTable &table = shortcutTable();
    table.keys.push_back(entry);
    table.actions.push_back(std::move(action));
    table.owners.push_back(currentHolder && currentHolder->handle ? currentHolder : nullptr);
    if (currentHolder && currentHolder->handle)
        platform::systemKeyboardHookShortcutAdded(currentHolder->handle, entry);
}

KeyboardHookHolder *currentKeyboardHookHolder()
{
    return currentHolder;
}

std::vector<ShortcutKey> shortcutKeys()
{
    return shortcutTable().keys;
}

bool handleKeyPress(const KeyState &state)
{
    if (!currentHolder || !currentHolder->handle)
        return false;
    const ShortcutTable &table = shortcutTable();
    const KeyDecision decision = decideKey(state, table.keys);
    if (decision.verdict == KeyDecision::Fire)
        queueShortcutAction(table.actions[decision.shortcutIndex]);
    return decision.verdict != KeyDecision::Pass;
}
