#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class QWindow;

// Keeps the session window on every virtual desktop, so a desktop switch cannot hide it, and
// reports each switch so the window can take the screen back. It also watches what other clients
// of the display do to the window.
namespace platform {

// A top-level window of another client, as the window manager lists it.
struct ForeignWindow
{
    std::uint32_t id = 0;
    QString windowClass;
    QString title;
};

struct WindowWatch
{
    std::function<void()> onDesktopSwitch;
    // Another client destroyed the native window; the toolkit still holds it as its own.
    std::function<void()> onDestroyed;
    // A visible window of another client was mapped or stacked above this one.
    std::function<void(const ForeignWindow &)> onForeignWindowAbove;
};

// Null where the window system has no desktops to pin to. The pin and the watch follow the window
// to each new native window it gets.
void *pinToEveryDesktop(QWindow *window, WindowWatch watch);
void unpinWindow(void *handle);

// Whether the window system holds the window iconified, whatever the toolkit last heard (Qt can
// report a minimised window as full screen again while it is still iconic).
bool windowIsIconic(QWindow *window);
// Asks the window system to map an iconified window again.
void deiconifyWindow(QWindow *window);
// Raised and activated as a pager asks it, which window managers grant even while another
// client's window has the focus.
void bringToFront(QWindow *window);
// Tells the window manager again that `window` belongs to `parent` (WM_TRANSIENT_FOR), after the
// parent got a new native window.
void tieTransient(QWindow *window, QWindow *parent);

} // namespace platform
