#pragma once

#include <xcb/xcb.h>

namespace platform {

// The session's own connection to the X server, the one Qt draws through; null on any other
// platform.
xcb_connection_t *sessionX11Connection();

// The atom of that name, made if the server has none yet; XCB_ATOM_NONE when it did not answer.
xcb_atom_t internX11Atom(xcb_connection_t *connection, const char *name);

} // namespace platform
