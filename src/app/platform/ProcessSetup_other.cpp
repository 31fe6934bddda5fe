/*
 * Lets main() call the process setup unconditionally, without platform checks.
 */
#include "ProcessSetup.h"

void raiseProcessPriority() {}
void createInstanceMutex() {}
bool instanceMutexExisted()
{
    return false;
}
