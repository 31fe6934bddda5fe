// The end of a session through the real executable: once ended, nothing of the session runs or
// comes back while a companion window keeps the program alive; a termination request during a
// running exam is logged with its cause and told to the tracker; an end refused during the exam is
// logged.
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <csignal>

// Drives the real executable through whole sessions on an X display and judges it from outside: by
// its exit code, the windows on screen, the shared security log and the requests the demo server
// recorded. Each test body starts its program through startSession, which returns once the session
// is logged, its window exists and the start page has been requested. Neither the log nor the
// recorded requests are cleared between rows. A test therefore takes a mark before the start and
// reads entries from it on, or counts requests against it or by a token of its own.
class SessionEndE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void endedSessionStaysEnded();
    void terminationDuringExam_data();
    void terminationDuringExam();
    void secondInstance_data();
    void secondInstance();

private:
    bool startSession(QProcess &process, const QJsonObject &config);
    std::unique_ptr<DemoServer> server;
};

void SessionEndE2eTest::initTestCase()
{
    // The tests find, activate and close windows with xdotool and wmctrl, which work on X11
    // windows. If this compare fails, Qt Test skips the test functions, so none of them runs with
    // a null server.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    server = testsupport::startDemoServer();
}

void SessionEndE2eTest::init()
{
    // Drops an examActive left by the previous row. The recorded requests stay, which is why the
    // tests compare request counts with an earlier count or filter by token.
    server->state = QJsonObject();
}

bool SessionEndE2eTest::startSession(QProcess &process, const QJsonObject &config)
{
    // This start's own lines and requests, not those of an earlier row.
    const qsizetype logMark = testsupport::readLogEvents().size();
    // Earlier rows have already asked for the start page. With 3 requests recorded here, the last
    // wait below needs a fourth before the start counts as done.
    const qsizetype loads = testsupport::recordedRequests(*server, QStringLiteral("/")).size();
    const QString path = testsupport::writeJsonFile(QStringLiteral("sessionend.json"), config);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(testsupport::veltranaPath(),
                  {QStringLiteral("--candidate"), QStringLiteral("end"), QStringLiteral("--config"), path});
    // Which step did not come, and how the program stood then, so a failed start says why.
    const auto missing = [&](const char *step) {
        // Reads the log again at the moment of failure, so the message shows how far this start
        // got. It returns false so that each failing step can report and leave in one statement.
        qWarning("%s; program %s (exit %d); log since the start: %s", step,
                 process.state() == QProcess::Running ? "running" : "not running", process.exitCode(),
                 qPrintable(testsupport::logTypes().mid(logMark).join(QLatin1Char(' '))));
        return false;
    };
    // The waits run in sequence, each with its own limit, so a failed start is reported for the
    // first step that did not come. At worst they add up to 10 + 60 + 30 + 60 = 160 s.
    if (!process.waitForStarted(10000))
        return missing("the program did not start");
    if (!testsupport::waitFor(
            [&] {
                return testsupport::logTypes().mid(logMark).contains(
                    QStringLiteral("secure_session_started"));
            },
            60000))
        return missing("no secure_session_started");
    if (!testsupport::waitFor([] { return testsupport::windowExists(testsupport::sessionWindowTitle()); },
                              30000))
        return missing("no session window");
    if (!testsupport::waitFor(
            [&] { return testsupport::recordedRequests(*server, QStringLiteral("/")).size() > loads; },
            60000))
        return missing("the start page was not asked for");
    // True means the session is logged, visible and loading. Tests may press its keys or signal
    // its process from here on.
    return true;
}

void SessionEndE2eTest::endedSessionStaysEnded()
{
    const qsizetype logMark = testsupport::readLogEvents().size();
    // Reports of earlier rows stay recorded, so the number of this session's reports is measured
    // from here.
    const qsizetype postMark =
        testsupport::recordedRequests(*server, QStringLiteral("/actions/focus-sessions")).size();
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("focusSessionToken"), QStringLiteral("end-token"));
    // A short period, so that the 2.5 s wait further down spans about eight scans (2500 / 300). A
    // scan still running after the end would have had ample time to show its lock.
    config.insert(QStringLiteral("scanIntervalMs"), 300);
    config.insert(QStringLiteral("restrictedProcesses"), QJsonArray{QStringLiteral("pilot-endtest")});
    QProcess process;
    // Declared after the process and therefore destroyed before it, also when a failing QVERIFY
    // returns early from the test.
    const testsupport::Reaper reaper{process};
    QVERIFY2(startSession(process, config), "session did not start");
    // Taken while the session runs. The companion window belongs to the same process, so this id
    // still serves to list the windows left after the session has ended.
    const qint64 sessionPid = testsupport::sessionProcessId(process.processId());
    QVERIFY(sessionPid > 0);

    const QString companion = testsupport::openChatGptWindow(sessionPid);
    QVERIFY2(!companion.isEmpty(), "no ChatGPT window");

    QVERIFY2(testsupport::endSessionByKeys(), "no summary box to answer");
    // The report's answer has to be in the log before the quiet period starts. The check on what
    // follows the end expects exactly this entry, and a late one would fail it.
    QVERIFY(testsupport::waitFor(
        [&] { return testsupport::logTypes().mid(logMark).contains(QStringLiteral("focus_session_posted")); },
        15000));
    // The companion keeps the program running; the session window has gone.
    QCOMPARE(process.state(), QProcess::Running);
    // Polled, because the window may still be closing when the report has already been answered.
    QVERIFY(testsupport::waitFor([] { return !testsupport::windowExists(testsupport::sessionWindowTitle()); },
                                 10000));

    // A restricted program, the session's shortcuts and its end typed in the companion: nothing
    // of the session answers any more.
    testsupport::SleeperProcess restricted(QStringLiteral("pilot-endtest"));
    QVERIFY(restricted.start());
    // With --sync xdotool returns once the companion is really active. Without it the first keys
    // could go to whichever window had the focus before.
    testsupport::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), companion});
    for (const QString &keys :
         {QStringLiteral("ctrl+alt+t"), QStringLiteral("ctrl+alt+g"), QStringLiteral("ctrl+alt+shift+F12")}) {
        testsupport::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
        // Gives each shortcut half a second to bring up a window before the next one is typed.
        QTest::qWait(500);
    }
    // Many scan periods.
    QTest::qWait(2500);
    QVERIFY(!testsupport::windowExists(QStringLiteral("Assessment locked")));
    QVERIFY(!testsupport::windowExists(QStringLiteral("Session ended")));
    QVERIFY(!testsupport::windowExists(testsupport::sessionWindowTitle()));
    // Compares the whole list, so a window with a title not named above fails the test as well,
    // and so does a companion that has vanished.
    QCOMPARE(testsupport::visibleWindowsOf(sessionPid), QStringList{companion});

    const QStringList types = testsupport::logTypes().mid(logMark);
    // Must be found before it is used: with -1, mid(end + 1) would be mid(0), the whole list, and
    // the next check would fail with a misleading reason.
    const qsizetype end = types.indexOf(QStringLiteral("secure_session_ended"));
    QVERIFY2(end >= 0, qPrintable(types.join(QLatin1Char(','))));
    // After the end: only the report's answer.
    QVERIFY2(types.mid(end + 1) == QStringList{QStringLiteral("focus_session_posted")},
             qPrintable(types.join(QLatin1Char(','))));
    // Counted at the server as well as in the log, so a second report that left no log entry would
    // still be noticed.
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/actions/focus-sessions")).size(),
             postMark + 1);

    // The candidate closes the companion; the program ends as an ended session does.
    testsupport::runTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), companion});
    QVERIFY2(testsupport::waitForExit(process, 20000), "the program kept running");
    // Checked ahead of the exit code, which means something only after a normal exit.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // Reads the log afresh after the exit, so a crash while the program was shutting down is
    // covered too.
    QVERIFY(!testsupport::logTypes().mid(logMark).contains(QStringLiteral("session_crashed")));
}

void SessionEndE2eTest::terminationDuringExam_data()
{
    QTest::addColumn<bool>("examRunning");
    QTest::addColumn<bool>("toSession");
    QTest::addColumn<int>("signalNumber");
    // The text expected both as the log entry's detail and as the report's terminationCause. It is
    // empty in the row without an exam, where both must be missing and it is not compared.
    QTest::addColumn<QString>("cause");
    QTest::newRow("SIGTERM to the session process during an exam")
        << true << true << int(SIGTERM) << "SIGTERM";
    QTest::newRow("SIGTERM to the program during an exam") << true << false << int(SIGTERM) << "SIGTERM";
    // The expected cause is SIGTERM here too: the log and the report give the same cause for both
    // signals.
    QTest::newRow("SIGHUP to the program during an exam") << true << false << int(SIGHUP) << "SIGTERM";
    QTest::newRow("SIGTERM with no exam running") << false << true << int(SIGTERM) << "";
}

void SessionEndE2eTest::terminationDuringExam()
{
    QFETCH(bool, examRunning);
    QFETCH(bool, toSession);
    QFETCH(int, signalNumber);
    QFETCH(QString, cause);

    const qsizetype logMark = testsupport::readLogEvents().size();
    // A token of its own, so a report of an earlier row arriving late is not counted here.
    static int row = 0;
    // The token goes out in the report's authorization header, by which the reports are sorted
    // further down. The static counter gives the rows report-token-1, report-token-2 and so on.
    const QString token = QStringLiteral("report-token-%1").arg(++row);
    // Set before the start, so the first poll already gets this row's answer.
    server->state.insert(QStringLiteral("examActive"), examRunning);
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("focusSessionToken"), token);
    config.insert(QStringLiteral("examStatusToken"), QStringLiteral("exam-token"));
    config.insert(QStringLiteral("examPollIntervalMs"), 1000);
    QProcess process;
    const testsupport::Reaper reaper{process};
    QVERIFY2(startSession(process, config), "session did not start");
    const auto since = [logMark](const QString &type) {
        return testsupport::logTypes().mid(logMark).contains(type);
    };
    if (examRunning) {
        // The lockdown must be engaged before the end keys are pressed. Pressed earlier, they
        // could end the session instead of being refused.
        QVERIFY2(testsupport::waitFor([&] { return since(QStringLiteral("exam_lockdown_engaged")); }, 30000),
                 "the running exam was not seen");
        // The candidate's end is refused, and that is on record.
        testsupport::pressKeys(QStringLiteral("ctrl+alt+shift+F12"));
        QVERIFY2(testsupport::answerWindow(QStringLiteral("Exam in progress")), "no refusal box");
        QVERIFY(testsupport::waitFor([&] { return since(QStringLiteral("session_end_refused")); }, 10000));
    } else {
        // Several polls have answered that no exam runs.
        QVERIFY(testsupport::waitFor(
            [&] {
                return testsupport::recordedRequests(*server, QStringLiteral("/actions/exam-status"))
                           .size() >= 2;
            },
            30000));
    }

    const qint64 target =
        toSession ? testsupport::sessionProcessId(process.processId()) : process.processId();
    // Guards the kill below: an id of 0 would signal the test's own process group, and -1 every
    // process it may signal.
    QVERIFY(target > 0);
    QCOMPARE(::kill(pid_t(target), signalNumber), 0);
    // Waits for the launched program even when the signal went to the session process, since the
    // end of the session has to end the program as well.
    QVERIFY2(testsupport::waitForExit(process, 30000), "the program did not end");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    // Read after the exit, when the program has nothing more to write. The types list is built in
    // the same order, so an index found in it also names the event here.
    const QList<QJsonObject> events = testsupport::readLogEvents().mid(logMark);
    QStringList types;
    for (const QJsonObject &event : events)
        types.append(event.value(QStringLiteral("type")).toString());
    const qsizetype end = types.indexOf(QStringLiteral("secure_session_ended"));
    // Greater than 0, not merely found: a session's end cannot be the first entry since the mark,
    // as its start was logged before.
    QVERIFY2(end > 0, qPrintable(types.join(QLatin1Char(','))));
    QCOMPARE(types.count(QStringLiteral("secure_session_ended")), 1);
    const qsizetype seen = types.indexOf(QStringLiteral("session_terminated_during_exam"));
    if (examRunning) {
        // Just before the end, with the request that caused it.
        QCOMPARE(seen, end - 1);
        // Uses the index from the compare above: with the end at 7, the termination must be at 6,
        // and its detail is read from that same event.
        QCOMPARE(events.at(seen).value(QStringLiteral("detail")).toString(), cause);
        // The one refusal is that of the keys pressed above. A termination request must not be
        // refused and logged like them.
        QCOMPARE(types.count(QStringLiteral("session_end_refused")), 1);
    } else {
        QCOMPARE(seen, -1);
        QVERIFY(!types.contains(QStringLiteral("session_end_refused")));
    }

    QList<QJsonObject> posts;
    for (const QJsonObject &post :
         testsupport::recordedRequests(*server, QStringLiteral("/actions/focus-sessions")))
        if (post.value(QStringLiteral("authorization")).toString() == QStringLiteral("Bearer ") + token)
            posts.append(post);
    // Exactly one report: none would mean the tracker was never told, two that the session was
    // reported twice.
    QCOMPARE(posts.size(), 1);
    const QJsonObject report =
        QJsonDocument::fromJson(posts.last().value(QStringLiteral("body")).toString().toUtf8()).object();
    // A body that does not parse gives an empty object. Without this check the row with no exam
    // would pass on it, as it looks for missing keys.
    QVERIFY2(report.contains(QStringLiteral("startedAt")), qPrintable(QJsonDocument(report).toJson()));
    if (examRunning) {
        // Compared as a JSON value, so the field must be a real boolean true; a missing key or the
        // text "true" fails.
        QCOMPARE(report.value(QStringLiteral("terminatedDuringExam")), QJsonValue(true));
        QCOMPARE(report.value(QStringLiteral("terminationCause")).toString(), cause);
    } else {
        QVERIFY(!report.contains(QStringLiteral("terminatedDuringExam")));
        QVERIFY(!report.contains(QStringLiteral("terminationCause")));
    }
}

void SessionEndE2eTest::secondInstance_data()
{
    QTest::addColumn<bool>("singleInstance");
    QTest::addColumn<bool>("throughKiosk");
    // The expected outcome, not an input: it picks which half of the test body checks the second
    // instance.
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("firstRestarted");
    QTest::newRow("refused with singleInstance") << true << false << true << false;
    // The counterpart to the refusals: without it, a program that refused every second start would
    // pass.
    QTest::newRow("both run without it") << false << false << false << false;
    QTest::newRow("refused by the kiosk session without it") << false << true << true << false;
    // The lock is the supervisor's: a crash and restart of the first's session keeps it.
    QTest::newRow("refused after the first's session restarted") << true << false << true << true;
}

void SessionEndE2eTest::secondInstance()
{
    QFETCH(bool, singleInstance);
    QFETCH(bool, throughKiosk);
    QFETCH(bool, refused);
    QFETCH(bool, firstRestarted);
    const qsizetype logMark = testsupport::readLogEvents().size();
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("singleInstance"), singleInstance);
    QProcess first;
    const testsupport::Reaper firstReaper{first};
    QVERIFY2(startSession(first, config), "the first instance did not start");
    if (firstRestarted) {
        // A new session after the crash, started as the first was.
        QVERIFY(testsupport::crashSessionAndAwaitRestart(first.processId(), logMark));
    }

    QProcess second;
    const testsupport::Reaper secondReaper{second};
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    // The other candidate name is what tells the two instances apart, as both write to the same
    // log.
    const QStringList arguments{QStringLiteral("--candidate"), QStringLiteral("second"),
                                QStringLiteral("--config"),
                                testsupport::writeJsonFile(QStringLiteral("second.json"), config)};
    if (throughKiosk) {
        // The kiosk session's own script; the display's window manager is already running.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Setting a process environment replaces the inherited one, so the variable is added to a
        // copy of the test's own. Otherwise the script would start without the display and runtime
        // directory settings.
        environment.insert(QStringLiteral("VELTRANA_BIN"), testsupport::veltranaPath());
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(VELTRANA_SOURCE_DIR "/deploy/linux-kiosk/veltrana-kiosk-session"),
                     arguments);
    } else {
        second.start(testsupport::veltranaPath(), arguments);
    }
    QVERIFY(second.waitForStarted(10000));
    if (refused) {
        QCOMPARE(testsupport::readMessageBoxText(QStringLiteral("Startup error"), 60000),
                 QStringLiteral("Veltrana is already running for this user."));
        // The running session keeps every other program's window under it, this box included, so
        // the box is closed through the window manager rather than answered by keys.
        QVERIFY2(testsupport::waitFor(
                     [&] {
                         const QString box = testsupport::windowId(QStringLiteral("Startup error"), false);
                         // The condition acts as well as checks: it asks for the close again on
                         // every poll until the program has gone. Once the box has disappeared,
                         // the id is empty and only the process state counts.
                         if (!box.isEmpty())
                             testsupport::runTool(QStringLiteral("wmctrl"),
                                                  {QStringLiteral("-i"), QStringLiteral("-c"), box});
                         return second.state() == QProcess::NotRunning;
                     },
                     20000),
                 "the second instance kept running");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        // A refusal is an orderly exit with code 1, which a caller can tell from the 0 of an ended
        // session.
        QCOMPARE(second.exitCode(), 1);
    } else {
        QVERIFY2(testsupport::waitFor(
                     [&] {
                         const QList<QJsonObject> events = testsupport::readLogEvents().mid(logMark);
                         // Name and type must match in the same event. The first instance has
                         // logged its own start since the mark, so the type alone would already be
                         // satisfied.
                         return std::any_of(events.begin(), events.end(), [](const QJsonObject &event) {
                             return event.value(QStringLiteral("candidateId")).toString() ==
                                        QStringLiteral("second") &&
                                    event.value(QStringLiteral("type")).toString() ==
                                        QStringLiteral("secure_session_started");
                         });
                     },
                     60000),
                 "the second instance did not start its session");
        QCOMPARE(second.state(), QProcess::Running);
        // Ends the second instance while the first still runs, so the checks below also show that
        // one instance's end leaves the other alone.
        QCOMPARE(::kill(pid_t(second.processId()), SIGTERM), 0);
        QVERIFY(testsupport::waitForExit(second, 30000));
        QCOMPARE(second.exitCode(), 0);
    }
    // The first instance was never disturbed, and ends as usual.
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(first.processId()), SIGTERM), 0);
    QVERIFY(testsupport::waitForExit(first, 30000));
    QCOMPARE(first.exitCode(), 0);
    // An equality both ways: the row that crashes the first session must have a crash on record,
    // and the other rows must have none from either instance.
    QCOMPARE(testsupport::logTypes().mid(logMark).contains(QStringLiteral("session_crashed")),
             firstRestarted);
}

VELTRANA_TEST_MAIN(SessionEndE2eTest)
#include "tst_e2e_sessionend.moc"
