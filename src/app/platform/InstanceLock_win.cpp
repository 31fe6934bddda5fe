#include "InstanceLock.h"
#include "ProcessSetup.h"

#include <windows.h>

namespace {

// Set by the supervisor for its session process, which inherits its environment.
const wchar_t handedDown[] = L"VELTRANA_OTHER_INSTANCE";
bool acquired = false;
bool otherInstance = false;

} // namespace

namespace instancelock {

bool acquire()
{
    if (!acquired) {
        acquired = true;
        createInstanceMutex();
        otherInstance = instanceMutexExisted();
        // Always set or cleared here, so a value from outside never reaches the session.
        SetEnvironmentVariableW(handedDown, otherInstance ? L"1" : nullptr);
    }
    return !otherInstance;
}

bool anotherInstanceRunning()
{
    if (acquired)
        return otherInstance;
    wchar_t value[4] = {};
    return GetEnvironmentVariableW(handedDown, value, 4) == 1 && value[0] == L'1';
}

} // namespace instancelock
