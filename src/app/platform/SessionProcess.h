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

// The session's entry point, for a platform that starts the child as a copy of this process
// (POSIX fork): the copy runs it and exits with its result, instead of loading the program and
// its libraries a second time. Windows starts the program again and ignores it.
void setSessionEntry(int (*entry)(int argc, char **argv));

// Starts the session child with the same arguments (a copy of this process running the session
// entry, or this program executed again with the marker), waits for it and reports how it ended.
// `started` is called with the child's process id once it runs.
// Windows answers its messages while it waits, so the supervisor can take part in an end-session.
ChildExit runSessionChild(int argc, char **argv, void (*started)(long processId));

// Waits up to `timeoutMs` for the running session child to end; true when none runs any more.
// The supervisor's answer to an end-session message: its session needs the time to end itself.
bool awaitChild(unsigned timeoutMs);

} // namespace sessionprocess
