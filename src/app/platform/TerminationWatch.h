#pragma once

#include <functional>

// Termination requests from outside the program: SIGTERM, SIGINT and SIGHUP on Linux; the
// end-session messages and console close events on Windows. Qt-free interface.
namespace termination {

// Catches the requests from now on; they are held until a handler is given.
void install();

// Reports every request (and any held one) to `handler` on the calling (GUI) thread, with a short
// reason such as "SIGTERM" or "end-session". On Windows the handler runs inside the end-session
// message, which must not return before the session has ended.
void deliverTo(std::function<void(const char *reason)> handler);

// True once a request has arrived, whether or not it has been delivered.
bool requested();

// While a child runs, every request is passed on to it as a termination request (0: none).
void forwardTo(long processId);

} // namespace termination
