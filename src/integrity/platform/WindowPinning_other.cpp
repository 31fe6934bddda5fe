// Windows and other systems: the session window has no virtual desktops to be pinned to here.
#include "integrity/platform/WindowPinning.h"

namespace platform {

void *pinToEveryDesktop(QWindow *, WindowWatch)
{
    return nullptr;
}

void unpinWindow(void *) {}

bool windowIsIconic(QWindow *)
{
    return false;
}

void deiconifyWindow(QWindow *) {}

void bringToFront(QWindow *) {}

void tieTransient(QWindow *, QWindow *) {}

} // namespace platform
