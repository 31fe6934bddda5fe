#pragma once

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

    // Why the checks that need a display cannot be judged ("no display"), empty when they can.
    QString displayProblem() const { return problem; }

    int screenCount() override;
    std::vector<platform::WindowFacts> windows() override;

private:
    void *connection = nullptr;
    QString problem;
};
