#include "ProcessSetup.h"

#include <windows.h>

void raiseProcessPriority()
{
    SetPriorityClass(GetCurrentProcess(), ABOVE_NORMAL_PRIORITY_CLASS);
}

void createInstanceMutex()
{
    // Kept until the process ends; a second instance is not refused.
    static HANDLE mutex = CreateMutexW(nullptr, FALSE, L"VeltranaMutex");
    (void)mutex;
}
