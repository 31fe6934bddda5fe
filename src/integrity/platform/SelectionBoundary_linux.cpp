// X11: Qt's clipboard answers other clients' SelectionRequest events for the selections it owns,
// and reads its own content without asking the server. A native event filter in front of Qt's own
// handling answers those requests with nothing instead, so what the session holds stays in it.
#include "integrity/platform/SelectionBoundary.h"
#include "integrity/platform/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace selection {

namespace {

class X11Selections : public Boundary, public QAbstractNativeEventFilter
{
public:
    X11Selections(xcb_connection_t *xcbConnection, std::function<void(Buffer)> refusedHandler)
        : connection(xcbConnection), onRefused(std::move(refusedHandler))
    {
        const xcb_setup_t *setup = xcb_get_setup(connection);
        idBase = setup->resource_id_base;
        idMask = setup->resource_id_mask;
        clipboardAtom = platform::internX11Atom(connection, "CLIPBOARD");
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~X11Selections() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool heldElsewhere(Buffer buffer) const override
    {
        xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atomOf(buffer)), nullptr);
        const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_NONE);
        std::free(reply);
        return !ours(owner);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            return false;
        const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
        Buffer buffer;
        if (request->selection == clipboardAtom)
            buffer = Buffer::Clipboard;
        else if (request->selection == XCB_ATOM_PRIMARY)
            buffer = Buffer::Primary;
        else
            return false;
        if (ours(request->requestor))
            return false;

        // A notification without a property is the ICCCM's refusal: the requestor stops waiting.
        xcb_selection_notify_event_t notify;
        std::memset(&notify, 0, sizeof notify);
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request->time;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        notify.property = XCB_NONE;
        xcb_send_event(connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&notify));
        xcb_flush(connection);
        if (onRefused)
            onRefused(buffer);
        return true;
    }

private:
    // Every resource a client creates carries its connection's id base.
    bool ours(xcb_window_t window) const { return window != XCB_NONE && (window & ~idMask) == idBase; }

    xcb_atom_t atomOf(Buffer buffer) const
    {
        return buffer == Buffer::Primary ? xcb_atom_t(XCB_ATOM_PRIMARY) : clipboardAtom;
    }

    xcb_connection_t *connection;
    std::function<void(Buffer)> onRefused;
    uint32_t idBase = 0;
    uint32_t idMask = 0;
    xcb_atom_t clipboardAtom = XCB_ATOM_NONE;
};

} // namespace

const char *bufferName(Buffer buffer)
{
    return buffer == Buffer::Primary ? "PRIMARY" : "CLIPBOARD";
}

Support support()
{
    if (platform::sessionX11Connection())
        return Support::Enforced;
    // Qt's offscreen and minimal platforms keep the clipboard in the process; nothing else sees it.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return Support::ProcessLocal;
    return Support::Unavailable;
}

std::unique_ptr<Boundary> holdSelections(std::function<void(Buffer)> refused)
{
    xcb_connection_t *connection = platform::sessionX11Connection();
    if (!connection)
        return nullptr;
    return std::make_unique<X11Selections>(connection, std::move(refused));
}

} // namespace selection
