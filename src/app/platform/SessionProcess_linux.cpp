#include "SessionProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/prctl.h>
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

} // namespace

void setSessionEntry(int (*entry)(int, char **))
{
    sessionEntry = entry;
}

ChildExit runSessionChild(int argc, char **argv, void (*started)(long processId))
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
    const pid_t child = fork();
    if (child < 0) {
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        return result;
    }
    if (child == 0) {
        // A supervisor that is killed outright must not leave a session without its safety net.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(0);
        if (sessionEntry) {
            // This single-threaded copy already holds the program and its libraries; loading
            // them again would cost the session's start as much as the supervisor's did.
            const char *name = std::strrchr(self, '/');
            prctl(PR_SET_NAME, name ? name + 1 : self);
            std::exit(sessionEntry(argc, argv));
        }
        setenv(markerName, marker.c_str(), 1);
        execv(self, argv);
        _exit(127);
    }
    if (started)
        started(long(child));
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            result.kind = ChildExit::Kind::NotStarted;
            return result;
        }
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
