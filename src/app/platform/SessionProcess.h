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

// What the session tells its supervisor over their channel, one byte each.
enum class Message : char
{
    Heartbeat = 'h',
    // The session is going: its silence from now on means nothing.
    Going = 'g',
};

// The supervisor's side of the channel while the child runs: every message as it arrives, and
// `idle` about every `idleMs` in between. POSIX only; Windows has no channel and ignores it.
struct ChildWatch
{
    void (*received)(Message message) = nullptr;
    void (*idle)() = nullptr;
    int idleMs = 250;
};

// Starts the session child with the same arguments (a copy of this process running the session
// entry, or this program executed again with the marker), waits for it and reports how it ended.
// `started` is called with the child's process id once it runs.
// Windows answers its messages while it waits, so the supervisor can take part in an end-session.
ChildExit runSessionChild(int argc, char **argv, void (*started)(long processId),
                          const ChildWatch *watch = nullptr);

// In the session child: its end of the channel to the supervisor (-1: none). It reads as ended
// when the supervisor has gone; nothing else arrives on it.
int supervisorChannel();
// In the session child: true once the supervisor's end has closed (it has gone).
bool supervisorGone();
// In the session child: sends one message; false when the supervisor is gone (or there is no
// channel). Never blocks.
bool tellSupervisor(Message message);

// Waits up to `timeoutMs` for the running session child to end; true when none runs any more.
// The supervisor's answer to an end-session message: its session needs the time to end itself.
bool awaitChild(unsigned timeoutMs);

} // namespace sessionprocess
