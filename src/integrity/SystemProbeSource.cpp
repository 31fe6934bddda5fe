/*
 * Connects the platform's read functions to the classification rules. The indicator methods pass
 * freshly read facts to their classifier, while processes and windows are handed on unclassified,
 * because matching them needs the configured lists.
 */
#include "integrity/SystemProbeSource.h"

#include "integrity/platform/PlatformProbes.h"
#include "integrity/ProbeClassification.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

int SystemProbeSource::screenCount()
{
    return int(QGuiApplication::screens().size());
}

bool SystemProbeSource::isRemoteSession()
{
    return platform::readRemoteSession();
}

QString SystemProbeSource::virtualMachineIndicator()
{
    return classifyVirtualMachine(platform::readFirmware());
}

bool SystemProbeSource::isDebuggerAttached()
{
    return platform::readDebuggerAttached();
}

std::vector<platform::ProcessFacts> SystemProbeSource::processes()
{
    return platform::readProcesses();
}

std::vector<platform::WindowFacts> SystemProbeSource::windows()
{
    // Stays null when Qt is built without xcb, when there is no QGuiApplication, or when the
    // application runs on another platform plugin such as Wayland; readWindows is called in all
    // these cases.
    void *connection = nullptr;
#if QT_CONFIG(xcb)
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // nativeInterface returns null unless the X11 interface is the one in use.
        if (auto *x11 = application->nativeInterface<QNativeInterface::QX11Application>())
            connection = x11->connection();
    }
#endif
    return platform::readWindows(connection);
}

QString SystemProbeSource::hypervisorIndicator()
{
    return classifyHypervisor(platform::readCpuid());
}

QString SystemProbeSource::virtualAdapterIndicator()
{
    return classifyVirtualAdapter(platform::readAdapters());
}

QString SystemProbeSource::displayIntegrityIndicator()
{
    return classifyDisplayIntegrity(platform::readMonitors());
}
