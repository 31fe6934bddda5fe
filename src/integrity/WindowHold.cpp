#include "integrity/WindowHold.h"

#include "integrity/platform/WindowPinning.h"

#include <QWidget>
#include <QWindow>

namespace windowhold {

void takeScreenBack(QWidget *window, bool fullScreen)
{
    // showFullScreen() alone leaves an iconified window where it is, and Qt may already believe
    // it is not minimised any more.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    if (platform::windowIsIconic(window->windowHandle()))
        platform::deiconifyWindow(window->windowHandle());
    if (fullScreen)
        window->showFullScreen();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

void recreateNativeWindow(QWidget *window, bool fullScreen)
{
    QWindow *handle = window->windowHandle();
    if (!handle)
        return;
    // The same QWindow gets a new platform window, so whatever holds the QWindow keeps working.
    // Hidden first: the widget would otherwise still count itself shown, and showing it again
    // would not map the new window.
    window->hide();
    handle->destroy();
    takeScreenBack(window, fullScreen);
    platform::bringToFront(window->windowHandle());
}

} // namespace windowhold
