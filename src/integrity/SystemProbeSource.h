#pragma once

#include "integrity/ProbeSource.h"

// The machine this program runs on; the monitor count is the application's screen list.
class SystemProbeSource : public ProbeSource
{
public:
    int screenCount() override;
    bool isRemoteSession() override;
    QString virtualMachineIndicator() override;
    bool isDebuggerAttached() override;
    std::vector<platform::ProcessFacts> processes() override;
    std::vector<platform::WindowFacts> windows() override;
    QString hypervisorIndicator() override;
    QString virtualAdapterIndicator() override;
    QString displayIntegrityIndicator() override;
};
