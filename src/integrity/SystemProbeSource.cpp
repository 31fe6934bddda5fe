#include "integrity/SystemProbeSource.h"

#include "integrity/EnvironmentProbes.h"

#include <QGuiApplication>

int SystemProbeSource::screenCount()
{
    return int(QGuiApplication::screens().size());
}

bool SystemProbeSource::isRemoteSession()
{
    return ::isRemoteSession();
}

QString SystemProbeSource::virtualMachineIndicator()
{
    return ::virtualMachineIndicator();
}

bool SystemProbeSource::isDebuggerAttached()
{
    return ::isDebuggerAttached();
}

std::vector<platform::ProcessFacts> SystemProbeSource::processes()
{
    return runningProcesses();
}

std::vector<platform::WindowFacts> SystemProbeSource::windows()
{
    return topLevelWindows();
}

QString SystemProbeSource::hypervisorIndicator()
{
    return ::hypervisorIndicator();
}

QString SystemProbeSource::virtualAdapterIndicator()
{
    return ::virtualAdapterIndicator();
}

QString SystemProbeSource::displayIntegrityIndicator()
{
    return ::displayIntegrityIndicator();
}
