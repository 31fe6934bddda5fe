#include "integrity/ConsoleProbeSource.h"

#include "integrity/platform/FactParsing.h"
#include "integrity/platform/PlatformProbes.h"

ConsoleProbeSource::ConsoleProbeSource()
{
    std::string why;
    connection = platform::openDisplayConnection(&why);
    unseen.display = QString::fromStdString(why);
#ifndef Q_OS_WIN
    // The environment tells how this process was reached, which is the operator's way in, not the
    // session's; a display over the network is the operator's, not this machine's.
    const QByteArray display = qgetenv("DISPLAY");
    if (!qEnvironmentVariableIsEmpty("SSH_CONNECTION") || !qEnvironmentVariableIsEmpty("SSH_CLIENT"))
        unseen.sessionEnvironment = QStringLiteral("this check runs over SSH; a session judges its own");
    else if (platform::isRemoteSessionEnvironment(nullptr, nullptr, nullptr, display.constData()))
        unseen.sessionEnvironment =
            QStringLiteral("display %1 is another machine's").arg(QString::fromLocal8Bit(display));
#endif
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
