#pragma once

#include "integrity/platform/MachineFacts.h"

#include <QString>

#include <vector>

// The probes on the real machine: read the facts afresh, then classify them.
bool isRemoteSession();
QString virtualMachineIndicator();
QString hypervisorIndicator();
QString virtualAdapterIndicator();
QString displayIntegrityIndicator();
bool isDebuggerAttached();
std::vector<platform::ProcessFacts> runningProcesses();
// Top-level windows; under X11 asked through the application's own connection.
std::vector<platform::WindowFacts> topLevelWindows();
