#pragma once

#include "core/ProctorCode.h"
#include "exam/ProctorCodeBackoff.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

class ProctorCodeDialog;
class QThread;
class QWidget;
class SecurityEventLog;
struct AppConfig;
namespace network {
class Reply;
}

// The tracker's timed exam: polls its status while the session runs and, while one is running,
// refuses ending the session and the update prompt. A tracker that stops answering is logged once
// per outage; the proctor's code (when configured) lifts the lock for the rest of the session.
class ExamLock : public QObject
{
    Q_OBJECT
public:
    ExamLock(const AppConfig &config, SecurityEventLog &log);
    ~ExamLock() override;

    // The first poll at once, then one per interval; only with lockdown on and a token.
    void start();
    // One status request now (nothing without a token).
    void poll();
    // The session has ended: no poll runs again and answers still on their way are dropped.
    void stop();

    bool isLocked() const { return examLocked; }
    // True, after telling the candidate why, while an exam is running. The box offers the proctor's
    // code when one is configured; false when that code has just lifted the lock.
    bool refuseWhileLocked(QWidget *boxParent);

    // The proctor's code box on `parent`; true when a right code lifted the lock.
    bool askForProctorCode(QWidget *parent);
    // The proctor lifted the lock: no answer of the tracker locks it again this session.
    bool isOverridden() const { return examLockOverridden; }
    // The last poll got no usable answer.
    bool trackerUnavailable() const { return statusUnavailable; }
    const ProctorCodeBackoff &proctorCodeBackoff() const { return backoff; }
    // A restarted session: the lock, the override and the wrong codes it had, without their events.
    void resumeState(bool locked, bool overridden, int failures);

    // Test hooks
    const QTimer &pollTimer() const { return examPollTimer; }
    friend struct ExamLockTestAccess;

signals:
    // The tracker's answer or the proctor has changed the lock (or a wrong code has lengthened the
    // wait), before anything of it is logged or shown.
    void lockChanged();
    void trayMessage(const QString &title, const QString &text);

private:
    void handleExamStatusReply(network::Reply *reply);
    void noteUnavailable(const QString &reason);
    void checkProctorCode(ProctorCodeDialog *dialog, const QByteArray &code);
    void overrideLock();

    const AppConfig &config;
    SecurityEventLog &securityLog;
    bool examLocked = false;
    bool examLockOverridden = false;
    bool statusUnavailable = false;
    bool stopped = false;
    QTimer examPollTimer;
    std::optional<proctorcode::StoredHash> storedProctorCode;
    ProctorCodeBackoff backoff;
    // The slow hash runs here, so the keyboard hook and the screen stay served meanwhile.
    QPointer<QThread> codeCheck;
};
