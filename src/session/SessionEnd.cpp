#include "session/SessionEnd.h"
#include "session/ExamLock.h"
#include "session/SessionBox.h"

#include "core/AppConfig.h"
#include "core/Clock.h"
#include "core/ExitCode.h"
#include "core/NetworkRequest.h"
#include "core/SecurityEventLog.h"
#include "core/TrackerRequest.h"
#include "report/SessionReport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QNetworkReply>
#include <QTimer>
#include <QWebEnginePage>
#include <QWidget>

namespace {

// Long enough for the request to leave over loopback or a LAN.
constexpr int reportSendWaitMs = 2000;

// After the session window has gone: a companion left open would keep an ended program on the
// screen of a machine with no other way to close it.
void closeEveryWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *other : windows) {
        if (other->isVisible())
            other->close();
        if (other->isVisible())
            other->hide();
    }
    // Whatever has no widget of its own (or refused to close) does not hold the program either.
    QCoreApplication::exit(exitStatus(ExitCode::Success));
}

} // namespace

SessionEnd::SessionEnd(const AppConfig &sessionConfig, ExamLock &lock, QWidget *sessionWindow,
                       QWebEnginePage *sessionPage, SecurityEventLog &log)
    : QObject(nullptr), config(sessionConfig), examLock(lock), window(sessionWindow), page(sessionPage),
      securityLog(log)
{
}

void SessionEnd::requestEndSession()
{
    if (sessionEnded)
        return;
    if (examLock.isLocked()) {
        securityLog.logEvent(EventType::SessionEndRefused);
        // The proctor's code, when it lifts the lock from the refusal box, lets this end go on.
        if (examLock.refuseWhileLocked(window))
            return;
    }
    closeAllowed = true;
    window->close();
}

void SessionEnd::allowCloseForInstaller()
{
    closeAllowed = true;
    updateInstallLaunched = true;
}

void SessionEnd::postFocusSession()
{
    if (config.focusSessionToken.isEmpty() || !sessionRecord.sessionStartedAt.isValid())
        return;

    SessionReport report;
    report.startedAt = sessionRecord.sessionStartedAt;
    report.endedAt = Clock::current().utcNow();
    report.pomodoroWorkIntervals = sessionRecord.pomodoroWorkIntervals;
    report.pomodoroBreakIntervals = sessionRecord.pomodoroBreakIntervals;
    report.focusLostCount = sessionRecord.focusLostCount;
    report.urlAtStart = sessionRecord.urlAtStart;
    if (!examTerminationCause.isEmpty()) {
        report.terminatedDuringExam = true;
        report.terminationCause = examTerminationCause;
    }
    if (page) {
        report.hasUrlAtEnd = true;
        report.urlAtEnd = page->url().toString();
    }

    QNetworkRequest request = tracker::makeRequest(config.focusSessionEndpoint, config.focusSessionToken);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    network::Reply *reply = network::send(request, network::policy::trackerJson, report.body());
    // The window's, not this component's: the report is still on its way when the session's parts go.
    if (window)
        network::tieToAsker(reply, window);
    reportReply = reply;
    connect(reply, &network::Reply::finished, this, [this, reply] {
        if (reply->failed())
            securityLog.logEvent(EventType::FocusSessionPostFailed, reply->errorText());
        else
            securityLog.logEvent(EventType::FocusSessionPosted);
        reply->deleteLater();
    });
}

void SessionEnd::waitForReport(int boundMs, bool untilSent)
{
    if (!reportReply || reportReply->isFinished())
        return;
    QEventLoop wait;
    connect(reportReply.data(), &network::Reply::finished, &wait, &QEventLoop::quit);
    if (untilSent)
        connect(reportReply->networkReply(), &QNetworkReply::requestSent, &wait, &QEventLoop::quit);
    QTimer::singleShot(boundMs, &wait, &QEventLoop::quit);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
}

void SessionEnd::handleClose(QCloseEvent *event)
{
    if (!closeAllowed) {
        securityLog.logEvent(EventType::CloseBlocked);
        event->ignore();
        return;
    }

    if (sessionEnded) {
        event->accept();
        return;
    }
    sessionEnded = true;
    emit ending();
    if (!examTerminationCause.isEmpty())
        securityLog.logEvent(EventType::SessionTerminatedDuringExam, examTerminationCause);
    securityLog.logEvent(EventType::SecureSessionEnded);
    emit ended();
    postFocusSession();
    // The report leaves before any box opens: whatever happens to the process while a box is up,
    // it has been sent.
    waitForReport(reportSendWaitMs, true);

    const QDateTime startedAt = sessionRecord.sessionStartedAt;
    if (startedAt.isValid() && !updateInstallLaunched && !endedByTermination) {
        const qint64 minutes = startedAt.secsTo(Clock::current().utcNow()) / 60;
        showSessionBox(window, QMessageBox::Information, QStringLiteral("Session ended"),
                       QStringLiteral("You focused for %1 minute%2 this session.")
                           .arg(minutes)
                           .arg(minutes == 1 ? QString() : QStringLiteral("s")));
    }
    event->accept();
    // A termination ends the program itself once the report has had its time.
    if (config.closeCompanionsAtEnd && !endedByTermination)
        QTimer::singleShot(0, window, closeEveryWindow);
}

void SessionEnd::endSessionForTermination(int reportWaitMs, const QString &cause)
{
    // A shutdown cannot be refused, not even during a timed exam; but it is seen.
    endedByTermination = true;
    // Read before the close, because handleClose logs the cause and the report includes it. A
    // session that has already ended keeps its cause unchanged, and an empty cause gets a general
    // text so that the isEmpty() checks still see a termination.
    if (!sessionEnded && examLock.isLocked())
        examTerminationCause = cause.isEmpty() ? QStringLiteral("termination request") : cause;
    // The last window closing would quit every event loop, the wait for the report below included;
    // the caller ends the program once the report has had its time.
    const bool quitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (!sessionEnded) {
        closeAllowed = true;
        window->close();
    }
    // Waits for the answer, not just the sending. It also serves a session that ended earlier and
    // whose report is still in flight; with no reply pending it returns immediately.
    waitForReport(reportWaitMs, false);
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
}
