// X11: the window is made sticky (on every desktop, _NET_WM_DESKTOP 0xFFFFFFFF) through the window
// manager, and changes of the root's _NET_CURRENT_DESKTOP are watched.
#include "integrity/platform/WindowPinning.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QtGui/qguiapplication_platform.h>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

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

class DesktopPin : public QAbstractNativeEventFilter
{
public:
    DesktopPin(xcb_connection_t *xcbConnection, QWindow *pinnedWindow, std::function<void()> switchHandler)
        : connection(xcbConnection), window(pinnedWindow), onSwitch(std::move(switchHandler))
    {
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        currentDesktop = internAtom(connection, "_NET_CURRENT_DESKTOP");
        wmDesktop = internAtom(connection, "_NET_WM_DESKTOP");
        wmState = internAtom(connection, "_NET_WM_STATE");
        sticky = internAtom(connection, "_NET_WM_STATE_STICKY");
        // Added to whatever this connection already listens for on the root, not in its place.
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr);
        const uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
        std::free(attributes);
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        pin();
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
        if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (property->window == root && property->atom == currentDesktop && currentDesktop != XCB_ATOM_NONE) {
            // Not inside event delivery: the handler may change the window's state.
            QTimer::singleShot(0, &context, [this] {
                pin();
                if (onSwitch)
                    onSwitch();
            });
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

    xcb_connection_t *connection;
    // Queued work goes with the pin when it is removed first.
    QObject context;
    QPointer<QWindow> window;
    std::function<void()> onSwitch;
    xcb_window_t root = 0;
    xcb_atom_t currentDesktop = XCB_ATOM_NONE, wmDesktop = XCB_ATOM_NONE, wmState = XCB_ATOM_NONE,
               sticky = XCB_ATOM_NONE;
};

} // namespace

namespace {

xcb_connection_t *x11Connection()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

bool windowIsIconic(QWindow *window)
{
    xcb_connection_t *connection = x11Connection();
    if (!window || !connection || !window->handle())
        return false;
    const xcb_atom_t wmState = internAtom(connection, "WM_STATE");
    if (wmState == XCB_ATOM_NONE)
        return false;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, static_cast<xcb_window_t>(window->winId()), wmState, wmState, 0, 2),
        nullptr);
    bool iconic = false;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
        constexpr uint32_t iconicState = 3;
        iconic = *static_cast<const uint32_t *>(xcb_get_property_value(reply)) == iconicState;
    }
    std::free(reply);
    return iconic;
}

void deiconifyWindow(QWindow *window)
{
    xcb_connection_t *connection = x11Connection();
    if (!window || !connection || !window->handle())
        return;
    const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
    // Mapping an iconic window is the client's way to make it normal again; window managers that
    // ignore that while a transient box is open still honour an activation asked as a pager would.
    xcb_map_window(connection, id);
    sendToWindowManager(connection, id, internAtom(connection, "_NET_ACTIVE_WINDOW"),
                        {2, XCB_CURRENT_TIME, 0, 0, 0});
    xcb_flush(connection);
}

void *pinToEveryDesktop(QWindow *window, std::function<void()> onDesktopSwitch)
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!window || !x11 || !x11->connection())
        return nullptr;
    auto *pin = new DesktopPin(x11->connection(), window, std::move(onDesktopSwitch));
    application->installNativeEventFilter(pin);
    return pin;
}

void unpinWindow(void *handle)
{
    delete static_cast<DesktopPin *>(handle);
}

} // namespace platform
