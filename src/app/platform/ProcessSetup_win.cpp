#include "ProcessSetup.h"

#include <windows.h>

void raiseProcessPriority()
{
    SetPriorityClass(GetCurrentProcess(), ABOVE_NORMAL_PRIORITY_CLASS);
}

namespace {

bool mutexExisted = false;

} // namespace

void createInstanceMutex()
{
    // Kept until the process ends. Whether another instance is refused is the session's decision
    // (instancelock), made from what the first creation found.
    static HANDLE mutex = [] {
        HANDLE created = CreateMutexW(nullptr, FALSE, L"VeltranaMutex");
        mutexExisted = created && GetLastError() == ERROR_ALREADY_EXISTS;
        return created;
    }();
    (void)mutex;
}

bool instanceMutexExisted()
{
    return mutexExisted;
}
