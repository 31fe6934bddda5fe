#include "SessionProcess.h"

#include <windows.h>

#include <tlhelp32.h>

#include <string>

namespace sessionprocess {

const char markerName[] = "VELTRANA_SESSION_OF";

namespace {

const wchar_t wideMarkerName[] = L"VELTRANA_SESSION_OF";
HANDLE runningChild = nullptr;

DWORD parentProcessId()
{
    const DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return parent;
}

} // namespace

bool isSessionChild()
{
    wchar_t value[32] = {};
    const DWORD length = GetEnvironmentVariableW(wideMarkerName, value, 32);
    if (length == 0 || length >= 32)
        return false;
    SetEnvironmentVariableW(wideMarkerName, nullptr);
    return std::to_wstring(parentProcessId()) == value;
}

void setSessionEntry(int (*)(int, char **))
{
    // No fork here: the child is the program executed again, and main() sends it to the session.
}

ChildExit runSessionChild(int, char **, void (*started)(long processId), const ChildWatch *)
{
    ChildExit result;
    wchar_t path[MAX_PATH * 4] = {};
    const DWORD pathLength = GetModuleFileNameW(nullptr, path, DWORD(sizeof path / sizeof *path));
    if (pathLength == 0 || pathLength >= sizeof path / sizeof *path)
        return result;
    // The command line as this process received it, quoting and all.
    std::wstring commandLine = GetCommandLineW();

    SetEnvironmentVariableW(wideMarkerName, std::to_wstring(GetCurrentProcessId()).c_str());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    const BOOL created = CreateProcessW(path, &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                        nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(wideMarkerName, nullptr);
    if (!created)
        return result;

    // The child goes with the supervisor: closing the job's last handle (at our exit) ends it.
    static HANDLE job = nullptr;
    if (!job) {
        job = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job)
            SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    if (job)
        AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    if (started)
        started(long(process.dwProcessId));

    runningChild = process.hProcess;
    // Sent messages (the end-session ones) are delivered only while the thread takes messages.
    while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT) ==
           WAIT_OBJECT_0 + 1) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    runningChild = nullptr;
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) {
        result.kind = ChildExit::Kind::Exited;
        result.code = code;
    }
    CloseHandle(process.hProcess);
    return result;
}

// The kill-on-close job takes the session with a supervisor that goes, so there is nothing to
// watch for; a heartbeat channel is not built here.
int supervisorChannel()
{
    return -1;
}

bool supervisorGone()
{
    return false;
}

bool tellSupervisor(Message)
{
    return false;
}

bool awaitChild(unsigned timeoutMs)
{
    return !runningChild || WaitForSingleObject(runningChild, timeoutMs) == WAIT_OBJECT_0;
}

} // namespace sessionprocess
