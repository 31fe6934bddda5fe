#include "session/EnvironmentGuard.h"
#include "session/SessionBox.h"

#include "core/AppConfig.h"
#include "core/SecurityEventLog.h"
#include "integrity/Requirements.h"
#include "integrity/SystemProbeSource.h"

#include <QWidget>

EnvironmentGuard::EnvironmentGuard(const AppConfig &sessionConfig, QWidget *sessionWindow, QWidget *page,
                                   SecurityEventLog &log)
    : QObject(nullptr), config(sessionConfig), window(sessionWindow), pageWidget(page), securityLog(log)
{
    connect(&scanTimer, &QTimer::timeout, this, &EnvironmentGuard::runSecurityChecks);
}

EnvironmentGuard::~EnvironmentGuard() = default;

ProbeSource &EnvironmentGuard::environmentProbes()
{
    if (!probeSource)
        probeSource = std::make_shared<SystemProbeSource>();
    return *probeSource;
}

bool EnvironmentGuard::evaluateRequirements(QString *error)
{
    const QString failure = failedStartupRequirement(config, environmentProbes());
    if (failure.isEmpty())
        return true;
    if (error)
        *error = failure;
    return false;
}

void EnvironmentGuard::startScanning()
{
    if (!stopped)
        scanTimer.start(config.scanIntervalMs);
}

void EnvironmentGuard::stop()
{
    stopped = true;
    scanTimer.stop();
}

void EnvironmentGuard::runSecurityChecks()
{
    if (stopped)
        return;
    const ScanResult result = scanEnvironment(config, environmentProbes(), lastDisplayIndicator);
    if (!result.lockReason.isEmpty()) {
        lockSession(result.lockReason);
        return;
    }
    if (!result.displayChanged)
        return;
    // A defect that goes away is noted silently, so its return is recorded again.
    lastDisplayIndicator = result.displayIndicator;
    if (result.suspiciousDisplay)
        securityLog.logEvent(EventType::SuspiciousDisplay, result.displayIndicator);
}

void EnvironmentGuard::lockSession(const QString &reason)
{
    if (sessionLocked)
        return;
    // Flag and timer first: the box below runs its own event loop, in which further scans arrive.
    sessionLocked = true;
    scanTimer.stop();
    if (pageWidget)
        pageWidget->setEnabled(false);
    securityLog.logEvent(EventType::SessionLocked, reason);
    showSessionBox(window, QMessageBox::Critical, QStringLiteral("Assessment locked"), reason);
}
