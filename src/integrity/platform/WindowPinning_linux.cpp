// X11: the window is made sticky (on every desktop, _NET_WM_DESKTOP 0xFFFFFFFF) through the window
// manager; changes of the root's _NET_CURRENT_DESKTOP and of the stacking list are watched, and the
// window's own destruction.
#include "integrity/platform/WindowPinning.h"
#include "integrity/platform/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QtGui/qguiapplication_platform.h>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// A client message about `id` to the root, where the window manager listens for them.
void sendToWindowManager(xcb_connection_t *connection, xcb_window_t id, xcb_atom_t type,
                         std::initializer_list<uint32_t> data)
{
    if (type == XCB_ATOM_NONE)
        return;
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = type;
    int i = 0;
    for (uint32_t value : data)
        message.data.data32[i++] = value;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
}

// Reads one property of a window; null when it has none of that type.
xcb_get_property_reply_t *readProperty(xcb_connection_t *connection, xcb_window_t id, xcb_atom_t property,
                                       xcb_atom_t type, uint32_t longs)
{
    if (property == XCB_ATOM_NONE)
        return nullptr;
    return xcb_get_property_reply(connection, xcb_get_property(connection, 0, id, property, type, 0, longs),
                                  nullptr);
}

QByteArray propertyBytes(xcb_connection_t *connection, xcb_window_t id, xcb_atom_t property, xcb_atom_t type)
{
    xcb_get_property_reply_t *reply = readProperty(connection, id, property, type, 1024);
    QByteArray bytes;
    if (reply && reply->format == 8)
        bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    std::free(reply);
    return bytes;
}

bool iconic(xcb_connection_t *connection, xcb_window_t id, xcb_atom_t wmState)
{
    xcb_get_property_reply_t *reply = readProperty(connection, id, wmState, wmState, 2);
    bool result = false;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
        constexpr uint32_t iconicState = 3;
        result = *static_cast<const uint32_t *>(xcb_get_property_value(reply)) == iconicState;
    }
    std::free(reply);
    return result;
}

class DesktopPin : public QAbstractNativeEventFilter
{
public:
    DesktopPin(xcb_connection_t *xcbConnection, QWindow *pinnedWindow, WindowWatch windowWatch)
        : connection(xcbConnection), window(pinnedWindow), watch(std::move(windowWatch))
    {
        const xcb_setup_t *setup = xcb_get_setup(connection);
        root = xcb_setup_roots_iterator(setup).data->root;
        ownIdBase = setup->resource_id_base;
        ownIdMask = setup->resource_id_mask;
        currentDesktop = internX11Atom(connection, "_NET_CURRENT_DESKTOP");
        wmDesktop = internX11Atom(connection, "_NET_WM_DESKTOP");
        wmState = internX11Atom(connection, "_NET_WM_STATE");
        sticky = internX11Atom(connection, "_NET_WM_STATE_STICKY");
        stacking = internX11Atom(connection, "_NET_CLIENT_LIST_STACKING");
        activeWindow = internX11Atom(connection, "_NET_ACTIVE_WINDOW");
        iccWmState = internX11Atom(connection, "WM_STATE");
        wmName = internX11Atom(connection, "_NET_WM_NAME");
        utf8 = internX11Atom(connection, "UTF8_STRING");
        // Added to whatever this connection already listens for on the root, not in its place.
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr);
        const uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
        std::free(attributes);
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        pin();
        scheduleStackCheck();
        // Qt replaces the native window when the surface type changes (the web view's first frame
        // may do that); the new one is pinned again.
        if (window)
            window->installEventFilter(&context);
    }

    // Asked of the window manager by client messages, which is how a mapped window's desktop and
    // state change; repeated at each switch in case a window manager forgot it.
    void pin()
    {
        if (!window)
            return;
        const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
        send(id, wmDesktop, {0xFFFFFFFFu, 2, 0, 0, 0});
        send(id, wmState, {1 /* add */, sticky, 0, 2, 0});
        xcb_flush(connection);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const uint8_t type = event->response_type & ~0x80;
        if (type == XCB_DESTROY_NOTIFY) {
            const auto *destroyed = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
            // Qt destroys a native window only after it has let go of it (it makes a new one when
            // the surface type changes, for instance), so a window it still holds under that id
            // was destroyed by someone else.
            if (window && window->handle() &&
                destroyed->window == static_cast<xcb_window_t>(window->winId())) {
                QTimer::singleShot(0, &context, [this] {
                    if (watch.onDestroyed)
                        watch.onDestroyed();
                });
            }
            return false;
        }
        if (type != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (property->window != root)
            return false;
        if (property->atom == currentDesktop && currentDesktop != XCB_ATOM_NONE) {
            // Not inside event delivery: the handler may change the window's state.
            QTimer::singleShot(0, &context, [this] {
                pin();
                if (watch.onDesktopSwitch)
                    watch.onDesktopSwitch();
            });
        } else if (property->atom != XCB_ATOM_NONE &&
                   (property->atom == stacking || property->atom == activeWindow)) {
            scheduleStackCheck();
        }
        return false;
    }

    ~DesktopPin() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

private:
    void send(xcb_window_t id, xcb_atom_t type, std::initializer_list<uint32_t> data)
    {
        sendToWindowManager(connection, id, type, data);
    }

    // One look at the stack for a burst of changes.
    void scheduleStackCheck()
    {
        if (stackCheckQueued || !watch.onForeignWindowAbove)
            return;
        stackCheckQueued = true;
        QTimer::singleShot(0, &context, [this] {
            stackCheckQueued = false;
            checkStack();
        });
    }

    // The window manager's stacking list runs from the bottom to the top; everything after this
    // window that another connection made and that is not iconified covers it.
    void checkStack()
    {
        if (!window || !window->handle())
            return;
        const xcb_window_t watched = static_cast<xcb_window_t>(window->winId());
        xcb_get_property_reply_t *reply = readProperty(connection, root, stacking, XCB_ATOM_WINDOW, 8192);
        std::vector<xcb_window_t> ids;
        if (reply && reply->format == 32) {
            const auto *values = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
            ids.assign(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        const auto own = std::find(ids.begin(), ids.end(), watched);
        if (own == ids.end())
            return;
        std::vector<ForeignWindow> above;
        for (auto it = own + 1; it != ids.end(); ++it) {
            if ((*it & ~ownIdMask) == ownIdBase || iconic(connection, *it, iccWmState))
                continue;
            ForeignWindow foreign;
            foreign.id = *it;
            // WM_CLASS holds the instance, then the class, each ending in a zero byte.
            const QList<QByteArray> names =
                propertyBytes(connection, *it, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
            foreign.windowClass = names.size() > 1 ? QString::fromLocal8Bit(names.at(1)) : QString();
            QByteArray title = propertyBytes(connection, *it, wmName, utf8);
            foreign.title =
                title.isEmpty()
                    ? QString::fromLatin1(propertyBytes(connection, *it, XCB_ATOM_WM_NAME, XCB_ATOM_STRING))
                    : QString::fromUtf8(title);
            above.push_back(foreign);
        }
        for (const ForeignWindow &foreign : above)
            watch.onForeignWindowAbove(foreign);
    }

    xcb_connection_t *connection;
    // Hears of the window's new native surfaces; queued work goes with the pin when it is removed
    // first.
    class Context : public QObject
    {
    public:
        explicit Context(DesktopPin &owner) : pin(owner) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::PlatformSurface &&
                static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
                    QPlatformSurfaceEvent::SurfaceCreated)
                QTimer::singleShot(0, this, [this] { pin.pin(); });
            return QObject::eventFilter(watched, event);
        }

    private:
        DesktopPin &pin;
    };
    Context context{*this};
    QPointer<QWindow> window;
    WindowWatch watch;
    xcb_window_t root = 0;
    // Every resource this connection creates has an id inside this range.
    uint32_t ownIdBase = 0, ownIdMask = 0;
    bool stackCheckQueued = false;
    xcb_atom_t currentDesktop = XCB_ATOM_NONE, wmDesktop = XCB_ATOM_NONE, wmState = XCB_ATOM_NONE,
               sticky = XCB_ATOM_NONE, stacking = XCB_ATOM_NONE, activeWindow = XCB_ATOM_NONE,
               iccWmState = XCB_ATOM_NONE, wmName = XCB_ATOM_NONE, utf8 = XCB_ATOM_NONE;
};

} // namespace

bool windowIsIconic(QWindow *window)
{
    xcb_connection_t *connection = sessionX11Connection();
    if (!window || !connection || !window->handle())
        return false;
    return iconic(connection, static_cast<xcb_window_t>(window->winId()),
                  internX11Atom(connection, "WM_STATE"));
}

void deiconifyWindow(QWindow *window)
{
    xcb_connection_t *connection = sessionX11Connection();
    if (!window || !connection || !window->handle())
        return;
    const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
    // Mapping an iconic window is the client's way to make it normal again; window managers that
    // ignore that while a transient box is open still honour an activation asked as a pager would.
    xcb_map_window(connection, id);
    sendToWindowManager(connection, id, internX11Atom(connection, "_NET_ACTIVE_WINDOW"),
                        {2, XCB_CURRENT_TIME, 0, 0, 0});
    xcb_flush(connection);
}

void bringToFront(QWindow *window)
{
    xcb_connection_t *connection = sessionX11Connection();
    if (!window || !connection || !window->handle())
        return;
    const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    sendToWindowManager(connection, id, internX11Atom(connection, "_NET_ACTIVE_WINDOW"),
                        {2, XCB_CURRENT_TIME, 0, 0, 0});
    xcb_flush(connection);
}

void tieTransient(QWindow *window, QWindow *parent)
{
    xcb_connection_t *connection = sessionX11Connection();
    if (!window || !parent || !connection || !window->handle() || !parent->handle())
        return;
    const xcb_window_t parentId = static_cast<xcb_window_t>(parent->winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                        XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &parentId);
    xcb_flush(connection);
}

void *pinToEveryDesktop(QWindow *window, WindowWatch watch)
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!window || !x11 || !x11->connection())
        return nullptr;
    auto *pin = new DesktopPin(x11->connection(), window, std::move(watch));
    application->installNativeEventFilter(pin);
    return pin;
}

void unpinWindow(void *handle)
{
    delete static_cast<DesktopPin *>(handle);
}

} // namespace platform
