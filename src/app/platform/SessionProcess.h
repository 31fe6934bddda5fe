#pragma once

#include <string>

// Starting and waiting for the session child of the supervising process. Qt-free interface.
namespace sessionprocess {

// How a child ended: by its own exit code, or (POSIX) by a signal.
struct ChildExit
{
    enum class Kind
    {
        Exited,
        Signalled,
        NotStarted,
    };
    Kind kind = Kind::NotStarted;
    unsigned long code = 0;
};

// The environment variable that marks the session child; it holds the supervisor's process id.
extern const char markerName[];

// True when this process was started as the session child by its parent (the marker names the
// parent); the marker is removed from the environment so that nothing started later inherits it.
bool isSessionChild();

// Re-executes this program with the same arguments as the session child, waits for it and
// reports how it ended. `started` is called with the child's process id once it runs.
// Windows answers its messages while it waits, so the supervisor can take part in an end-session.
ChildExit runSessionChild(int argc, char **argv, void (*started)(long processId));

// Waits up to `timeoutMs` for the running session child to end; true when none runs any more.
// The supervisor's answer to an end-session message: its session needs the time to end itself.
bool awaitChild(unsigned timeoutMs);

} // namespace sessionprocess
