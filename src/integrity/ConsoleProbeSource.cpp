#include "integrity/ConsoleProbeSource.h"

#include "integrity/platform/PlatformProbes.h"

ConsoleProbeSource::ConsoleProbeSource()
{
    std::string why;
    connection = platform::openDisplayConnection(&why);
    problem = QString::fromStdString(why);
}

ConsoleProbeSource::~ConsoleProbeSource()
{
    platform::closeDisplayConnection(connection);
}

int ConsoleProbeSource::screenCount()
{
    return platform::readMonitorCount(connection);
}

std::vector<platform::WindowFacts> ConsoleProbeSource::windows()
{
    return platform::readWindows(connection);
}
