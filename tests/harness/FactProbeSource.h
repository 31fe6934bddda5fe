#pragma once

#include "integrity/ProbeClassification.h"
#include "integrity/ProbeSource.h"

#include <QStringList>

// Answers from recorded facts through the real rules, and remembers which probes were asked.
class FactProbeSource : public ProbeSource
{
public:
    int screens = 1;
    platform::MachineFacts facts;
    std::vector<platform::ProcessFacts> processList;
    std::vector<platform::WindowFacts> windowList;
    QStringList calls;

    int screenCount() override
    {
        calls.append(QStringLiteral("screens"));
        return screens;
    }
    bool isRemoteSession() override
    {
        calls.append(QStringLiteral("remote"));
        return facts.remoteSession;
    }
    QString virtualMachineIndicator() override
    {
        calls.append(QStringLiteral("firmware"));
        return classifyVirtualMachine(facts.firmware);
    }
    bool isDebuggerAttached() override
    {
        calls.append(QStringLiteral("debugger"));
        return facts.debuggerAttached;
    }
    std::vector<platform::ProcessFacts> processes() override
    {
        calls.append(QStringLiteral("processes"));
        return processList;
    }
    std::vector<platform::WindowFacts> windows() override
    {
        calls.append(QStringLiteral("windows"));
        return windowList;
    }
    QString hypervisorIndicator() override
    {
        calls.append(QStringLiteral("cpuid"));
        return classifyHypervisor(facts.cpuid);
    }
    QString virtualAdapterIndicator() override
    {
        calls.append(QStringLiteral("adapters"));
        return classifyVirtualAdapter(facts.adapters);
    }
    QString displayIntegrityIndicator() override
    {
        calls.append(QStringLiteral("monitors"));
        return classifyDisplayIntegrity(facts.monitors);
    }
};
