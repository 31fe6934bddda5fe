#pragma once

#include <functional>

// Holds the installed system keyboard hook; removes it when destroyed.
struct KeyboardHookHolder
{
    void *handle = nullptr;
    KeyboardHookHolder() = default;
    KeyboardHookHolder(const KeyboardHookHolder &) = delete;
    KeyboardHookHolder &operator=(const KeyboardHookHolder &) = delete;
    ~KeyboardHookHolder();
};

bool installKeyboardHook(KeyboardHookHolder &holder);
void removeKeyboardHook(KeyboardHookHolder &holder);
void registerShortcut(int key, bool ctrl, bool alt, bool shift, std::function<void()> action);
