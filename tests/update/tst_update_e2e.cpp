// The update check in the real executable, on this test's own X display.
#include "core/SecurityEventLog.h"
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString descriptionPath = QStringLiteral("/veltrana/version.json");

// Returns once the process exists, which says nothing about its session; callers wait for a
// window, a log entry or a request. The program's error output is passed through to the test's
// own.
bool start(QProcess &process, const QString &configPath)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(testsupport::veltranaPath(), {QStringLiteral("--candidate"), QStringLiteral("cand-e2e"),
                                                QStringLiteral("--config"), configPath});
    return process.waitForStarted(10000);
}

} // namespace

// Each test writes a configuration, starts the program and judges it from outside: by its windows,
// its event log and the requests the shared server recorded.
class UpdateE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sessionEndDuringStalledCheckLogsNothingAfter();
    void signedDescriptionDecidesThePrompt_data();
    void signedDescriptionDecidesThePrompt();
    void policyDecidesWhoHears_data();
    void policyDecidesWhoHears();

private:
    std::unique_ptr<DemoServer> server;
};

void UpdateE2eTest::initTestCase()
{
    server = testsupport::startDemoServer();
}

void UpdateE2eTest::sessionEndDuringStalledCheckLogsNothingAfter()
{
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("checkForUpdates"), true);
    config.insert(QStringLiteral("enablePomodoro"), false);
    // The fault key is the prefix plus the path, here "fault:/veltrana/version.json". It stays set
    // after this test, and the later ones replace the server's state before they start.
    server->state.insert(QStringLiteral("fault:") + descriptionPath, QStringLiteral("stall"));
    const QString path = testsupport::writeJsonFile(QStringLiteral("update-e2e.json"), config);

    QProcess process;
    QVERIFY(start(process, path));
    // The first automatic check goes out a few seconds after the start and is held unanswered.
    QVERIFY2(testsupport::waitFor(
                 [&] { return !testsupport::recordedRequests(*server, descriptionPath).isEmpty(); }, 60000),
             "no update check was sent");
    // The session has to be up before the shortcut is sent, or the keys would have nothing to end.
    QVERIFY(testsupport::windowExists(testsupport::sessionWindowTitle()));

    testsupport::pressKeys(QStringLiteral("ctrl+alt+shift+F12"));
    QVERIFY2(testsupport::waitForWindow(QStringLiteral("Session ended"), 20000), "no summary box");
    // The held request outlives its transfer timeout while the summary box is open.
    QTest::qWait(6500);
    QVERIFY(testsupport::answerWindow(QStringLiteral("Session ended")));
    QVERIFY2(testsupport::waitForExit(process, 20000), "the program kept running");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    // Entries come in the order they were logged. With the end at index 4, mid(5) holds what
    // followed and mid(0, 4) what came before.
    const QStringList types = testsupport::logTypes();
    const qsizetype end = types.indexOf(QStringLiteral("secure_session_ended"));
    // indexOf gives -1 when the session end was not logged, and the split below would then be
    // meaningless.
    QVERIFY2(end >= 0, qPrintable(types.join(QLatin1Char(' '))));
    QStringList afterEnd;
    for (const QString &type : types.mid(end + 1)) {
        // Other kinds of entry may follow the session end; only those about updates are forbidden.
        if (type.startsWith(QLatin1String("update_")))
            afterEnd.append(type);
    }
    QCOMPARE(afterEnd, QStringList());
    // The held check must not be logged as failed before the end either, so its outcome is absent
    // from the whole log.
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

void UpdateE2eTest::signedDescriptionDecidesThePrompt()
{
    QFETCH(QString, signature);
    QFETCH(QString, failure);
    // The log outlives a test, and the waits below look for an entry type anywhere in it. An entry
    // left from an earlier run would satisfy them at once, so it is removed before the program
    // starts.
    QFile::remove(SecurityEventLog::defaultPath());
    server->recorded = QJsonArray();
    server->state = QJsonObject();
    server->state.insert(QStringLiteral("updateSignature"), signature);
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("checkForUpdates"), true);
    config.insert(QStringLiteral("enablePomodoro"), false);
    // With a key configured the program also fetches the signature, which is why one request for
    // it is expected in both rows.
    config.insert(QStringLiteral("updateSigningKey"),
                  testsupport::certsDir() + QStringLiteral("/update-signing.pem"));
    const QString path = testsupport::writeJsonFile(QStringLiteral("update-signed.json"), config);

    QProcess process;
    QVERIFY(start(process, path));
    if (failure.isEmpty()) {
        const QString text = testsupport::readMessageBoxText(QStringLiteral("Update available"), 60000);
        QVERIFY2(text.startsWith(QLatin1String("Version 2.6.0 is available")), qPrintable(text));
        QVERIFY(testsupport::answerWindow(QStringLiteral("Update available"), QStringLiteral("Escape")));
    } else {
        QVERIFY2(testsupport::waitFor(
                     [] { return testsupport::logTypes().contains(QStringLiteral("update_check_failed")); },
                     60000),
                 "the check did not fail");
        const QStringList details = testsupport::logDetails(QStringLiteral("update_check_failed"));
        // Every failure logged must carry the expected reason; the wait above has made sure there
        // is at least one entry.
        for (const QString &detail : details)
            QCOMPARE(detail, failure);
        // Leaves a late prompt a second to appear before its absence is checked.
        QTest::qWait(1000);
        QVERIFY(!testsupport::windowExists(QStringLiteral("Update available")));
        QVERIFY(!testsupport::logTypes().contains(QStringLiteral("update_available")));
    }
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/veltrana/version.json.sig")).size(), 1);
    // The program is first asked to quit; it is stopped by other means only if it is still running
    // after ten seconds.
    process.terminate();
    if (!process.waitForFinished(10000))
        testsupport::stopProcess(process);
}

void UpdateE2eTest::policyDecidesWhoHears_data()
{
    QTest::addColumn<QString>("policy");
    QTest::addColumn<bool>("packaged");  // a dpkg database whose package owns the executable
    QTest::addColumn<QString>("notice"); // empty: nothing on screen
    QTest::addColumn<QString>("detail"); // empty: no check at all
    // The text for a system that cannot run the installer, so it informs and does not offer an
    // installation.
    const QString notice =
        QStringLiteral("Version 2.6.0 is available:\n\nFaster start-up and fixes.\n\nThis system cannot run "
                       "the published installer; the administrator installs the update.");
    QTest::newRow("prompt") << "prompt" << false << notice << "2.6.0";
    // The two expectations are separate because this policy logs the update but shows nothing,
    // while "off" does neither.
    QTest::newRow("notify") << "notify" << false << QString() << "2.6.0";
    QTest::newRow("off") << "off" << false << QString() << QString();
    QTest::newRow("prompt, installed by a package")
        << "prompt" << true << QString()
        << "2.6.0; install it through the package manager (package veltrana-op)";
}

// The operator's policy, not the candidate, decides; no installer is ever fetched on this system.
void UpdateE2eTest::policyDecidesWhoHears()
{
    QFETCH(QString, policy);
    QFETCH(bool, packaged);
    QFETCH(QString, notice);
    QFETCH(QString, detail);
    QFile::remove(SecurityEventLog::defaultPath());
    server->recorded = QJsonArray();
    server->state = QJsonObject();
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("checkForUpdates"), true);
    config.insert(QStringLiteral("enablePomodoro"), false);
    config.insert(QStringLiteral("updatePolicy"), policy);
    const QString path = testsupport::writeJsonFile(QStringLiteral("update-policy.json"), config);

    // dpkg's own file lists, in a database of this test's.
    const QTemporaryDir database(QDir::home().filePath(QStringLiteral("dpkg-XXXXXX")));
    QVERIFY(database.isValid());
    const QString adminDir = database.path();
    // Made for every row, so the rows without a package look into an empty database and not into a
    // missing one.
    QVERIFY(QDir().mkpath(adminDir + QStringLiteral("/info")));
    if (packaged) {
        // The list's name carries the package name that the expected detail repeats. The program's
        // path is written with links resolved, one path per line as in dpkg's own lists. Leaving
        // the block closes the file, so its content is on disk before the program starts.
        QFile list(adminDir + QStringLiteral("/info/veltrana-op.list"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("/.\n/usr\n/usr/bin\n");
        list.write(QFile::encodeName(QFileInfo(testsupport::veltranaPath()).canonicalFilePath()) + '\n');
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points dpkg lookups at this directory, so the packages installed on the test machine have no
    // influence.
    environment.insert(QStringLiteral("DPKG_ADMINDIR"), adminDir);

    QProcess process;
    process.setProcessEnvironment(environment);
    QVERIFY(start(process, path));
    // Waits for the session, so that the times counted below start from a running program.
    QVERIFY(testsupport::waitFor([] { return testsupport::logHas(QStringLiteral("secure_session_started")); },
                                 60000));
    if (!notice.isEmpty()) {
        QCOMPARE(testsupport::readMessageBoxText(QStringLiteral("Update available"), 60000), notice);
        // One button: the candidate is told, not asked.
        QVERIFY(testsupport::answerWindow(QStringLiteral("Update available"), QStringLiteral("Return")));
    }
    if (!detail.isEmpty()) {
        QVERIFY(testsupport::waitFor([] { return testsupport::logHas(QStringLiteral("update_available")); },
                                     60000));
        // Comparing with a list of one also rules out a second entry for the same update.
        QCOMPARE(testsupport::logDetails(QStringLiteral("update_available")), QStringList{detail});
        const QList<QJsonObject> requests = testsupport::recordedRequests(*server, descriptionPath);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().value(QStringLiteral("userAgent")).toString(),
                 QStringLiteral("Veltrana/" VELTRANA_VERSION " (Linux)"));
    } else {
        // The first check would have gone 4 s after the start.
        QTest::qWait(6000);
        // Six seconds is past the moment of the first check, so no request by now means that the
        // policy suppressed it.
        QCOMPARE(testsupport::recordedRequests(*server, descriptionPath).size(), 0);
    }
    // A second more, in case another window follows the one answered above or appears where none
    // should.
    QTest::qWait(1000);
    QVERIFY(!testsupport::windowExists(QStringLiteral("Update available")));
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/veltrana/installer")).size(), 0);
    QStringList updateTypes;
    const QStringList types = testsupport::logTypes();
    for (const QString &type : types) {
        if (type.startsWith(QLatin1String("update_")))
            updateTypes.append(type);
    }
    // The one permitted entry, or none with updates off; a failed check would show up here too.
    QCOMPARE(updateTypes, detail.isEmpty() ? QStringList() : QStringList{QStringLiteral("update_available")});
    // Hearing about an update must not end the candidate's session.
    QCOMPARE(process.state(), QProcess::Running);
    testsupport::stopProcess(process);
}

VELTRANA_TEST_MAIN(UpdateE2eTest)
#include "tst_update_e2e.moc"
