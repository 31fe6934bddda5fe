/*
 * Reaches the X server through the connection Qt already holds, and turns names into atoms over
 * it. The connection stays Qt's, so callers must not close it.
 */
#include "integrity/platform/X11Connection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>

namespace platform {

xcb_connection_t *sessionX11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    // The cast gives null for a missing or non-GUI application, and the null passes on to the
    // result.
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internX11Atom(xcb_connection_t *connection, const char *name)
{
    // Waits for the server's reply, so each call costs a round trip.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // The caller owns an xcb reply; freeing null is harmless.
    std::free(reply);
    return atom;
}

} // namespace platform
