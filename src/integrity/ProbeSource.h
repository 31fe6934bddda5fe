#pragma once

#include "integrity/platform/MachineFacts.h"

#include <QString>

#include <vector>

// What the requirement evaluation and the scan ask about the machine. Each answer is read when it
// is asked for, so a check that is switched off or never reached costs nothing.
class ProbeSource
{
public:
    virtual ~ProbeSource() = default;

    virtual int screenCount() = 0;
    virtual bool isRemoteSession() = 0;
    virtual QString virtualMachineIndicator() = 0;
    virtual bool isDebuggerAttached() = 0;
    virtual std::vector<platform::ProcessFacts> processes() = 0;
    virtual std::vector<platform::WindowFacts> windows() = 0;
    virtual QString hypervisorIndicator() = 0;
    virtual QString virtualAdapterIndicator() = 0;
    virtual QString displayIntegrityIndicator() = 0;
};
