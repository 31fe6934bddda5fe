/*
 * Keeps one shortcut inhibitor for each top-level window that has a Wayland surface. The
 * constructor binds the manager, covers the windows already visible, then listens to application
 * events to add and drop inhibitors as surfaces come and go. The compositor's answers arrive
 * through the event loop and set a flag on each inhibitor; held() runs that loop until a flag is
 * set or the wait ends. The hash keyed by window is the shared state and owns the inhibitors.
 */
#include "integrity/platform/WaylandShortcutInhibitor.h"

// Generated from the protocol file in the build tree.
#include <qwayland-keyboard-shortcuts-inhibit-unstable-v1.h>

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>
#include <QPlatformSurfaceEvent>
#include <QWaylandClientExtensionTemplate>
#include <QWindow>

namespace {

// How long the compositor may take to grant the first inhibition; it answers on the next round
// trip when the window has the keyboard.
constexpr int grantWaitMs = 1000;

// With a window it looks up that window's resource, such as its "surface"; without one, a resource
// of the whole connection, such as "wl_seat".
void *nativeResource(const char *name, QWindow *window = nullptr)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!native)
        return nullptr;
    return window ? native->nativeResourceForWindow(name, window)
                  : native->nativeResourceForIntegration(name);
}

} // namespace

class ShortcutsInhibitManager : public QWaylandClientExtensionTemplate<ShortcutsInhibitManager>,
                                public QtWayland::zwp_keyboard_shortcuts_inhibit_manager_v1
{
public:
    ShortcutsInhibitManager() : QWaylandClientExtensionTemplate<ShortcutsInhibitManager>(1)
    {
        // Binds now when the compositor announced the global.
        initialize();
    }
    ~ShortcutsInhibitManager() override
    {
        // Without the global no protocol object was bound, and there is nothing to send the
        // destroy request on.
        if (isInitialized())
            destroy();
    }
};

class SurfaceInhibitor : public QtWayland::zwp_keyboard_shortcuts_inhibitor_v1
{
public:
    explicit SurfaceInhibitor(struct ::zwp_keyboard_shortcuts_inhibitor_v1 *object)
        : QtWayland::zwp_keyboard_shortcuts_inhibitor_v1(object)
    {
    }
    // Deleting the object ends the inhibition on its surface, so releasing a window is just a
    // delete.
    ~SurfaceInhibitor() override { destroy(); }
    // Follows the compositor's latest event, so a granted inhibition can turn false again.
    bool active = false;

protected:
    void zwp_keyboard_shortcuts_inhibitor_v1_active() override { active = true; }
    void zwp_keyboard_shortcuts_inhibitor_v1_inactive() override { active = false; }
};

WaylandShortcutInhibitor::WaylandShortcutInhibitor() : manager(std::make_unique<ShortcutsInhibitManager>())
{
    // Leaving here installs no event filter, so inhibit() is not reached with an unbound manager.
    if (!manager->isActive())
        return;
    // These windows may have had their surface-created event before the filter existed, so they
    // are picked up by hand.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible())
            inhibit(window);
    }
    // Boxes and popups come later, each a surface of its own.
    qApp->installEventFilter(this);
}

WaylandShortcutInhibitor::~WaylandShortcutInhibitor()
{
    // The application object may already be gone when this runs.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    qDeleteAll(inhibitors);
}

void WaylandShortcutInhibitor::inhibit(QWindow *window)
{
    // Expose and SurfaceCreated can both arrive for one window, and the protocol treats a second
    // inhibitor for the same surface and seat as an error. Child windows are left out.
    if (inhibitors.contains(window) || window->parent())
        return;
    auto *surface = static_cast<struct ::wl_surface *>(nativeResource("surface", window));
    auto *seat = static_cast<struct ::wl_seat *>(nativeResource("wl_seat"));
    // Nothing is recorded for a window without a surface, so a later event can try again.
    if (!surface || !seat)
        return;
    inhibitors.insert(window, new SurfaceInhibitor(manager->inhibit_shortcuts(surface, seat)));
}

bool WaylandShortcutInhibitor::granted() const
{
    for (const SurfaceInhibitor *inhibitor : inhibitors) {
        if (inhibitor->active)
            return true;
    }
    return false;
}

bool WaylandShortcutInhibitor::held()
{
    if (!manager->isActive())
        return false;
    // Each pass handles events for at most 20 ms, which lets the compositor's answer in; user
    // input stays queued meanwhile.
    const QDeadlineTimer deadline(grantWaitMs);
    // The session window may get its surface only now, from the event loop.
    while (!granted() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    return granted();
}

bool WaylandShortcutInhibitor::eventFilter(QObject *watched, QEvent *event)
{
    if (auto *window = qobject_cast<QWindow *>(watched)) {
        // Either event may be the first at which the surface can be looked up; inhibit() ignores
        // the repeat.
        if ((event->type() == QEvent::Expose && window->isExposed()) ||
            (event->type() == QEvent::PlatformSurface &&
             static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
                 QPlatformSurfaceEvent::SurfaceCreated)) {
            inhibit(window);
        } else if (event->type() == QEvent::PlatformSurface &&
                   static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
                       QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
            // Must happen while the surface still exists. Taking the entry out lets a recreated
            // surface get a new inhibitor; an unknown window yields null, which delete accepts.
            delete inhibitors.take(window);
        }
    }
    // The base class returns false, so the watched object still receives the event.
    return QObject::eventFilter(watched, event);
}
