/*
 * Checks the machine against the configuration before the start and then on a timer, and locks the
 * session when a scan gives a reason. The lock goes one way: nothing here clears the flag, and a
 * further reason is ignored. A scan's lock and a resumed one share engageLock(), but only the
 * scan's lock opens the box by itself.
 */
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
    // Created on first use, so probes set through useProbes() before that take the place of the
    // system's.
    if (!probeSource)
        probeSource = std::make_shared<SystemProbeSource>();
    return *probeSource;
}

bool EnvironmentGuard::evaluateRequirements(QString *error)
{
    return startupRequirementsMet(config, environmentProbes(), error);
}

void EnvironmentGuard::startScanning()
{
    // A locked session stays locked; scanning it again would only find more reasons.
    if (sessionLocked || stopped)
        return;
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
    // A lock reason goes first: the display result of that scan is then neither kept nor logged.
    if (!result.lockReason.isEmpty()) {
        lockSession(result.lockReason);
        return;
    }
    // Without this return a defect that stays would be logged again at every scan.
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
    // The order matters: the lock is engaged and announced, then logged, and the box comes last
    // because it holds this call until it is closed.
    engageLock(reason);
    securityLog.logEvent(EventType::SessionLocked, reason);
    showLockBox();
}

void EnvironmentGuard::engageLock(const QString &reason)
{
    // Flag and timer first: the box runs its own event loop, in which further scans arrive.
    sessionLocked = true;
    sessionLockReason = reason;
    scanTimer.stop();
    // Listeners may read isLocked() and lockReason() from here, so both are set above.
    emit locking();
    if (pageWidget)
        pageWidget->setEnabled(false);
}

void EnvironmentGuard::resumeLock(const QString &reason, bool logged)
{
    if (sessionLocked)
        return;
    engageLock(reason);
    if (!logged)
        securityLog.logEvent(EventType::SessionLocked, reason);
}

void EnvironmentGuard::showLockBox()
{
    if (sessionLocked)
        showSessionBox(window, QMessageBox::Critical, QStringLiteral("Assessment locked"), sessionLockReason);
}
