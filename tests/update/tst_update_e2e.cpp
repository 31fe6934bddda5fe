// The update check in the real executable, on this test's own X display.
#include "core/SecurityEventLog.h"
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {

// Used both to place a fault on the server and to count the requests that reached it.
const QString descriptionPath = QStringLiteral("/veltrana/version.json");

// Launches the program under test with the given config. Its error output goes to the test's own,
// and true means only that the process runs, not that a window is up.
bool start(QProcess &process, const QString &configPath)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(testsupport::veltranaPath(), {QStringLiteral("--candidate"), QStringLiteral("cand-e2e"),
                                                QStringLiteral("--config"), configPath});
    return process.waitForStarted(10000);
}

} // namespace

class UpdateE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sessionEndDuringStalledCheckLogsNothingAfter();
    void signedDescriptionDecidesThePrompt_data();
    void signedDescriptionDecidesThePrompt();

private:
    // One server for the whole class, so requests and switches left by one test are still there in
    // the next unless it clears them.
    std::unique_ptr<DemoServer> server;
};

void UpdateE2eTest::initTestCase()
{
    server = testsupport::startDemoServer();
}

// Ends the session while an update request hangs, then reads the log to see that the dropped check
// left no trace after the session's end.
void UpdateE2eTest::sessionEndDuringStalledCheckLogsNothingAfter()
{
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("checkForUpdates"), true);
    config.insert(QStringLiteral("enablePomodoro"), false);
    // The server takes the request for this path but does not answer it.
    server->state.insert(QStringLiteral("fault:") + descriptionPath, QStringLiteral("stall"));
    const QString path = testsupport::writeJsonFile(QStringLiteral("update-e2e.json"), config);

    QProcess process;
    QVERIFY(start(process, path));
    // The first automatic check goes out a few seconds after the start and is held unanswered.
    QVERIFY2(testsupport::waitFor(
                 [&] { return !testsupport::recordedRequests(*server, descriptionPath).isEmpty(); }, 60000),
             "no update check was sent");
    // The session window has to be up before the keys that end the session are sent.
    QVERIFY(testsupport::windowExists(testsupport::sessionWindowTitle()));

    testsupport::pressKeys(QStringLiteral("ctrl+alt+shift+F12"));
    QVERIFY2(testsupport::waitForWindow(QStringLiteral("Session ended"), 20000), "no summary box");
    // The held request outlives its transfer timeout while the summary box is open.
    QTest::qWait(6500);
    // The program exits only after the summary box is answered, so this must come before the wait
    // for the exit.
    QVERIFY(testsupport::answerWindow(QStringLiteral("Session ended")));
    QVERIFY2(testsupport::waitForExit(process, 20000), "the program kept running");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    // Read after the process has exited, so no later entry can be missed.
    const QStringList types = testsupport::logTypes();
    const qsizetype end = types.indexOf(QStringLiteral("secure_session_ended"));
    QVERIFY2(end >= 0, qPrintable(types.join(QLatin1Char(' '))));
    QStringList afterEnd;
    // Starts just behind the end entry: with the end at index 4, the entries from 5 on are
    // searched.
    for (const QString &type : types.mid(end + 1)) {
        if (type.startsWith(QLatin1String("update_")))
            afterEnd.append(type);
    }
    QCOMPARE(afterEnd, QStringList());
    // The check must not have failed before the end either, or the stalled case would not have
    // been tested.
    QVERIFY(!types.mid(0, end).contains(QStringLiteral("update_check_failed")));
    QCOMPARE(testsupport::recordedRequests(*server, descriptionPath).size(), 1);
}

void UpdateE2eTest::signedDescriptionDecidesThePrompt_data()
{
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("failure"); // empty: the prompt shows
    QTest::newRow("signed") << "ok"
                            << "";
    QTest::newRow("tampered") << "tampered"
                              << "Update signature does not match the update info";
}

// Runs the program with a signing key configured: a matching signature brings up the prompt, a
// mismatch leaves only a log entry.
void UpdateE2eTest::signedDescriptionDecidesThePrompt()
{
    QFETCH(QString, signature);
    QFETCH(QString, failure);
    // The log is read by entry type, so entries of an earlier run would count as this one's.
    QFile::remove(SecurityEventLog::defaultPath());
    server->recorded = QJsonArray();
    // Also lifts the stall that the test above put on the description's path.
    server->state = QJsonObject();
    server->state.insert(QStringLiteral("updateSignature"), signature);
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("checkForUpdates"), true);
    config.insert(QStringLiteral("enablePomodoro"), false);
    config.insert(QStringLiteral("updateSigningKey"),
                  testsupport::certsDir() + QStringLiteral("/update-signing.pem"));
    const QString path = testsupport::writeJsonFile(QStringLiteral("update-signed.json"), config);

    QProcess process;
    QVERIFY(start(process, path));
    if (failure.isEmpty()) {
        // The long wait covers the delay before the first automatic check as well as both
        // requests.
        const QString text = testsupport::readMessageBoxText(QStringLiteral("Update available"), 60000);
        QVERIFY2(text.startsWith(QLatin1String("Version 2.6.0 is available")), qPrintable(text));
        QVERIFY(testsupport::answerWindow(QStringLiteral("Update available"), QStringLiteral("Escape")));
    } else {
        QVERIFY2(testsupport::waitFor(
                     [] { return testsupport::logTypes().contains(QStringLiteral("update_check_failed")); },
                     60000),
                 "the check did not fail");
        const QStringList details = testsupport::logDetails(QStringLiteral("update_check_failed"));
        // The check may have failed more than once by now, and each entry has to give the same
        // reason.
        for (const QString &detail : details)
            QCOMPARE(detail, failure);
        // Leaves a wrongly shown prompt a second to appear before its absence is tested.
        QTest::qWait(1000);
        QVERIFY(!testsupport::windowExists(QStringLiteral("Update available")));
        QVERIFY(!testsupport::logTypes().contains(QStringLiteral("update_available")));
    }
    // Holds for both rows: the signature is fetched once, whether or not it matches.
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/veltrana/version.json.sig")).size(), 1);
    process.terminate();
    // A program that ignores the polite request for ten seconds is stopped by the helper, so it
    // cannot linger into the next row.
    if (!process.waitForFinished(10000))
        testsupport::stopProcess(process);
}

VELTRANA_TEST_MAIN(UpdateE2eTest)
#include "tst_update_e2e.moc"
