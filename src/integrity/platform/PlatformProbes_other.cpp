// A platform without readers: nothing is ever found.
#include "integrity/platform/PlatformProbes.h"

namespace platform {

bool readRemoteSession()
{
    return false;
}

FirmwareFacts readFirmware()
{
    return {};
}

CpuidFacts readCpuid()
{
    return {};
}

std::vector<AdapterFacts> readAdapters()
{
    return {};
}

std::vector<MonitorFacts> readMonitors()
{
    return {};
}

bool readDebuggerAttached()
{
    return false;
}

std::vector<ProcessFacts> readProcesses()
{
    return {};
}

std::vector<WindowFacts> readWindows(void *)
{
    return {};
}

// Writes through `problem` without a check, so the caller must pass a real string; the null result
// comes with that text.
void *openDisplayConnection(std::string *problem)
{
    *problem = "no display";
    return nullptr;
}

// There is nothing to release, because openDisplayConnection() here hands out only null.
void closeDisplayConnection(void *) {}

// The connection is ignored, so null is accepted.
int readMonitorCount(void *)
{
    return 0;
}

} // namespace platform
