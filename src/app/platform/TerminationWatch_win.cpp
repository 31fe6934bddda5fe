#include "TerminationWatch.h"

#include <windows.h>

namespace termination {

namespace {

const UINT consoleRequest = WM_APP + 1;
const wchar_t className[] = L"VeltranaTerminationWatch";

HWND watchWindow = nullptr;
HANDLE consoleDone = nullptr;
volatile LONG arrived = 0;
volatile LONG forwardPid = 0;
std::function<void(const char *)> currentHandler;

void report(const char *reason)
{
    InterlockedExchange(&arrived, 1);
    if (currentHandler)
        currentHandler(reason);
}

LRESULT CALLBACK watchProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_QUERYENDSESSION:
        // The session may still be cancelled by another program; the end comes with WM_ENDSESSION.
        return TRUE;
    case WM_ENDSESSION:
        // The process may be ended as soon as this returns: the session ends inside the handler.
        if (wParam)
            report("end-session");
        return 0;
    case consoleRequest:
        report("console");
        SetEvent(consoleDone);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Runs on a thread of its own; the session must end on the window's thread.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        InterlockedExchange(&arrived, 1);
        if (watchWindow && PostMessageW(watchWindow, consoleRequest, 0, 0))
            WaitForSingleObject(consoleDone, 5000);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    consoleDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void deliverTo(std::function<void(const char *reason)> handler)
{
    install();
    currentHandler = std::move(handler);
    if (watchWindow)
        return;
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = watchProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);
    // A hidden top-level window: message-only windows do not receive the end-session broadcast.
    watchWindow = CreateWindowExW(0, className, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    // Without a desktop (a service, wine without a display) at least the console events arrive.
    if (!watchWindow)
        watchWindow = CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      windowClass.hInstance, nullptr);
    if (InterlockedCompareExchange(&arrived, 0, 0) && watchWindow)
        PostMessageW(watchWindow, consoleRequest, 0, 0);
}

bool requested()
{
    return InterlockedCompareExchange(&arrived, 0, 0) != 0;
}

void forwardTo(long processId)
{
    // The child has windows of its own and receives the end-session messages itself.
    InterlockedExchange(&forwardPid, LONG(processId));
}

} // namespace termination
