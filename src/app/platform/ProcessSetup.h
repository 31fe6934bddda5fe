#pragma once

// Process preparation that only Windows has; no-ops elsewhere. Results are deliberately unchecked.
void raiseProcessPriority();
void createInstanceMutex();
