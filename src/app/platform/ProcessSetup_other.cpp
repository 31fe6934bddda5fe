#include "ProcessSetup.h"

void raiseProcessPriority() {}
void createInstanceMutex() {}
