#pragma once

// Process preparation that only Windows has; no-ops elsewhere. Results are deliberately unchecked.
void raiseProcessPriority();
void createInstanceMutex();
// Whether the named mutex existed before this process first created it (Windows; false elsewhere).
bool instanceMutexExisted();
