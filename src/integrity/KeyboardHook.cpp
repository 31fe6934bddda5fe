#include "integrity/KeyboardHook.h"

#include "integrity/platform/SystemKeyboardHook.h"

ShortcutTable::~ShortcutTable()
{
    removeHook();
}

void ShortcutTable::add(const ShortcutKey &key, std::function<void()> action)
{
    shortcutKeys.push_back(key);
    actions.push_back(std::move(action));
    if (hook)
        platform::systemKeyboardHookShortcutAdded(hook, key);
}

bool ShortcutTable::installHook()
{
    if (!hook)
        hook = platform::installSystemKeyboardHook(
            shortcutKeys, [this](const KeyState &state) { return handleKeyPress(state); });
    return hook != nullptr;
}

void ShortcutTable::removeHook()
{
    if (!hook)
        return;
    platform::removeSystemKeyboardHook(hook);
    hook = nullptr;
}

std::vector<std::string> ShortcutTable::unavailableCombinations() const
{
    return hook ? platform::systemKeyboardHookUnavailable(hook) : std::vector<std::string>();
}

bool ShortcutTable::handleKeyPress(const KeyState &state) const
{
    if (!hook)
        return false;
    const KeyDecision decision = decideKey(state, shortcutKeys);
    if (decision.verdict == KeyDecision::Fire)
        queueShortcutAction(actions[decision.shortcutIndex]);
    return decision.verdict != KeyDecision::Pass;
}
