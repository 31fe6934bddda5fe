// Linux backend: key grabs through the X server when the program runs under X11; under Wayland
// the compositor is asked to inhibit its shortcuts, and the application's key filter serves the
// table while the program has the focus, as it does everywhere else (offscreen).
#include "integrity/platform/KeyCombinations.h"
#include "integrity/platform/SystemKeyboardHook.h"
#include "integrity/platform/X11KeyGrabber.h"
#ifdef VELTRANA_HAVE_WAYLAND_INHIBIT
#include "integrity/platform/WaylandShortcutInhibitor.h"
#endif

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <memory>
#include <utility>

namespace platform {

namespace {

int focusOnlyToken;

// A Wayland session: what the compositor was asked to leave to the program.
struct WaylandBackend
{
    std::vector<std::string> wanted;
#ifdef VELTRANA_HAVE_WAYLAND_INHIBIT
    std::unique_ptr<WaylandShortcutInhibitor> inhibitor;
#endif
};

WaylandBackend *waylandBackend;

X11KeyGrabber *grabberOf(void *handle)
{
    return handle == &focusOnlyToken || (waylandBackend && handle == waylandBackend)
               ? nullptr
               : static_cast<X11KeyGrabber *>(handle);
}

WaylandBackend *waylandOf(void *handle)
{
    return waylandBackend && handle == waylandBackend ? waylandBackend : nullptr;
}

std::vector<std::string> combinationNames(const std::vector<ShortcutKey> &shortcuts)
{
    std::vector<std::string> names;
    names.reserve(shortcuts.size() + systemKeyCombinations().size());
    for (const ShortcutKey &shortcut : shortcuts)
        names.push_back(combinationName(shortcut));
    for (const KeyCombination &combination : systemKeyCombinations())
        names.push_back(combinationName(combination));
    return names;
}

} // namespace

void *installSystemKeyboardHook(const std::vector<ShortcutKey> &shortcuts, KeyPressHandler onKeyPress)
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (application && QGuiApplication::platformName() == QLatin1String("wayland")) {
        if (waylandBackend)
            return nullptr;
        waylandBackend = new WaylandBackend;
        waylandBackend->wanted = combinationNames(shortcuts);
#ifdef VELTRANA_HAVE_WAYLAND_INHIBIT
        waylandBackend->inhibitor = std::make_unique<WaylandShortcutInhibitor>();
#endif
        return waylandBackend;
    }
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
    if (WaylandBackend *wayland = waylandOf(handle)) {
        delete wayland;
        waylandBackend = nullptr;
        return;
    }
    delete grabberOf(handle);
}

void systemKeyboardHookShortcutAdded(void *handle, const ShortcutKey &shortcut)
{
    if (WaylandBackend *wayland = waylandOf(handle)) {
        wayland->wanted.push_back(combinationName(shortcut));
        return;
    }
    if (X11KeyGrabber *grabber = grabberOf(handle))
        grabber->grabShortcut(shortcut);
}

std::vector<std::string> systemKeyboardHookUnavailable(void *handle)
{
    if (WaylandBackend *wayland = waylandOf(handle)) {
#ifdef VELTRANA_HAVE_WAYLAND_INHIBIT
        if (wayland->inhibitor->held())
            return {};
#endif
        return wayland->wanted;
    }
    if (X11KeyGrabber *grabber = grabberOf(handle))
        return grabber->unavailable();
    return {};
}

} // namespace platform
