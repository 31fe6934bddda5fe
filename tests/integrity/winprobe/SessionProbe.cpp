// The supervisor's Win32 seam under wine: a real child process started the way the supervisor
// starts the session, its exit code as the supervisor reads it, the named mutex across the child,
// and the end-session messages and console events reaching the termination handler.
#include "SessionProbe.h"

#include "app/platform/InstanceLock.h"
#include "app/platform/SessionProcess.h"
#include "app/platform/TerminationWatch.h"
#include "app/SupervisorPolicy.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char childModeName[] = "VELTRANA_PROBE_CHILD";

std::string childRun(const char *mode)
{
    SetEnvironmentVariableA(childModeName, mode);
    const sessionprocess::ChildExit exit = sessionprocess::runSessionChild(0, nullptr, nullptr);
    SetEnvironmentVariableA(childModeName, nullptr);
    return supervision::describe(exit);
}

std::string lastReason;

// What the system sends each top-level window at logoff: the question, then the end.
int sendEndSession(HWND window)
{
    const LRESULT query = SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    return query == TRUE;
}

void pumpUntil(const char *reason, DWORD timeoutMs)
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (lastReason != reason && GetTickCount64() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

HWND watchWindow()
{
    // wine without a display has no desktop for a top-level window; the watch then makes a
    // message-only one, which only a direct send reaches.
    HWND watch = FindWindowW(L"VeltranaTerminationWatch", nullptr);
    return watch ? watch : FindWindowExW(HWND_MESSAGE, nullptr, L"VeltranaTerminationWatch", nullptr);
}

DWORD WINAPI endSessionLater(LPVOID)
{
    Sleep(300);
    if (HWND watch = watchWindow())
        sendEndSession(watch);
    return 0;
}

// The supervisor at logoff: the message arrives while it waits for its child, and it answers by
// waiting for the child to end.
void probeSupervisorEndSession()
{
    termination::install();
    bool childEnded = false;
    termination::deliverTo([&childEnded](const char *reason) {
        lastReason = reason;
        childEnded = sessionprocess::awaitChild(10000);
    });
    HANDLE sender = CreateThread(nullptr, 0, endSessionLater, nullptr, 0, nullptr);
    const std::string exit = childRun("slow-exit3");
    WaitForSingleObject(sender, 5000);
    CloseHandle(sender);
    std::printf("supervisor-end-session: %s child-ended=%d %s\n",
                lastReason.empty() ? "none" : lastReason.c_str(), childEnded ? 1 : 0, exit.c_str());
    lastReason.clear();
}

} // namespace

int probeSessionChild()
{
    char mode[32] = {};
    GetEnvironmentVariableA(childModeName, mode, sizeof mode);
    const std::string chosen = mode;
    if (chosen == "exit3")
        return 3;
    if (chosen == "slow-exit3") {
        Sleep(1500);
        return 3;
    }
    if (chosen == "mutex") {
        HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"VeltranaMutex");
        return mutex ? 0 : 5;
    }
    if (chosen == "instance") {
        // The session of the first instance: its supervisor found no other one.
        if (instancelock::anotherInstanceRunning())
            return 7;
        // A second instance's supervisor, started while the first holds the mutex.
        return instancelock::acquire() ? 0 : 6;
    }
    // The exit code an access violation leaves, without a debugger popping up under wine.
    TerminateProcess(GetCurrentProcess(), 0xC0000005);
    return 1;
}

void probeSupervision()
{
    std::printf("session-child-exit: %s\n", childRun("exit3").c_str());
    std::printf("session-child-crash: %s\n", childRun("crash").c_str());
    std::printf("session-child-mutex: %s\n", childRun("mutex").c_str());
    std::printf("instance-lock-first: %s\n", instancelock::acquire() ? "free" : "already running");
    std::printf("session-child-instance: %s\n", childRun("instance").c_str());

    probeSupervisorEndSession();
    int reasons = 0;
    termination::deliverTo([&reasons](const char *reason) {
        ++reasons;
        lastReason = reason;
    });
    HWND watch = watchWindow();
    const int allowed = watch ? sendEndSession(watch) : 0;
    std::printf("termination-end-session: %s allowed=%d calls=%d\n", lastReason.c_str(), allowed, reasons);
    std::fflush(stdout);
    lastReason.clear();
    if (GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0))
        pumpUntil("console", 5000);
    std::printf("termination-console: %s requested=%d\n", lastReason.empty() ? "none" : lastReason.c_str(),
                termination::requested() ? 1 : 0);
}
