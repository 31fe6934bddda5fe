#include "integrity/KeyboardHook.h"

// Placeholder until the platform backends land: records the shortcuts, grabs nothing.
namespace {
int placeholderHandle;
}

KeyboardHookHolder::~KeyboardHookHolder()
{
    removeKeyboardHook(*this);
}

bool installKeyboardHook(KeyboardHookHolder &holder)
{
    holder.handle = &placeholderHandle;
    return true;
}

void removeKeyboardHook(KeyboardHookHolder &holder)
{
    holder.handle = nullptr;
}

void registerShortcut(int, bool, bool, bool, std::function<void()>) {}
