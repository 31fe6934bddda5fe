#include "session/ExamLock.h"
#include "session/SessionBox.h"

#include "core/AppConfig.h"
#include "core/NetworkAccess.h"
#include "core/SecurityEventLog.h"
#include "core/TrackerRequest.h"
#include "focus/ExamStatus.h"
#include "focus/FocusTray.h"

#include <QNetworkReply>

ExamLock::ExamLock(const AppConfig &sessionConfig, SecurityEventLog &log)
    : QObject(nullptr), config(sessionConfig), securityLog(log)
{
    connect(&examPollTimer, &QTimer::timeout, this, &ExamLock::poll);
}

void ExamLock::start()
{
    if (stopped || !config.enableExamLockdown || config.examStatusToken.isEmpty())
        return;
    examPollTimer.start(config.examPollIntervalMs);
    // At once, but after the work the event loop already holds (the first page's load).
    QTimer::singleShot(0, this, &ExamLock::poll);
}

void ExamLock::stop()
{
    stopped = true;
    examPollTimer.stop();
    const QList<QNetworkReply *> waiting = network::repliesOf(this);
    for (QNetworkReply *reply : waiting) {
        // Cut loose first: abort() finishes the reply at once, and that must not be read.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void ExamLock::poll()
{
    if (stopped || config.examStatusToken.isEmpty())
        return;
    QNetworkReply *reply =
        tracker::get(network::manager(), tracker::makeRequest(config.examStatusUrl, config.examStatusToken));
    network::tieToAsker(reply, this);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { handleExamStatusReply(reply); });
}

void ExamLock::handleExamStatusReply(QNetworkReply *reply)
{
    reply->deleteLater();

    // Errors and unreadable answers say nothing about the exam: the lock keeps its state.
    if (reply->error() != QNetworkReply::NoError)
        return;
    const std::optional<bool> running = examstatus::runningFromBody(reply->readAll());
    if (!running || *running == examLocked)
        return;

    examLocked = *running;
    emit lockChanged();
    securityLog.logEvent(examstatus::eventType(examLocked));
    emit trayMessage(focustray::notificationTitle(), examstatus::trayText(examLocked));
}

bool ExamLock::refuseWhileLocked(QWidget *boxParent) const
{
    if (!examLocked)
        return false;
    showSessionBox(boxParent, QMessageBox::Warning, examstatus::refusalTitle(), examstatus::refusalText());
    return true;
}
