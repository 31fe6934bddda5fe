#pragma once

#include <functional>

class QWindow;

// Keeps the session window on every virtual desktop, so a desktop switch cannot hide it, and
// reports each switch so the window can take the screen back.
namespace platform {

// Null where the window system has no desktops to pin to.
void *pinToEveryDesktop(QWindow *window, std::function<void()> onDesktopSwitch);
void unpinWindow(void *handle);

// Whether the window system holds the window iconified, whatever the toolkit last heard (Qt can
// report a minimised window as full screen again while it is still iconic).
bool windowIsIconic(QWindow *window);
// Asks the window system to map an iconified window again.
void deiconifyWindow(QWindow *window);

} // namespace platform
