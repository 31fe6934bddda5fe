#pragma once

#include "integrity/platform/MachineFacts.h"

// Readers of the machine's facts, one implementation per platform (_win, _linux, _other).
// Whatever cannot be read counts as "nothing found"; no reader throws or reports an error.
namespace platform {

bool readRemoteSession();
FirmwareFacts readFirmware();
CpuidFacts readCpuid();
std::vector<AdapterFacts> readAdapters();
std::vector<MonitorFacts> readMonitors();
bool readDebuggerAttached();

// Running processes with their names; `own` marks this process and its descendants.
std::vector<ProcessFacts> readProcesses();

// Titles of the top-level windows. On X11 `x11Connection` is the xcb connection to ask (null: none);
// Windows ignores it.
std::vector<WindowFacts> readWindows(void *x11Connection);

MachineFacts readMachineFacts();

} // namespace platform
