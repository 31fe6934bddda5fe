// Linux backend: key grabs through the X server when the program runs under X11; elsewhere
// (Wayland, offscreen) a token, and the application's key filter serves the table with the focus.
#include "integrity/platform/SystemKeyboardHook.h"
#include "integrity/platform/X11KeyGrabber.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <utility>

namespace platform {

namespace {

int focusOnlyToken;

X11KeyGrabber *grabberOf(void *handle)
{
    return handle == &focusOnlyToken ? nullptr : static_cast<X11KeyGrabber *>(handle);
}

} // namespace

void *installSystemKeyboardHook(const std::vector<ShortcutKey> &shortcuts, KeyPressHandler onKeyPress)
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return &focusOnlyToken;
    auto *grabber = new X11KeyGrabber(x11->connection(), std::move(onKeyPress));
    for (const ShortcutKey &shortcut : shortcuts)
        grabber->grabShortcut(shortcut);
    grabber->grabSystemKeys();
    application->installNativeEventFilter(grabber);
    return grabber;
}

void removeSystemKeyboardHook(void *handle)
{
    delete grabberOf(handle);
}

void systemKeyboardHookShortcutAdded(void *handle, const ShortcutKey &shortcut)
{
    if (X11KeyGrabber *grabber = grabberOf(handle))
        grabber->grabShortcut(shortcut);
}

std::vector<std::string> systemKeyboardHookUnavailable(void *handle)
{
    if (X11KeyGrabber *grabber = grabberOf(handle))
        return grabber->unavailable();
    return {};
}

} // namespace platform
