#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QNetworkReply;
class QWidget;
class SecurityEventLog;
struct AppConfig;

// The tracker's timed exam: polls its status while the session runs and, while one is running,
// refuses ending the session and the update prompt.
class ExamLock : public QObject
{
    Q_OBJECT
public:
    ExamLock(const AppConfig &config, SecurityEventLog &log);

    // The first poll at once, then one per interval; only with lockdown on and a token.
    void start();
    // One status request now (nothing without a token).
    void poll();
    // The session has ended: no poll runs again and answers still on their way are dropped.
    void stop();

    bool isLocked() const { return examLocked; }
    // Sets the state the way the tracker's answer would, without its event and tray text.
    void setLocked(bool locked) { examLocked = locked; }
    // True, after telling the candidate why, while an exam is running.
    bool refuseWhileLocked(QWidget *boxParent) const;

    QTimer &pollTimer() { return examPollTimer; }

signals:
    // The tracker's answer has changed the lock, before anything of it is logged or shown.
    void lockChanged();
    void trayMessage(const QString &title, const QString &text);

private:
    void handleExamStatusReply(QNetworkReply *reply);

    const AppConfig &config;
    SecurityEventLog &securityLog;
    bool examLocked = false;
    bool stopped = false;
    QTimer examPollTimer;
};
