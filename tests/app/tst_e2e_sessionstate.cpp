// One session from its start to its end, whatever happens to its process: the real executable
// under Xvfb and openbox, the session process killed and frozen for real, the supervisor killed,
// the demo tracker driving the exam and recording the report.
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

namespace {

const QString examBox = QStringLiteral("Exam in progress");
const QString lockBox = QStringLiteral("Assessment locked");
const QString endBox = QStringLiteral("Session ended");
// Written in lower case, while the configuration below lists the program as Pilot-StateTest. The
// expected text thus also shows that the name is matched without regard to case.
const QString lockReason = QStringLiteral("Restricted application running: pilot-statetest");

// Another program's window, activated so the session loses the focus once.
void loseFocusOnce()
{
    // Losses may be on record already, so the wait below looks for an increase rather than for the
    // entry itself.
    const int before = testsupport::logCount(QStringLiteral("focus_lost"));
    QProcess other;
    other.start(QStringLiteral("xmessage"), {QStringLiteral("-title"), QStringLiteral("Other program"),
                                             QStringLiteral("another program")});
    // A failing check in a helper returns from the helper alone; the calling test goes on, though
    // it is marked as failed.
    QVERIFY(other.waitForStarted(10000));
    QVERIFY(testsupport::waitForWindow(QStringLiteral("Other program"), 20000));
    testsupport::activateWindow(QStringLiteral("Other program"));
    QVERIFY2(testsupport::waitFor(
                 [&] { return testsupport::logCount(QStringLiteral("focus_lost")) > before; }, 20000),
             "the focus was not lost");
    // Stopped only after the loss is in the log. Closing the window sooner could hand the focus
    // back before the session had noticed.
    testsupport::stopProcess(other, 5000);
}

QDateTime eventTime(const QJsonObject &event)
{
    // A missing or malformed timestamp gives an invalid date and time.
    return QDateTime::fromString(event.value(QStringLiteral("timestamp")).toString(), Qt::ISODateWithMs);
}

// The log's events of that type, oldest first.
QList<QJsonObject> eventsOf(const QString &type)
{
    QList<QJsonObject> found;
    const QList<QJsonObject> events = testsupport::readLogEvents();
    for (const QJsonObject &event : events) {
        if (event.value(QStringLiteral("type")).toString() == type)
            found.append(event);
    }
    return found;
}

// Counts the events of one type up to the first event of the other. For focus_lost,
// session_crashed, focus_lost, secure_session_ended, focus_lost it gives 2 focus losses before the
// end. If the second type never occurs, the whole log is counted.
int countBefore(const QString &type, const QString &until)
{
    int count = 0;
    const QList<QJsonObject> events = testsupport::readLogEvents();
    for (const QJsonObject &event : events) {
        const QString seen = event.value(QStringLiteral("type")).toString();
        if (seen == until)
            break;
        // The comparison adds 1 or 0.
        count += seen == type;
    }
    return count;
}

// The state files in the runtime directory.
QStringList stateFiles()
{
    // Gives bare file names, so init joins them with the directory again before removing them.
    return QDir(qEnvironmentVariable("XDG_RUNTIME_DIR"))
        .entryList({QStringLiteral("veltrana-session-*")}, QDir::Files | QDir::Hidden);
}

bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The kernel drops the entry once a process has ended and been reaped, so a file that does not
    // open means the process is gone.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // Reparented to an init that does not reap: a zombie has ended all the same.
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

// Grey-level distance, 0 to 255, between two pictures of the same size.
double pictureDistance(const QImage &a, const QImage &b)
{
    // Pictures that cannot be compared get the largest distance, so a missing second picture fails
    // the threshold instead of passing as equal.
    if (a.size() != b.size() || a.isNull())
        return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    // The mean over all pixels. In a picture of 10 by 10 pixels, ten pixels that are each off by
    // 80 give 800 / 100 = 8.
    return sum / (double(a.width()) * a.height());
}

// The lock box as the screen shows it.
QImage lockBoxPicture()
{
    const QString id = testsupport::windowId(lockBox);
    // A null picture tells the caller there was no box. The first picture is checked for that
    // directly, the second through pictureDistance.
    if (id.isEmpty())
        return QImage();
    // Painted by now: the box's text has been read through the accessibility bus first.
    QTest::qWait(500);
    // Cut out of a picture of the whole screen, so the result includes whatever covers the box, as
    // the candidate would see it.
    const QRect box = testsupport::windowGeometry(id);
    return testsupport::importScreenshot().copy(box);
}

} // namespace

// Starts the real program with a fresh log for each row, waits for the full-screen session window
// and then kills, freezes or ends one of its processes. The launched process is the supervisor;
// the session is a separate process whose id comes from its window. The outcome is read from the
// log, the screen, the state files and the requests the demo server recorded. Because init clears
// the log and the records, the tests can expect absolute counts, such as two starts and one
// report.
class SessionStateE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void restartResumesTheSession_data();
    void restartResumesTheSession();
    void endedSessionIsNotRestarted();
    void supervisorLossLeavesTheSessionRunning();
    void frozenSessionIsSeen();

private:
    bool start(QProcess &process, const QJsonObject &config);
    int examPolls() const
    {
        // Counted since init. A caller that wants fresh polls must remember the number and wait
        // for it to grow.
        return int(testsupport::recordedRequests(*server, QStringLiteral("/actions/exam-status")).size());
    }
    void endSession(QProcess &process);
    std::unique_ptr<DemoServer> server;
};

void SessionStateE2eTest::initTestCase()
{
    server = testsupport::startDemoServer();
    // The log's place follows from the organization and application names set in the test program.
    // If they differed from the expected ones, init would delete, and the tests would read, some
    // other file than the program's log.
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                 QStringLiteral("/logs/security-events.jsonl"),
             QDir::homePath() +
                 QStringLiteral("/.local/share/YourOrganization/Veltrana/logs/security-events.jsonl"));
}

void SessionStateE2eTest::init()
{
    // Makes the counts of reports and polls those of the current row, which is why exactly one
    // report can be expected later.
    server->recorded = QJsonArray();
    server->state = QJsonObject();
    // Each row reads its own session's log.
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                  QStringLiteral("/logs/security-events.jsonl"));
    // A state file left by a failed row would otherwise spoil the checks that none, or exactly
    // one, is left.
    for (const QString &name : stateFiles())
        QFile::remove(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(name));
}

bool SessionStateE2eTest::start(QProcess &process, const QJsonObject &config)
{
    const QString path = testsupport::writeJsonFile(QStringLiteral("sessionstate.json"), config);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(testsupport::veltranaPath(), {QStringLiteral("--candidate"), QStringLiteral("cand-one"),
                                                QStringLiteral("--config"), path});
    // True says only that the process was started. Callers wait for the session window before they
    // touch the session.
    return process.waitForStarted(10000);
}

// The candidate ends the session with the key; the summary is answered.
void SessionStateE2eTest::endSession(QProcess &process)
{
    // The keys bring up the summary box, and the program exits after it is answered, so the steps
    // cannot be swapped. With an exam running the keys would be refused and no summary would come.
    testsupport::pressKeys(QStringLiteral("ctrl+alt+shift+F12"));
    QVERIFY2(testsupport::waitForWindow(endBox, 30000), "no summary box");
    QVERIFY(testsupport::answerWindow(endBox));
    QVERIFY2(testsupport::waitForExit(process, 30000), "the program kept running");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void SessionStateE2eTest::restartResumesTheSession_data()
{
    // The test body branches on these exact texts, and both lock rows are recognized by the prefix
    // "lock".
    QTest::addColumn<QString>("moment");
    QTest::addColumn<int>("signalNumber");
    // SIGKILL cannot be caught, so what the new process resumes from must have been stored before
    // the kill.
    QTest::newRow("just started, SIGKILL") << "started" << int(SIGKILL);
    QTest::newRow("exam engaged, tracker answering 503, SIGSEGV") << "exam" << int(SIGSEGV);
    QTest::newRow("scan lock on screen, SIGKILL") << "lock shown" << int(SIGKILL);
    // Kills as soon as the lock is in the log, without waiting for its box. The new process must
    // show the box even if the first never got that far.
    QTest::newRow("scan lock just logged, SIGSEGV") << "lock logged" << int(SIGSEGV);
}

// Kills the session process at a chosen moment and expects the next one to carry on: the same
// lock, the same start time and the focus losses counted so far. At the end there must be two
// starts in the log, but a single report at the tracker.
void SessionStateE2eTest::restartResumesTheSession()
{
    QFETCH(QString, moment);
    QFETCH(int, signalNumber);
    const bool exam = moment == QLatin1String("exam");
    const bool scanLock = moment.startsWith(QLatin1String("lock"));

    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("focusSessionToken"), QStringLiteral("e2e-focus"));
    config.insert(QStringLiteral("examStatusToken"), QStringLiteral("e2e-exam"));
    config.insert(QStringLiteral("examPollIntervalMs"), 1000);
    config.insert(QStringLiteral("scanIntervalMs"), 500);
    config.insert(QStringLiteral("restrictedProcesses"), QJsonArray{QStringLiteral("Pilot-StateTest")});
    server->state.insert(QStringLiteral("examActive"), exam);

    QProcess process;
    const testsupport::Reaper reaper{process};
    // Only prepared here; the scan lock rows start it later. It lives until the test returns, so
    // the restricted program is still running when the restarted session scans.
    testsupport::SleeperProcess restricted(QStringLiteral("pilot-statetest"));
    // The lower bound for the start time in the report, so it must be taken before the program
    // starts.
    const QDateTime launched = QDateTime::currentDateTimeUtc();
    QVERIFY(start(process, config));
    // The 0 means there is no earlier session to pass over. After the crash the old process id is
    // given instead, so the wait cannot be met by the dead session.
    const qint64 first = testsupport::waitForSessionWindow(process.processId(), 0, 60000);
    QVERIFY2(first > 0, "no full-screen session window");
    QVERIFY(testsupport::waitFor([] { return testsupport::logHas(QStringLiteral("secure_session_started")); },
                                 20000));

    QImage firstLockPicture;
    if (exam) {
        QVERIFY2(testsupport::waitFor(
                     [] { return testsupport::logHas(QStringLiteral("exam_lockdown_engaged")); }, 30000),
                 "the running exam was not seen");
        // A loss in the first process gives the report something that has to survive the crash.
        loseFocusOnce();
        // Only after the lockdown is engaged. Had the tracker failed from the start, the session
        // would have had no exam lock to carry over.
        server->state.insert(QStringLiteral("examHttpStatus"), 503);
    } else if (scanLock) {
        if (moment == QLatin1String("lock shown"))
            loseFocusOnce();
        QVERIFY(restricted.start());
        QVERIFY2(
            testsupport::waitFor([] { return testsupport::logHas(QStringLiteral("session_locked")); }, 30000),
            "no lock");
        if (moment == QLatin1String("lock shown")) {
            QCOMPARE(testsupport::readMessageBoxText(lockBox, 30000), lockReason);
            // Taken after the box's text has been read, which lockBoxPicture relies on to find the
            // box painted.
            firstLockPicture = lockBoxPicture();
            QVERIFY(!firstLockPicture.isNull());
        }
    }

    const int crashes = testsupport::logCount(QStringLiteral("session_crashed"));
    QCOMPARE(::kill(pid_t(first), signalNumber), 0);
    // Waits for exactly one more crash, so this kill is on record before the new session is looked
    // for.
    QVERIFY2(
        testsupport::waitFor(
            [&] { return testsupport::logCount(QStringLiteral("session_crashed")) == crashes + 1; }, 20000),
        "crash not logged");
    const qint64 second = testsupport::waitForSessionWindow(process.processId(), first, 60000);
    QVERIFY2(second > 0, "the session did not come back full screen");
    // Exactly two starts: a session that kept crashing and restarting would move past this number.
    QVERIFY(testsupport::waitFor(
        [] { return testsupport::logCount(QStringLiteral("secure_session_started")) == 2; }, 30000));

    if (exam) {
        // The tracker cannot say now whether the exam runs: the lock the session had holds.
        const int polls = examPolls();
        // At least two more polls must have met the 503 answer before the keys are pressed.
        // Otherwise the lock might hold merely because the new session had not yet heard from the
        // tracker.
        QVERIFY(testsupport::waitFor([&] { return examPolls() >= polls + 2; }, 30000));
        QVERIFY(testsupport::roundTrip(*server));
        testsupport::pressKeys(QStringLiteral("ctrl+alt+shift+F12"));
        QVERIFY2(testsupport::waitForWindow(examBox, 30000), "the restarted session let the exam end");
        QVERIFY(testsupport::answerWindow(examBox));
        QVERIFY(testsupport::waitFor([] { return !testsupport::windowExists(examBox); }, 10000));
        // Time for an end that was wrongly let through to reach the log or stop the program; the
        // checks after it would pass too early without it.
        QTest::qWait(1000);
        QCOMPARE(process.state(), QProcess::Running);
        QVERIFY(!testsupport::logHas(QStringLiteral("secure_session_ended")));
        // Still 1 after the restart: the lock was taken over, not engaged and logged anew.
        QCOMPARE(testsupport::logCount(QStringLiteral("exam_lockdown_engaged")), 1);
        // The tracker says the exam is over: now the lock goes.
        server->state.insert(QStringLiteral("examHttpStatus"), 200);
        server->state.insert(QStringLiteral("examActive"), false);
        // Needed for the rest of the test as well: until the lock is released, the end keys in
        // endSession would be refused.
        QVERIFY2(testsupport::waitFor(
                     [] { return testsupport::logHas(QStringLiteral("exam_lockdown_released")); }, 30000),
                 "the lock was not released");
    } else if (scanLock) {
        // The same lock on the same screen: its box again, no second lock logged.
        QCOMPARE(testsupport::readMessageBoxText(lockBox, 30000), lockReason);
        // Only the row that waited for the box has a first picture; in the other row the text
        // alone is compared.
        if (!firstLockPicture.isNull()) {
            const QImage again = lockBoxPicture();
            const double distance = pictureDistance(firstLockPicture, again);
            // Below 8 of 255, about 3 percent, so slight differences in drawing pass while a
            // different or missing box does not. A failure saves both pictures for comparison.
            QVERIFY2(distance < 8,
                     qPrintable(QStringLiteral("%1; %2 and %3")
                                    .arg(distance)
                                    .arg(testsupport::savePicture(firstLockPicture, "lock-1.png"),
                                         testsupport::savePicture(again, "lock-2.png"))));
        }
        QCOMPARE(testsupport::logDetails(QStringLiteral("session_locked")), QStringList{lockReason});
        QVERIFY(testsupport::answerWindow(lockBox));
        QVERIFY(testsupport::waitFor([] { return !testsupport::windowExists(lockBox); }, 10000));
        // Four scan periods of 500 ms with the restricted program still running. The answered lock
        // must not return, nor be logged a second time.
        QTest::qWait(2000);
        QVERIFY(!testsupport::windowExists(lockBox));
        QCOMPARE(testsupport::logDetails(QStringLiteral("session_locked")), QStringList{lockReason});
    }

    endSession(process);
    // A failed check inside endSession returns from that method alone. This stops the test there,
    // before it judges the report of a session that never ended.
    QVERIFY(QTest::currentTestFailed() == false);
    QCOMPARE(stateFiles(), QStringList());

    // One session, one report: from the first start, with what the first process counted.
    QVERIFY(testsupport::roundTrip(*server));
    const QList<QJsonObject> posts =
        testsupport::recordedRequests(*server, QStringLiteral("/actions/focus-sessions"));
    QCOMPARE(posts.size(), 1);
    const QJsonObject body =
        QJsonDocument::fromJson(posts.first().value(QStringLiteral("body")).toString().toUtf8()).object();
    const QDateTime startedAt =
        QDateTime::fromString(body.value(QStringLiteral("startedAt")).toString(), Qt::ISODateWithMs);
    const QList<QJsonObject> starts = eventsOf(QStringLiteral("secure_session_started"));
    const QList<QJsonObject> crashEvents = eventsOf(QStringLiteral("session_crashed"));
    QCOMPARE(starts.size(), 2);
    // The crash is the upper bound because the restart comes after it. With a launch at 10:00:00,
    // a crash at 10:00:20 and a restart at 10:00:25, a report saying 10:00:03 passes and one
    // saying 10:00:25 fails. The lower bound allows one second of slack.
    QVERIFY2(startedAt >= launched.addMSecs(-1000) && startedAt <= eventTime(crashEvents.last()),
             qPrintable(body.value(QStringLiteral("startedAt")).toString()));
    // The log holds the losses of both processes, so the number matches only if the second went on
    // counting from the first's total.
    QCOMPARE(body.value(QStringLiteral("focusLostCount")).toInt(),
             countBefore(QStringLiteral("focus_lost"), QStringLiteral("secure_session_ended")));
    // In the rows that took the focus away, this keeps the compare above from passing as 0 against
    // 0.
    if (moment != QLatin1String("started") && moment != QLatin1String("lock logged"))
        QVERIFY(body.value(QStringLiteral("focusLostCount")).toInt() >= 1);
    QCOMPARE(body.value(QStringLiteral("urlAtStart")).toString(),
             server->baseUrl().toString() + QStringLiteral("/"));
}

// The session ended, its summary box is open, and then its process dies: nothing comes back.
void SessionStateE2eTest::endedSessionIsNotRestarted()
{
    QProcess process;
    const testsupport::Reaper reaper{process};
    QVERIFY(start(process, testsupport::baseConfig(*server)));
    const qint64 session = testsupport::waitForSessionWindow(process.processId(), 0, 60000);
    QVERIFY2(session > 0, "no full-screen session window");
    testsupport::pressKeys(QStringLiteral("ctrl+alt+shift+F12"));
    QVERIFY2(testsupport::waitForWindow(endBox, 30000), "no summary box");
    // Checked without waiting: the end has to be on record by the time the summary is shown, or a
    // crash at this point would look like one in a running session.
    QVERIFY(testsupport::logHas(QStringLiteral("secure_session_ended")));

    QCOMPARE(::kill(pid_t(session), SIGSEGV), 0);
    QVERIFY2(testsupport::waitForExit(process, 30000), "the supervisor kept running");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // The crash comes after the end, so the program still reports success.
    QCOMPARE(process.exitCode(), 0);
    // The crash is logged all the same, though it no longer leads to a restart; the single start
    // below shows that.
    QCOMPARE(testsupport::logDetails(QStringLiteral("session_crashed")), QStringList{"signal 11 (SIGSEGV)"});
    QCOMPARE(testsupport::logCount(QStringLiteral("secure_session_started")), 1);
    QVERIFY(testsupport::windowId(testsupport::sessionWindowTitle()).isEmpty());
    QCOMPARE(stateFiles(), QStringList());
}

// The supervisor is killed outright: the session says so and goes on, and still ends as usual.
void SessionStateE2eTest::supervisorLossLeavesTheSessionRunning()
{
    QProcess process;
    const testsupport::Reaper reaper{process};
    QVERIFY(start(process, testsupport::baseConfig(*server)));
    // The id must be taken now. Once the supervisor is dead, the session can no longer be found
    // through it.
    const qint64 session = testsupport::waitForSessionWindow(process.processId(), 0, 60000);
    QVERIFY2(session > 0, "no full-screen session window");

    // Sends SIGKILL to the supervisor alone, which leaves it no chance to clean up or to tell the
    // session.
    process.kill();
    QVERIFY(process.waitForFinished(10000));
    QVERIFY2(
        testsupport::waitFor([] { return testsupport::logHas(QStringLiteral("supervisor_lost")); }, 20000),
        "the loss was not logged");
    // The killed supervisor could not remove the state; the session still keeps it.
    QCOMPARE(stateFiles().size(), 1);
    // Long enough for a session that shuts down some time after the loss to be caught by the
    // checks that follow.
    QTest::qWait(3000);
    QVERIFY(!processGone(session));
    const QString window = testsupport::windowId(testsupport::sessionWindowTitle());
    QVERIFY(!window.isEmpty());
    QVERIFY(testsupport::isFullScreen(window));
    // The window must belong to the same process as before, so a replacement session would not
    // pass.
    QCOMPARE(testsupport::windowPid(window), session);
    QVERIFY(!testsupport::logHas(QStringLiteral("secure_session_ended")));
    QCOMPARE(testsupport::logCount(QStringLiteral("supervisor_lost")), 1);

    // Its own end still works, and with nobody left to do it, it removes its state itself.
    QCOMPARE(::kill(pid_t(session), SIGTERM), 0);
    // QProcess knows only the killed supervisor, so the end of the session has to be read from the
    // process table.
    QVERIFY2(testsupport::waitFor([&] { return processGone(session); }, 30000), "the session kept running");
    QCOMPARE(testsupport::logTypes().last(), QStringLiteral("secure_session_ended"));
    QCOMPARE(stateFiles(), QStringList());
}

// A session frozen for 6 s: the supervisor notes the silence as it passes the limit, and its
// length once the session answers again. It is not killed.
void SessionStateE2eTest::frozenSessionIsSeen()
{
    QProcess process;
    const testsupport::Reaper reaper{process};
    QVERIFY(start(process, testsupport::baseConfig(*server)));
    const qint64 session = testsupport::waitForSessionWindow(process.processId(), 0, 60000);
    QVERIFY2(session > 0, "no full-screen session window");
    QVERIFY(testsupport::waitFor([] { return testsupport::logHas(QStringLiteral("secure_session_started")); },
                                 20000));
    // A healthy stretch first, so the entry checked for later can come only from the freeze.
    QTest::qWait(2000);
    QVERIFY(!testsupport::logHas(QStringLiteral("session_unresponsive")));

    QCOMPARE(::kill(pid_t(session), SIGSTOP), 0);
    // One second past the 5.0 s limit in the expected text. The compare after it also requires a
    // single entry, so the silence is noted once and not at every check.
    QTest::qWait(6000);
    QCOMPARE(testsupport::logDetails(QStringLiteral("session_unresponsive")),
             QStringList{QStringLiteral("no heartbeat for 5.0 s")});
    QCOMPARE(::kill(pid_t(session), SIGCONT), 0);
    QVERIFY2(testsupport::waitFor(
                 [] { return testsupport::logCount(QStringLiteral("session_unresponsive")) == 2; }, 20000),
             "the silence's length was not logged");
    const QString detail = testsupport::logDetails(QStringLiteral("session_unresponsive")).last();
    // Takes the seconds with one decimal from the text: "silent for 6.4 s" gives 6.4.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^silent for (\\d+\\.\\d) s$")).match(detail);
    QVERIFY2(match.hasMatch(), qPrintable(detail));
    // The silence is measured from the last heartbeat, which came before the stop, so it cannot be
    // shorter than the 6 s freeze. With a heartbeat 0.4 s before the stop it is at least 6.4 s.
    QVERIFY2(match.captured(1).toDouble() >= 6.0, qPrintable(detail));

    // Answering again, the session runs as before: still the same process, nothing restarted.
    QTest::qWait(3000);
    QCOMPARE(testsupport::logCount(QStringLiteral("session_unresponsive")), 2);
    // The same process id, together with no crash in the log, shows that the session was neither
    // killed nor replaced.
    QCOMPARE(testsupport::sessionProcessId(process.processId(), 0), session);
    QVERIFY(!testsupport::logHas(QStringLiteral("session_crashed")));
    endSession(process);
}

VELTRANA_TEST_MAIN(SessionStateE2eTest)
#include "tst_e2e_sessionstate.moc"
