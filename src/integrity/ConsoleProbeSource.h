#pragma once

#include "integrity/RequirementChecks.h"
#include "integrity/SystemProbeSource.h"

#include <QString>

// The machine as a program without a GUI sees it (an operator's check over SSH): every probe as a
// session reads it, with the monitors and windows asked of the display server the environment
// names, through a connection of its own.
class ConsoleProbeSource : public SystemProbeSource
{
public:
    ConsoleProbeSource();
    ~ConsoleProbeSource() override;
    ConsoleProbeSource(const ConsoleProbeSource &) = delete;
    ConsoleProbeSource &operator=(const ConsoleProbeSource &) = delete;

    // What this process cannot judge for a session: the display when there is none, or it is
    // another machine's; how the session was reached when this check itself came over SSH.
    CheckLimits limits() const { return unseen; }

    int screenCount() override;
    std::vector<platform::WindowFacts> windows() override;

private:
    void *connection = nullptr;
    CheckLimits unseen;
};
