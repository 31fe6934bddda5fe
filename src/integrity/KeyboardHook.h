#pragma once

#include "integrity/KeyDecision.h"

#include <functional>
#include <string>
#include <vector>

// The session's shortcut table and the system keyboard hook that serves it (Windows: a low-level
// keyboard hook; X11: key grabs on the root window; elsewhere the table is served while the program
// has the focus). The session owns it: its actions point into the session, so they go with it.
class ShortcutTable
{
public:
    ShortcutTable() = default;
    ShortcutTable(const ShortcutTable &) = delete;
    ShortcutTable &operator=(const ShortcutTable &) = delete;
    ~ShortcutTable();

    // Appends one entry; `key.key` is a Windows virtual-key code. Entries stay when the hook is
    // removed; an installed hook takes a new entry at once.
    void add(const ShortcutKey &key, std::function<void()> action);
    const std::vector<ShortcutKey> &keys() const { return shortcutKeys; }

    // Installing again keeps the one hook. Returns whether the table now holds a hook.
    bool installHook();
    void removeHook();
    bool hookInstalled() const { return hook != nullptr; }

    // What the installed backend could not take because another program holds it ("Ctrl+Alt+Left").
    std::vector<std::string> unavailableCombinations() const;

    // One key press: the handler the backend is installed with, also called by the application's
    // key filter while the program has the focus. A matched entry's action is queued; returns
    // whether the key is swallowed. Nothing matches while no hook is installed.
    bool handleKeyPress(const KeyState &state) const;

private:
    // Two parallel lists, so the keys can be handed to the decision as they are.
    std::vector<ShortcutKey> shortcutKeys;
    std::vector<std::function<void()>> actions;
    void *hook = nullptr;
};

// Hands a matched action to the event loop so it runs after the caller has returned. The Qt build
// queues it with a zero-delay single shot on the application object.
void queueShortcutAction(std::function<void()> action);
