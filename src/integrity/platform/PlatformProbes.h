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

// For a program without a GUI: a connection to the display server the environment names. Null
// with `problem` set when there is none or it cannot be reached; null with `problem` empty where
// the desktop needs no connection (Windows). Close it with closeDisplayConnection.
void *openDisplayConnection(std::string *problem);
void closeDisplayConnection(void *x11Connection);

// Active monitors, as the session's screen list counts them: on X11 RandR's monitors of every
// screen of the connection (a screen without RandR counts as one). 0 when they cannot be read.
int readMonitorCount(void *x11Connection);

} // namespace platform
