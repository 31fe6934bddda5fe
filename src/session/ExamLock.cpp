/*
 * Keeps the exam lock from two sources: the tracker's periodic answers, and a proctor's code that
 * overrides them. An answer goes from poll() to handleExamStatusReply(), which changes the lock
 * only when the answer is readable and differs from the state held. A code goes from the box to a
 * worker thread for hashing, and its result comes back to this object's thread, where it lifts the
 * lock or lengthens the wait. Changes of the lock are announced by lockChanged() before they are
 * logged, so a listener can save them first.
 */
#include "session/ExamLock.h"
#include "session/SessionBox.h"

#include "core/AppConfig.h"
#include "core/Clock.h"
#include "core/NetworkRequest.h"
#include "core/SecurityEventLog.h"
#include "core/TrackerRequest.h"
#include "exam/ExamStatus.h"
#include "exam/ProctorCodeDialog.h"
#include "pomodoro/PomodoroTray.h"

#include <QThread>

#include <memory>

ExamLock::ExamLock(const AppConfig &sessionConfig, SecurityEventLog &log)
    : QObject(nullptr), config(sessionConfig), securityLog(log)
{
    connect(&examPollTimer, &QTimer::timeout, this, &ExamLock::poll);
    // The loader has refused a malformed value, so anything non-empty parses.
    if (!config.proctorCode.isEmpty())
        storedProctorCode = proctorcode::parse(config.proctorCode, nullptr);
}

ExamLock::~ExamLock()
{
    // A thread object must not die while it runs; the check takes a fraction of a second.
    if (codeCheck) {
        // Drops the handler that uses this object, so a result arriving now has no effect. The
        // wait has to end before the delete below.
        codeCheck->disconnect(this);
        codeCheck->wait();
        delete codeCheck.data();
    }
}

void ExamLock::start()
{
    if (stopped || !config.enableExamLockdown || config.examStatusToken.isEmpty())
        return;
    // The timer first fires after a full interval; the single shot below covers the time until
    // then.
    examPollTimer.start(config.examPollIntervalMs);
    // At once, but after the work the event loop already holds (the first page's load).
    QTimer::singleShot(0, this, &ExamLock::poll);
}

void ExamLock::stop()
{
    // The flag also holds back a single shot that start() has queued, which stopping the timer
    // does not reach.
    stopped = true;
    examPollTimer.stop();
    network::dropRepliesOf(this);
}

void ExamLock::poll()
{
    if (stopped || config.examStatusToken.isEmpty())
        return;
    network::Reply *reply = network::send(tracker::makeRequest(config.examStatusUrl, config.examStatusToken),
                                          network::policy::trackerJson);
    network::tieToAsker(reply, this);
    connect(reply, &network::Reply::finished, this, [this, reply] { handleExamStatusReply(reply); });
}

void ExamLock::noteUnavailable(const QString &reason)
{
    // Only a readable answer clears this flag: of three failures in a row the first is logged, and
    // a failure after a good answer is logged again.
    if (statusUnavailable)
        return;
    statusUnavailable = true;
    QString detail = reason;
    // Whatever the library put in its text, the token never reaches the log.
    if (!config.examStatusToken.isEmpty())
        detail.replace(config.examStatusToken, QStringLiteral("[token]"));
    securityLog.logEvent(EventType::ExamStatusUnavailable, detail);
}

void ExamLock::handleExamStatusReply(network::Reply *reply)
{
    // The deletion waits for the event loop, so the reply can still be read below and each return
    // path frees it.
    reply->deleteLater();

    // Errors and unreadable answers say nothing about the exam: the lock keeps its state.
    if (reply->failed()) {
        noteUnavailable(
            examstatus::pollFailureReason(reply->error(), reply->httpStatus(), reply->errorText()));
        return;
    }
    QString whyNot;
    const std::optional<bool> running = examstatus::runningFromBody(reply->readAll(), &whyNot);
    if (!running) {
        noteUnavailable(whyNot);
        return;
    }
    if (statusUnavailable) {
        statusUnavailable = false;
        securityLog.logEvent(EventType::ExamStatusRestored);
    }
    // Once the proctor has lifted the lock, the tracker no longer decides it.
    if (examLockOverridden || *running == examLocked)
        return;

    // Starting unlocked, the answers no, yes, yes, no change the lock at the second and the
    // fourth, with one event and one message each.
    examLocked = *running;
    emit lockChanged();
    securityLog.logEvent(examstatus::eventType(examLocked));
    emit trayMessage(pomodorotray::notificationTitle(), examstatus::trayText(examLocked));
}

bool ExamLock::refuseWhileLocked(QWidget *boxParent)
{
    if (!examLocked)
        return false;
    if (!storedProctorCode) {
        showSessionBox(boxParent, QMessageBox::Warning, examstatus::refusalTitle(),
                       examstatus::refusalText());
        return true;
    }
    // A right code makes this return false, so the caller may go on with what it asked for; a code
    // box left without one keeps the refusal.
    if (showSessionBoxWithAction(boxParent, QMessageBox::Warning, examstatus::refusalTitle(),
                                 examstatus::refusalText(), examstatus::proctorCodeButtonText()))
        return !askForProctorCode(boxParent);
    return true;
}

bool ExamLock::askForProctorCode(QWidget *parent)
{
    if (!storedProctorCode || !examLocked)
        return false;
    // The status is worked out at each call, so the box gets the failures and the remaining wait
    // as they are then, not as they were when it opened.
    ProctorCodeDialog dialog(
        [this] {
            return ProctorCodeDialog::Status{backoff.failures(),
                                             backoff.remainingMs(Clock::current().steadyMs())};
        },
        parent);
    connect(&dialog, &ProctorCodeDialog::codeEntered, this,
            [this, &dialog](const QByteArray &code) { checkProctorCode(&dialog, code); });
    placeSessionDialog(parent, dialog);
    // exec() runs its own event loop, in which polls and the result of a check still arrive. The
    // flag is asked as well, so that true means the override is in place.
    return dialog.exec() == QDialog::Accepted && examLockOverridden;
}

void ExamLock::checkProctorCode(ProctorCodeDialog *dialog, const QByteArray &code)
{
    // One check at a time and none during a wait. A code turned away here is not compared, and
    // does not count as a failure.
    if ((codeCheck && codeCheck->isRunning()) || !storedProctorCode ||
        backoff.remainingMs(Clock::current().steadyMs()) > 0) {
        dialog->showRejected();
        return;
    }
    // The worker gets copies of the hash and the code and touches no member. It writes the result
    // before finished() is emitted, and the handler reads it afterwards.
    auto right = std::make_shared<bool>(false);
    QThread *check = QThread::create(
        [stored = *storedProctorCode, code, right] { *right = proctorcode::matches(stored, code); });
    codeCheck = check;
    // The thread object deletes itself after its run, which sets codeCheck back to null.
    connect(check, &QThread::finished, check, &QObject::deleteLater);
    // The box cannot be closed while a check runs; the pointer only guards the session's end.
    connect(check, &QThread::finished, this, [this, box = QPointer<ProctorCodeDialog>(dialog), right] {
        if (*right) {
            // Before the box closes: askForProctorCode() reads the override as soon as exec()
            // returns.
            overrideLock();
            if (box)
                box->accept();
            return;
        }
        // The wait is in milliseconds, and the log line below drops the remainder: 1500 would read
        // as 1 s.
        const qint64 wait = backoff.recordFailure(Clock::current().steadyMs());
        // The lock itself is unchanged, but the number of failures is part of the state that
        // resumeState() takes back.
        emit lockChanged();
        // Never the code typed: only how often, and the wait that follows.
        securityLog.logEvent(
            EventType::ProctorCodeRejected,
            QStringLiteral("failure %1, next try in %2 s").arg(backoff.failures()).arg(wait / 1000));
        if (box)
            box->showRejected();
    });
    check->start();
}

void ExamLock::resumeState(bool locked, bool overridden, int failures)
{
    examLockOverridden = overridden;
    // The override wins: a state kept as both locked and overridden resumes unlocked.
    examLocked = locked && !overridden;
    backoff.resume(failures, Clock::current().steadyMs());
}

void ExamLock::overrideLock()
{
    // Records whether the override came during an outage or while the tracker was still answering.
    const QString detail = statusUnavailable ? QStringLiteral("tracker unavailable")
                                             : QStringLiteral("tracker reports a running exam");
    examLockOverridden = true;
    examLocked = false;
    emit lockChanged();
    securityLog.logEvent(EventType::ExamLockOverridden, detail);
}
