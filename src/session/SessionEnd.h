#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

class ExamLock;
class QCloseEvent;
class QWebEnginePage;
class QWidget;
class SecurityEventLog;
struct AppConfig;
namespace network {
class Reply;
}

// What the session report tells the tracker about this session.
struct SessionRecord
{
    QDateTime sessionStartedAt;
    QString urlAtStart;
    int pomodoroWorkIntervals = 0;
    int pomodoroBreakIntervals = 0;
    int focusLostCount = 0;
};

// The end of the session: the candidate's request (refused during an exam), the granted close with
// the session report and the summary, and the end on a termination request.
class SessionEnd : public QObject
{
    Q_OBJECT
public:
    SessionEnd(const AppConfig &config, ExamLock &examLock, QWidget *window, QWebEnginePage *page,
               SecurityEventLog &log);

    SessionRecord &record() { return sessionRecord; }
    const SessionRecord &record() const { return sessionRecord; }

    // Closes the window unless an exam is running (and the proctor's code does not lift its lock).
    void requestEndSession();
    // The installer restarts the program: the close needs no summary.
    void allowCloseForInstaller();
    bool isCloseAllowed() const { return closeAllowed; }
    // True from the granted close on: nothing of the session runs or shows again.
    bool hasEnded() const { return sessionEnded; }

    // The window's close event: refused unless allowed; the first granted one ends the session.
    void handleClose(QCloseEvent *event);
    // Ends the session as a granted close does, without the summary box, waiting at most
    // `reportWaitMs` for the report's answer. `cause` names the request ("SIGTERM"); during a
    // running exam it is logged and told to the tracker.
    void endSessionForTermination(int reportWaitMs, const QString &cause = QString());

    // Sends the report once the session has started and a token is configured.
    void postFocusSession();

    // Test hooks
    // Grants the close without the candidate's request.
    void allowClose() { closeAllowed = true; }
    bool installerLaunched() const { return updateInstallLaunched; }

signals:
    // Just before the end is logged, and just after: the window stops and releases what it runs.
    void ending();
    void ended();

private:
    // Spins a local loop until the report in flight has finished (or, with `untilSent`, has left)
    // or `boundMs` have passed, so a dead tracker cannot hold the end of the session.
    void waitForReport(int boundMs, bool untilSent);

    const AppConfig &config;
    ExamLock &examLock;
    QWidget *window;
    QPointer<QWebEnginePage> page;
    SecurityEventLog &securityLog;
    SessionRecord sessionRecord;
    bool closeAllowed = false;
    bool updateInstallLaunched = false;
    bool endedByTermination = false;
    // The cause of a termination that cut a running exam short; empty otherwise.
    QString examTerminationCause;
    // Set by the granted close, so a later termination request does not end the session twice.
    bool sessionEnded = false;
    // The session report in flight, if any.
    QPointer<network::Reply> reportReply;
};
