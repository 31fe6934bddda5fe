#pragma once

// Windows virtual-key codes and X keysyms for the keys the shortcut table and the block list use.
namespace platform {

// 0 when the key has no keysym here.
unsigned keysymForVirtualKey(int virtualKey);

// 0 when the keysym has no virtual-key code here. Letters map from either case.
int virtualKeyForKeysym(unsigned keysym);

} // namespace platform
