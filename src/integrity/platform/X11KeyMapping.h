#pragma once

#include <string>

// Windows virtual-key codes and X keysyms for the keys the shortcut table and the block list use.
namespace platform {

// 0 when the key has no keysym here.
unsigned keysymForVirtualKey(int virtualKey);

// 0 when the keysym has no virtual-key code here. Letters map from either case.
int virtualKeyForKeysym(unsigned keysym);

// "A", "F5", "Left", "Print" and so on; the code in hexadecimal for a key without a name here.
std::string keyNameForVirtualKey(int virtualKey);

} // namespace platform
