#include "TerminationWatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace termination {

namespace {

int pipeEnds[2] = {-1, -1};
// The process that made the pipe: a forked session child inherits the supervisor's and makes its own.
pid_t pipeOwner = 0;
volatile sig_atomic_t arrived = 0;
volatile sig_atomic_t forwardPid = 0;
std::function<void(const char *)> currentHandler;

const int watchedSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Only async-signal-safe calls: remember, pass on, wake the event loop.
void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    arrived = signalNumber;
    if (forwardPid > 0)
        kill(pid_t(forwardPid), SIGTERM);
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t written = write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

const char *nameOf(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal";
    }
}

} // namespace

void install()
{
    if (pipeEnds[0] >= 0 && pipeOwner == getpid())
        return;
    if (pipeEnds[0] >= 0) {
        // Inherited across fork: the supervisor's wake-ups are not this process's, and the
        // supervisor forwards whatever request it gets.
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        pipeEnds[0] = pipeEnds[1] = -1;
        forwardPid = 0;
    }
    pipeOwner = getpid();
    sigset_t watched;
    sigemptyset(&watched);
    for (int signalNumber : watchedSignals)
        sigaddset(&watched, signalNumber);
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeEnds) == 0) {
        // A full buffer must not block the handler; one byte waiting is enough to wake the loop.
        fcntl(pipeEnds[1], F_SETFL, fcntl(pipeEnds[1], F_GETFL) | O_NONBLOCK);
        fcntl(pipeEnds[0], F_SETFL, fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signalNumber : watchedSignals)
            sigaction(signalNumber, &action, nullptr);
    }
    // The supervisor starts the session with these blocked, so none is lost before this point.
    sigprocmask(SIG_UNBLOCK, &watched, nullptr);
}

void deliverTo(std::function<void(const char *reason)> handler)
{
    install();
    if (pipeEnds[0] < 0)
        return;
    currentHandler = std::move(handler);
    static QSocketNotifier *notifier = nullptr;
    if (notifier)
        return;
    notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char bytes[16];
        int last = 0;
        ssize_t count;
        while ((count = read(pipeEnds[0], bytes, sizeof bytes)) > 0)
            last = static_cast<unsigned char>(bytes[count - 1]);
        if (last && currentHandler)
            currentHandler(nameOf(last));
    });
}

bool requested()
{
    return arrived != 0;
}

void forwardTo(long processId)
{
    forwardPid = sig_atomic_t(processId);
    if (processId > 0 && arrived)
        kill(pid_t(processId), SIGTERM);
}

} // namespace termination
