#pragma once

#include "integrity/KeyDecision.h"

#include <functional>
#include <string>
#include <vector>

// Holds the installed system keyboard hook; removes it when destroyed.
struct KeyboardHookHolder
{
    void *handle = nullptr;
    KeyboardHookHolder() = default;
    KeyboardHookHolder(const KeyboardHookHolder &) = delete;
    KeyboardHookHolder &operator=(const KeyboardHookHolder &) = delete;
    ~KeyboardHookHolder();
};

// Installs the system-wide backend (Windows: a low-level keyboard hook; X11: key grabs on the root
// window; elsewhere the shortcut table is served while the program has the focus). Installing again
// through the same holder keeps the one hook. Returns whether the holder now holds a hook.
bool installKeyboardHook(KeyboardHookHolder &holder);
void removeKeyboardHook(KeyboardHookHolder &holder);

// What the installed backend could not take because another program holds it ("Ctrl+Alt+Left").
std::vector<std::string> keyboardHookUnavailableCombinations(const KeyboardHookHolder &holder);

// Appends one entry to the process-wide shortcut table; `key` is a Windows virtual-key code. The
// entries stay when the hook is removed; those added while a hook was installed leave the table when
// that hook's holder is destroyed, since their actions refer to the holder's owner.
void registerShortcut(int key, bool ctrl, bool alt, bool shift, std::function<void()> action);

// The holder whose hook is installed, or null.
KeyboardHookHolder *currentKeyboardHookHolder();

// The table's keys, in registration order.
std::vector<ShortcutKey> shortcutKeys();

// One key press: the handler installKeyboardHook hands to the backend, also called by the
// application's key filter while the program has the focus. A matched shortcut's action is queued; returns
// whether the key is swallowed. Nothing matches while no hook is installed.
bool handleKeyPress(const KeyState &state);

// Hands a matched action to the event loop so it runs after the caller has returned. The Qt build
// queues it with a zero-delay single shot on the application object.
void queueShortcutAction(std::function<void()> action);
