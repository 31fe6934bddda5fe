// Termination requests from outside end the session as a granted close does: the real executable,
// real signals, the report posted to the demo tracker, no summary box.
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <csignal>

// Sends termination signals to the real program and checks that it exits normally with 0 and
// leaves a consistent log. signalEndsSession waits for a complete start, then signals either the
// program or its session process and also checks the posted report. earlyRequestIsNotLost signals
// after fixed delays during the start, when a session may or may not have begun. Both read the log
// from a mark taken before the program starts, and they share one demo server, started in
// initTestCase.
class TerminationE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void signalEndsSession_data();
    void signalEndsSession();
    void earlyRequestIsNotLost_data();
    void earlyRequestIsNotLost();

private:
    bool startSession(QProcess &process, const QJsonObject &config);
    // Shared by all rows, so its list of recorded requests may already hold earlier reports; tests
    // compare with a count taken beforehand.
    std::unique_ptr<DemoServer> server;
};

void TerminationE2eTest::initTestCase()
{
    server = testsupport::startDemoServer();
}

// Returns true only when the process runs, the start is logged and the session window exists,
// checked in that order with a time limit each. The log is searched as a whole, so after an
// earlier row the window is what shows that this session is up.
bool TerminationE2eTest::startSession(QProcess &process, const QJsonObject &config)
{
    const QString path = testsupport::writeJsonFile(QStringLiteral("termination.json"), config);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(testsupport::veltranaPath(),
                  {QStringLiteral("--candidate"), QStringLiteral("term"), QStringLiteral("--config"), path});
    return process.waitForStarted(10000) &&
           testsupport::waitFor([] { return testsupport::logHas(QStringLiteral("secure_session_started")); },
                                60000) &&
           testsupport::waitFor([] { return testsupport::windowExists(testsupport::sessionWindowTitle()); },
                                30000);
}

void TerminationE2eTest::signalEndsSession_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("toSession");
    QTest::newRow("SIGTERM to the program") << int(SIGTERM) << false;
    QTest::newRow("SIGINT to the program") << int(SIGINT) << false;
    QTest::newRow("SIGHUP to the program") << int(SIGHUP) << false;
    // Here the supervising process receives no signal itself. It must take the session's end for a
    // proper one, not for a crash to restart from.
    QTest::newRow("SIGTERM to the session process") << int(SIGTERM) << true;
}

void TerminationE2eTest::signalEndsSession()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, toSession);

    // Both marks have to be taken before the start, so that only this run's events and posts are
    // counted.
    const qsizetype logMark = testsupport::readLogEvents().size();
    const qsizetype postMark =
        testsupport::recordedRequests(*server, QStringLiteral("/actions/focus-sessions")).size();
    QJsonObject config = testsupport::baseConfig(*server);
    // The token comes back in the Authorization header checked at the end, which ties the recorded
    // post to this configuration.
    config.insert(QStringLiteral("focusSessionToken"), QStringLiteral("report-token"));
    QProcess process;
    const testsupport::Reaper reaper{process};
    QVERIFY2(startSession(process, config), "session did not start");

    const qint64 target =
        toSession ? testsupport::sessionProcessId(process.processId()) : process.processId();
    // Also protects the kill: a process id of 0 would send the signal to the test's own process
    // group.
    QVERIFY(target > 0);
    QCOMPARE(::kill(pid_t(target), signalNumber), 0);

    QVERIFY2(testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 30000),
             "the program did not end");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    // The end is logged, then only the report's delivery, which was waited for.
    QStringList types = testsupport::logTypes().mid(logMark);
    // Guards the slice below, which takes the last two entries, and prints the events found if
    // there are too few.
    QVERIFY2(types.size() >= 3, qPrintable(types.join(QLatin1Char(','))));
    // The order is part of the check: with started, ended, posted, the last two match, while a
    // post logged before the end would fail.
    QVERIFY2(
        types.mid(types.size() - 2) ==
            (QStringList{QStringLiteral("secure_session_ended"), QStringLiteral("focus_session_posted")}),
        qPrintable(
            types.join(QLatin1Char(',')) +
            QStringLiteral(" posts=%1/%2")
                .arg(testsupport::recordedRequests(*server, QStringLiteral("/actions/focus-sessions")).size())
                .arg(postMark)));
    // A signal handled twice, or by both processes, would show as a second end.
    QCOMPARE(types.count(QStringLiteral("secure_session_ended")), 1);
    QVERIFY(!types.contains(QStringLiteral("session_crashed")));

    const QList<QJsonObject> posts =
        testsupport::recordedRequests(*server, QStringLiteral("/actions/focus-sessions"));
    // Exactly one more than before: neither a lost report nor one sent twice.
    QCOMPARE(posts.size(), postMark + 1);
    QCOMPARE(posts.last().value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    QCOMPARE(posts.last().value(QStringLiteral("authorization")).toString(),
             QStringLiteral("Bearer report-token"));
    // No summary box: nothing of the program is left on the screen.
    QVERIFY(!testsupport::windowExists(QStringLiteral("Session ended")));
}

void TerminationE2eTest::earlyRequestIsNotLost_data()
{
    QTest::addColumn<int>("delayMs");
    // The delays only aim at the stage each row names. How far the start has come depends on the
    // machine, so the checks hold for every stage.
    QTest::newRow("while the session process starts") << 300;
    QTest::newRow("while the engine comes up") << 800;
    QTest::newRow("while the page loads") << 1500;
}

void TerminationE2eTest::earlyRequestIsNotLost()
{
    QFETCH(int, delayMs);
    const qsizetype logMark = testsupport::readLogEvents().size();
    const QString path =
        testsupport::writeJsonFile(QStringLiteral("early.json"), testsupport::baseConfig(*server));
    QProcess process;
    const testsupport::Reaper reaper{process};
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(testsupport::veltranaPath(),
                  {QStringLiteral("--candidate"), QStringLiteral("early"), QStringLiteral("--config"), path});
    QVERIFY(process.waitForStarted(10000));
    // Kept because QProcess reports 0 once the process has ended, and the id is needed after that
    // to look for a leftover session.
    const qint64 programPid = process.processId();
    QTest::qWait(delayMs);
    QCOMPARE(::kill(pid_t(programPid), SIGTERM), 0);

    QVERIFY2(testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 30000),
             "the request was lost");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(testsupport::sessionProcessId(programPid, 0), 0);
    const QStringList types = testsupport::logTypes().mid(logMark);
    // An early request must not be mistaken for a crash, which would be logged and followed by a
    // restart.
    QVERIFY2(!types.contains(QStringLiteral("session_crashed")), qPrintable(types.join(QLatin1Char(','))));
    // A session that had started has ended properly.
    if (types.contains(QStringLiteral("secure_session_started")))
        QCOMPARE(types.last(), QStringLiteral("secure_session_ended"));
    QVERIFY(!testsupport::windowExists(testsupport::sessionWindowTitle()));
}

VELTRANA_TEST_MAIN(TerminationE2eTest)
#include "tst_e2e_termination.moc"
