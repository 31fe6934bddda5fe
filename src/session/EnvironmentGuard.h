#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class ProbeSource;
class QWidget;
class SecurityEventLog;
struct AppConfig;

// The machine the session runs on: the startup requirements, the periodic rescan, and the lock of
// the session when a rescan finds a reason.
class EnvironmentGuard : public QObject
{
    Q_OBJECT
public:
    // The page widget is disabled by the lock; boxes are modal on `window`.
    EnvironmentGuard(const AppConfig &config, QWidget *window, QWidget *pageWidget, SecurityEventLog &log);
    ~EnvironmentGuard() override;

    // False with the first unmet requirement.
    bool evaluateRequirements(QString *error);
    void startScanning();
    void runSecurityChecks();
    // The session has ended: no scan runs again, whatever asks for one.
    void stop();

    bool isLocked() const { return sessionLocked; }
    QString lockReason() const { return sessionLockReason; }
    // A resumed session's lock, at once and without a scan: `logged` says whether it was logged
    // already (the lock it had) or is new (logged now). The box comes with showLockBox().
    void resumeLock(const QString &reason, bool logged);
    void showLockBox();
    bool isScanning() const { return scanTimer.isActive(); }
    QString lastDisplay() const { return lastDisplayIndicator; }

    // Test hooks
    // The machine as the requirements and the scan see it: recorded facts in its place.
    void useProbes(std::shared_ptr<ProbeSource> probes) { probeSource = std::move(probes); }

signals:
    // The lock is decided and nothing of it shows yet: the moment to record it.
    void locking();

private:
    ProbeSource &environmentProbes();
    void engageLock(const QString &reason);
    void lockSession(const QString &reason);

    const AppConfig &config;
    QWidget *window;
    QPointer<QWidget> pageWidget;
    SecurityEventLog &securityLog;
    std::shared_ptr<ProbeSource> probeSource;
    bool sessionLocked = false;
    QString sessionLockReason;
    bool stopped = false;
    QTimer scanTimer;
    QString lastDisplayIndicator;
};
