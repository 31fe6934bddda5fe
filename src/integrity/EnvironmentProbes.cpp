#include "integrity/EnvironmentProbes.h"

#include "integrity/platform/PlatformProbes.h"
#include "integrity/ProbeClassification.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

bool isRemoteSession()
{
    return platform::readRemoteSession();
}

QString virtualMachineIndicator()
{
    return virtualMachineIndicator(platform::readFirmware());
}

QString hypervisorIndicator()
{
    return hypervisorIndicator(platform::readCpuid());
}

QString virtualAdapterIndicator()
{
    return virtualAdapterIndicator(platform::readAdapters());
}

QString displayIntegrityIndicator()
{
    return displayIntegrityIndicator(platform::readMonitors());
}

bool isDebuggerAttached()
{
    return platform::readDebuggerAttached();
}

std::vector<platform::ProcessFacts> runningProcesses()
{
    return platform::readProcesses();
}

std::vector<platform::WindowFacts> topLevelWindows()
{
    void *connection = nullptr;
#if QT_CONFIG(xcb)
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (auto *x11 = application->nativeInterface<QNativeInterface::QX11Application>())
            connection = x11->connection();
    }
#endif
    return platform::readWindows(connection);
}
