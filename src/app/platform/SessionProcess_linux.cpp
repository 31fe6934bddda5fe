#include "SessionProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sessionprocess {

const char markerName[] = "VELTRANA_SESSION_OF";

bool isSessionChild()
{
    const char *marker = std::getenv(markerName);
    if (!marker)
        return false;
    const bool ours = std::to_string(long(getppid())) == marker;
    unsetenv(markerName);
    return ours;
}

namespace {

int (*sessionEntry)(int, char **) = nullptr;
// In the session child: its end of the channel.
int channelToSupervisor = -1;

// Reads what the child sent until the channel is empty; false once it has closed.
bool drainChannel(int channel, const ChildWatch *watch)
{
    char bytes[64];
    for (;;) {
        const ssize_t count = recv(channel, bytes, sizeof bytes, MSG_DONTWAIT);
        if (count == 0)
            return false;
        if (count < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        for (ssize_t i = 0; i < count; ++i) {
            if (watch && watch->received)
                watch->received(Message(bytes[i]));
        }
    }
}

// Waits for the child, serving the channel meanwhile; false when waiting failed.
bool waitServingChannel(pid_t child, int &channel, const ChildWatch *watch, int *status)
{
    for (;;) {
        const pid_t done = waitpid(child, status, channel < 0 ? 0 : WNOHANG);
        if (done == child)
            return true;
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        pollfd readable = {channel, POLLIN, 0};
        const int ready = poll(&readable, 1, watch ? watch->idleMs : 1000);
        if (ready > 0 && !drainChannel(channel, watch)) {
            // The child's end closed: it is going, the blocking wait takes over.
            close(channel);
            channel = -1;
        }
        if (watch && watch->idle)
            watch->idle();
    }
}

} // namespace

int supervisorChannel()
{
    return channelToSupervisor;
}

bool supervisorGone()
{
    if (channelToSupervisor < 0)
        return false;
    char byte = 0;
    return recv(channelToSupervisor, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
}

bool tellSupervisor(Message message)
{
    if (channelToSupervisor < 0)
        return false;
    const char byte = char(message);
    const ssize_t sent = send(channelToSupervisor, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    // A full buffer means a supervisor that is not reading, not a lost one.
    return sent == 1 || errno == EAGAIN || errno == EWOULDBLOCK;
}

void setSessionEntry(int (*entry)(int, char **))
{
    sessionEntry = entry;
}

ChildExit runSessionChild(int argc, char **argv, void (*started)(long processId), const ChildWatch *watch)
{
    ChildExit result;
    // Named after its real path, so the session process carries the program's name.
    char self[4096];
    const ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
    if (selfLength <= 0)
        return result;
    self[selfLength] = '\0';
    const pid_t parent = getpid();
    const std::string marker = std::to_string(long(parent));
    // Nothing buffered here may be written twice, once by each process.
    std::fflush(nullptr);
    // A termination request must neither be lost in the child before it runs the session (it
    // would still carry our handlers) nor reach it before we know where to forward it: the
    // requests wait blocked until the session installs its own handling.
    sigset_t requests;
    sigset_t previous;
    sigemptyset(&requests);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&requests, signalNumber);
    sigprocmask(SIG_BLOCK, &requests, &previous);
    // The heartbeat's way up, and the session's sign of a supervisor that has gone. Closed on
    // exec, so nothing the session starts holds either end.
    int channel[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        channel[0] = channel[1] = -1;
    const pid_t child = fork();
    if (child < 0) {
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (channel[0] >= 0) {
            close(channel[0]);
            close(channel[1]);
        }
        return result;
    }
    if (child == 0) {
        // No PR_SET_PDEATHSIG: the supervisor's death is not a request to end; the session sees
        // its end of the channel close and goes on.
        if (channel[0] >= 0) {
            close(channel[0]);
            channelToSupervisor = channel[1];
        }
        if (sessionEntry) {
            // This single-threaded copy already holds the program and its libraries; loading
            // them again would cost the session's start as much as the supervisor's did.
            const char *name = std::strrchr(self, '/');
            prctl(PR_SET_NAME, name ? name + 1 : self);
            std::exit(sessionEntry(argc, argv));
        }
        setenv(markerName, marker.c_str(), 1);
        execv(self, argv);
        // The shell's "could not run"; no `ExitCode`, so the supervisor takes it for a crash.
        _exit(127);
    }
    if (channel[1] >= 0)
        close(channel[1]);
    if (started)
        started(long(child));
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    int status = 0;
    const bool waited = waitServingChannel(child, channel[0], watch, &status);
    if (channel[0] >= 0) {
        drainChannel(channel[0], watch);
        close(channel[0]);
    }
    if (!waited) {
        result.kind = ChildExit::Kind::NotStarted;
        return result;
    }
    if (WIFSIGNALED(status)) {
        result.kind = ChildExit::Kind::Signalled;
        result.code = (unsigned long)(WTERMSIG(status));
    } else {
        result.kind = ChildExit::Kind::Exited;
        result.code = (unsigned long)(WEXITSTATUS(status));
    }
    return result;
}

bool awaitChild(unsigned)
{
    // Termination signals are passed on to the child by the signal handler; nothing to wait for.
    return true;
}

} // namespace sessionprocess
