#pragma once

#include "integrity/ProbeSource.h"

// The machine this program runs on: every answer reads the platform's facts afresh and classifies
// them. The monitor count is the application's screen list.
class SystemProbeSource : public ProbeSource
{
public:
    int screenCount() override;
    bool isRemoteSession() override;
    QString virtualMachineIndicator() override;
    bool isDebuggerAttached() override;
    std::vector<platform::ProcessFacts> processes() override;
    // Under X11 asked through the application's own connection.
    std::vector<platform::WindowFacts> windows() override;
    QString hypervisorIndicator() override;
    QString virtualAdapterIndicator() override;
    QString displayIntegrityIndicator() override;
};
