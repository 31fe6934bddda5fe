#include "integrity/Requirements.h"

#include "core/AppConfig.h"
#include "integrity/ProbeClassification.h"
#include "integrity/ProbeSource.h"

namespace {

// The two checks of the restricted lists share their texts between start and scan. An empty list
// reads nothing from the machine.
QString restrictedSoftware(const AppConfig &config, ProbeSource &probes)
{
    if (!config.restrictedProcesses.isEmpty()) {
        const QString process = restrictedProcessMatch(config.restrictedProcesses, probes.processes());
        if (!process.isEmpty())
            return QStringLiteral("Restricted application running: %1").arg(process);
    }
    if (!config.restrictedWindowKeywords.isEmpty()) {
        const QString keyword = restrictedWindowMatch(config.restrictedWindowKeywords, probes.windows());
        if (!keyword.isEmpty())
            return QStringLiteral("Restricted window open: %1").arg(keyword);
    }
    return QString();
}

} // namespace

QString failedStartupRequirement(const AppConfig &config, ProbeSource &probes)
{
    if (config.rejectRemoteSession && probes.isRemoteSession())
        return QStringLiteral("Remote desktop sessions are not allowed.");
    if (config.rejectVirtualMachine) {
        const QString indicator = probes.virtualMachineIndicator();
        if (!indicator.isEmpty())
            return QStringLiteral("Virtual environment indicator detected: %1").arg(indicator);
    }
    if (config.requireSingleMonitor && probes.screenCount() != 1)
        return QStringLiteral("Exactly one active monitor is required.");
    if (probes.isDebuggerAttached())
        return QStringLiteral("A debugger is attached to the program.");
    const QString restricted = restrictedSoftware(config, probes);
    if (!restricted.isEmpty())
        return restricted;
    if (config.checkHypervisor) {
        const QString indicator = probes.hypervisorIndicator();
        if (!indicator.isEmpty())
            return QStringLiteral("Hypervisor indicator detected: %1").arg(indicator);
    }
    if (config.checkMacAddress) {
        const QString indicator = probes.virtualAdapterIndicator();
        if (!indicator.isEmpty())
            return QStringLiteral("Virtual network adapter detected: %1").arg(indicator);
    }
    return QString();
}

ScanResult scanEnvironment(const AppConfig &config, ProbeSource &probes, const QString &lastDisplayIndicator)
{
    ScanResult result;
    auto lock = [&result](const QString &reason) {
        result.lockReason = reason;
        return result;
    };

    if (config.requireSingleMonitor && probes.screenCount() != 1)
        return lock(QStringLiteral("Display configuration changed"));
    if (config.rejectRemoteSession && probes.isRemoteSession())
        return lock(QStringLiteral("Remote session detected"));
    if (config.rejectVirtualMachine) {
        const QString indicator = probes.virtualMachineIndicator();
        if (!indicator.isEmpty())
            return lock(QStringLiteral("Virtual environment indicator detected: ") + indicator);
    }
    if (probes.isDebuggerAttached())
        return lock(QStringLiteral("Debugger detected"));
    const QString restricted = restrictedSoftware(config, probes);
    if (!restricted.isEmpty())
        return lock(restricted);
    if (config.checkHypervisor) {
        const QString indicator = probes.hypervisorIndicator();
        if (!indicator.isEmpty())
            return lock(QStringLiteral("Hypervisor indicator detected: ") + indicator);
    }
    if (config.checkMacAddress) {
        const QString indicator = probes.virtualAdapterIndicator();
        if (!indicator.isEmpty())
            return lock(QStringLiteral("Virtual network adapter detected: ") + indicator);
    }
    if (!config.checkDisplayIntegrity)
        return result;

    const QString indicator = probes.displayIntegrityIndicator();
    if (indicator == lastDisplayIndicator)
        return result;
    result.displayChanged = true;
    result.displayIndicator = indicator;
    result.suspiciousDisplay = !indicator.isEmpty();
    return result;
}
