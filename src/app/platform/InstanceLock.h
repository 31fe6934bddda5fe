#pragma once

// One instance per user, when the configuration asks for it. Qt-free interface.
//
// Every supervisor takes this user's instance lock before its first session starts and holds it
// for its whole life, so the lock survives restarts of the session. Only the session knows whether
// the operator wants a second instance refused; it asks whether its supervisor found the lock
// taken. Linux: an flock on "veltrana-instance.lock" in the runtime directory (XDG_RUNTIME_DIR,
// else a private 0700 directory of this user under the temporary directory). Windows: the named
// mutex of createInstanceMutex, and the answer handed to the session process in its environment.
namespace instancelock {

// In the supervisor: takes the lock; false when another instance of this user holds it (or the
// lock could not be made: then nothing is refused).
bool acquire();

// In the session: whether another instance held the lock when this one's supervisor started.
bool anotherInstanceRunning();

} // namespace instancelock
