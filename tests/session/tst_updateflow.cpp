/*
 * Follows an update from the check through the question and the download to the launch of the
 * installer, and each way it can stop in between. The demo server's state decides what is offered
 * and served, while a ModalAnswerer clicks the message boxes, which would otherwise block the
 * test. Every test gets its own temporary directory through TMPDIR, so leftovers of a download can
 * be listed exactly. Outcomes are judged by four traces: box titles and texts, "update_" events in
 * the log, requests the server recorded, and files on disk. The last tests leave the installer
 * route to policy or to the machine's package database.
 */
#include "core/ConfigLoader.h"
#include "core/TlsTrust.h"
#include "DemoServer.h"
#include "FileSizeLimit.h"
#include "session/ExamLock.h"
#include "session/MainWindow.h"
#include "session/SessionEnd.h"
#include "session/UpdateFlow.h"
#include "SessionFixture.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "update/SignatureKey.h"
#include "update/UpdateChecker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {

// Answers the update question with `prompt` and every other box with OK.
std::function<void(QMessageBox *)> answering(QMessageBox::StandardButton prompt)
{
    // Captures the button by value, because the returned function is called long after this one
    // has returned.
    return [prompt](QMessageBox *box) {
        if (box->windowTitle() == QLatin1String("Update available")) {
            // The box has to offer this button, since button() returns null for one it lacks.
            // Notices that carry just OK are therefore answered by other functions in these tests.
            box->button(prompt)->click();
            return;
        }
        // A box without an OK button is rejected, so that no unexpected box can stay open and hold
        // up the test.
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    };
}

const QString promptTail = QStringLiteral("Update now? The app will close and reopen automatically.");

// The flow of a build that runs the published installer (the Windows build's route), exercised
// here with the demo tracker's stand-in installer.
UpdateFlow &installerFlow(MainWindow &window)
{
    // Set before every use, since a window left to itself takes its route from the machine, and
    // off Windows that leads to no download at all.
    window.updateFlow().setInstallRoute(InstallRoute::Installer);
    return window.updateFlow();
}

} // namespace

// Each test builds its own window after setting the server's state. The private helpers read the
// log and the temporary directory, so tests compare whole lists and notice an extra event or file
// as well as a missing one.
class UpdateFlowTest : public testsupport::SessionFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void turnedOffSaysSo();
    void manualUpToDateShowsVersion();
    void automaticUpToDateShowsNothing();
    void manualPlainHttpFailsAtOnce();
    void manualFailureShowsReason();
    void acceptedUpdateIsVerifiedAndLaunched();
    void answeringNoWritesNothingElse();
    void promptTextFilledInOnePass_data();
    void promptTextFilledInOnePass();
    void examDefersThePrompt();
    void downloadNotStartedDuringExam();
    void rejectedDownloadLeavesNothing_data();
    void rejectedDownloadLeavesNothing();
    void invalidVersionIsRefused();
    void unusableTempLocation();
    void fullDiskIsAFailure();
    void unlaunchableInstallerStaysOnDisk();
    void startupKeyFile_data();
    void startupKeyFile();
    void signatureGatesThePrompt_data();
    void signatureGatesThePrompt();
    void offerFollowsPolicyAndRoute_data();
    void offerFollowsPolicyAndRoute();
    void thisMachineDecidesTheRoute_data();
    void thisMachineDecidesTheRoute();

private:
    AppConfig config(bool checkForUpdates = true, const QString &updateUrl = QString()) const;
    QStringList updateEvents() const;
    QList<QJsonObject> updateEventObjects() const;
    QStringList tempEntries() const;
    QStringList tempFilesRecursive() const;
    bool waitForEvent(const QString &type, int timeoutMs = 30000) const;
    void acceptWithoutDownloadLocation(MainWindow &window) const;

    // Replaced for every test, and the old directory is removed along with its QTemporaryDir
    // object.
    std::unique_ptr<QTemporaryDir> scratch;
    QString tempRoot;
    // Path of the file in which the demo installer notes how it was started. As long as it doesn't
    // exist, no installer has run.
    QString marker;
    QByteArray originalTmpDir;
};

AppConfig UpdateFlowTest::config(bool checkForUpdates, const QString &updateUrl) const
{
    QJsonObject c = testsupport::baseConfig(*server);
    // Watermark and focus timer are switched off because these tests don't concern them.
    c.insert(QStringLiteral("checkForUpdates"), checkForUpdates);
    c.insert(QStringLiteral("enableWatermark"), false);
    c.insert(QStringLiteral("enablePomodoro"), false);
    // An empty URL keeps the address from the base configuration, so a test has to name one only
    // when the address itself is under test.
    if (!updateUrl.isEmpty())
        c.insert(QStringLiteral("updateCheckUrl"), updateUrl);
    return configFrom(c);
}

QList<QJsonObject> UpdateFlowTest::updateEventObjects() const
{
    QList<QJsonObject> events;
    const QList<QJsonObject> all = testsupport::readLogEvents();
    for (const QJsonObject &event : all) {
        // Session events share the log with those of the update, so the prefix filter lets tests
        // compare complete lists without listing the others.
        if (event.value(QStringLiteral("type")).toString().startsWith(QLatin1String("update_")))
            events.append(event);
    }
    return events;
}

// Accepts the offer of an update that cannot be given a place to download to: the candidate is told
// so and no installer is requested.
void UpdateFlowTest::acceptWithoutDownloadLocation(MainWindow &window) const
{
    // Yes goes to the offer, and the failure box that follows is closed with OK by the same
    // function.
    testsupport::ModalAnswerer answerer(answering(QMessageBox::Yes));
    installerFlow(window).checkForUpdates(true);
    QTRY_COMPARE(answerer.titles.size(), 2);
    QCOMPARE(answerer.titles.at(1), QStringLiteral("Update failed"));
    QCOMPARE(answerer.texts.at(1), QStringLiteral("Couldn't prepare a location to download the update."));
    // A count of zero shows that the location is prepared before the network is used.
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/veltrana/installer")).size(), 0);
}

QStringList UpdateFlowTest::updateEvents() const
{
    // One line per event as "type|detail", such as "update_available|2.6.0". An event without
    // detail ends in the bare bar.
    QStringList lines;
    const QList<QJsonObject> events = updateEventObjects();
    for (const QJsonObject &event : events)
        lines.append(event.value(QStringLiteral("type")).toString() + QLatin1Char('|') +
                     event.value(QStringLiteral("detail")).toString());
    return lines;
}

QStringList UpdateFlowTest::tempEntries() const
{
    // Hidden and system entries are included, so a leftover partial file can't escape by its name
    // or kind.
    return QDir(tempRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QStringList UpdateFlowTest::tempFilesRecursive() const
{
    // Looks below the top level too, because the installer is saved inside a directory of its own.
    QStringList files;
    QDirIterator it(tempRoot, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

bool UpdateFlowTest::waitForEvent(const QString &type, int timeoutMs) const
{
    // Searches the whole log, so it suits an event that has not occurred yet in this test. An
    // earlier one of the same type would satisfy it at once.
    return testsupport::waitFor([&] { return testsupport::logTypes().contains(type); }, timeoutMs);
}

void UpdateFlowTest::initTestCase()
{
    // This slot hides the one of the base class, so the base set-up has to be called by name or
    // the shared fixture would not be prepared.
    SessionFixture::initTestCase();
    // Kept here, before init() points TMPDIR elsewhere for the first time.
    originalTmpDir = qgetenv("TMPDIR");
}

void UpdateFlowTest::init()
{
    SessionFixture::init();
    scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch->isValid());
    // The download's temporary location and the stand-in installer's record, fresh for each test.
    tempRoot = scratch->filePath(QStringLiteral("tmp"));
    // QTemporaryDir makes its own directory but not this one below it, and a TMPDIR that doesn't
    // exist would make each download fail.
    QVERIFY(QDir().mkpath(tempRoot));
    marker = scratch->filePath(QStringLiteral("installer-run.txt"));
    // Qt takes the temporary location from TMPDIR on Unix, so this moves the program's downloads
    // into the scratch directory.
    qputenv("TMPDIR", tempRoot.toLocal8Bit());
    // The installer is a separate process and inherits the environment, which is how it learns
    // where to write its record.
    qputenv("VELTRANA_INSTALLER_MARKER", marker.toLocal8Bit());
}

void UpdateFlowTest::cleanup()
{
    // Qt Test runs cleanup() after a failed test as well, so the variables are reset here and not
    // at the end of the tests, which a failed check would leave early.
    qunsetenv("VELTRANA_INSTALLER_MARKER");
    qunsetenv("DPKG_ADMINDIR");
    qputenv("TMPDIR", originalTmpDir);
}

void UpdateFlowTest::turnedOffSaysSo()
{
    MainWindow window(config(false), QStringLiteral("cand"));
    // No checker exists when checking is off, so other tests may use checker() only with a
    // configuration that turns it on.
    QVERIFY(!window.updateFlow().checker());
    testsupport::ModalAnswerer answerer;
    installerFlow(window).checkForUpdates(true);
    QCOMPARE(answerer.titles, QStringList{QStringLiteral("Check for updates")});
    QCOMPARE(answerer.texts,
             QStringList{QStringLiteral("Update checking is turned off in this build's configuration.")});
    // Neither a log line nor a request of any kind: the answer comes from the configuration alone.
    QCOMPARE(testsupport::logTypes(), QStringList());
    QCOMPARE(server->recorded.size(), 0);
}

void UpdateFlowTest::manualUpToDateShowsVersion()
{
    server->state.insert(QStringLiteral("updateVersion"), QStringLiteral("2.5.3"));
    MainWindow window(config(), QStringLiteral("cand"));
    testsupport::ModalAnswerer answerer;
    installerFlow(window).checkForUpdates(true);
    // The reply arrives through the event loop, so the text is waited for. The other checks can
    // follow at once, as the box is the last thing shown.
    QTRY_COMPARE(answerer.texts, QStringList{QStringLiteral("You're on the latest version (2.5.3).")});
    QCOMPARE(answerer.titles, QStringList{QStringLiteral("Check for updates")});
    QCOMPARE(updateEvents(), QStringList{QStringLiteral("update_check_up_to_date|")});
    // The mark of a manual check must be gone, or the next automatic check would show its result
    // in a box too.
    QVERIFY(!window.updateFlow().manualCheckPending());
}

void UpdateFlowTest::automaticUpToDateShowsNothing()
{
    server->state.insert(QStringLiteral("updateVersion"), QStringLiteral("2.5.3.0"));
    MainWindow window(config(), QStringLiteral("cand"));
    testsupport::ModalAnswerer answerer;
    // Calling the checker directly is the automatic path, as it skips the step that marks the
    // check as asked for by hand.
    installerFlow(window).checker()->check();
    // The absence of a box can't be waited for, so the test allows a fixed time in which one could
    // appear. The log line below proves that the check did finish.
    QTest::qWait(200);
    QCOMPARE(answerer.texts, QStringList());
    QCOMPARE(updateEvents(), QStringList{QStringLiteral("update_check_up_to_date|")});
}

void UpdateFlowTest::manualPlainHttpFailsAtOnce()
{
    // Host and port are those of the running server, so the scheme is the one thing wrong with the
    // address.
    MainWindow window(
        config(true, QStringLiteral("http://localhost:%1/veltrana/version.json").arg(server->port())),
        QStringLiteral("cand"));
    testsupport::ModalAnswerer answerer;
    installerFlow(window).checkForUpdates(true);
    // The box was shown and answered inside the call itself.
    QCOMPARE(answerer.titles, QStringList{QStringLiteral("Check for updates")});
    QCOMPARE(answerer.texts, QStringList{QStringLiteral(
                                 "Couldn't check for updates: Update check URL is not a valid HTTPS URL")});
    QCOMPARE(updateEvents(),
             QStringList{QStringLiteral("update_check_failed|Update check URL is not a valid HTTPS URL")});
    // The address is refused before any connection is tried.
    QCOMPARE(server->recorded.size(), 0);
}

void UpdateFlowTest::manualFailureShowsReason()
{
    server->state.insert(QStringLiteral("updateScenario"), QStringLiteral("array"));
    MainWindow window(config(), QStringLiteral("cand"));
    testsupport::ModalAnswerer answerer;
    installerFlow(window).checkForUpdates(true);
    QTRY_COMPARE(answerer.texts.size(), 1);
    // An array is valid JSON but not the object expected, so the parser reports no error of its
    // own. Its text "no error occurred" therefore ends up in the reason.
    QCOMPARE(answerer.texts.first(),
             QStringLiteral("Couldn't check for updates: Malformed update info: no error occurred"));
    QCOMPARE(updateEvents(),
             QStringList{QStringLiteral("update_check_failed|Malformed update info: no error occurred")});

    // A later automatic failure, with no manual check waiting, is only logged.
    installerFlow(window).checker()->check();
    QTest::qWait(200);
    // Still one box, but two log lines: the second failure was recorded without disturbing the
    // candidate.
    QCOMPARE(answerer.texts.size(), 1);
    QCOMPARE(updateEvents().size(), 2);
}

void UpdateFlowTest::acceptedUpdateIsVerifiedAndLaunched()
{
    // The expected digest is served in its "upper" form, and the download must still be taken as
    // matching.
    server->state.insert(QStringLiteral("updateDigest"), QStringLiteral("upper"));
    // Two mebibytes of padding make the transfer more than a single small reply, and the size
    // check below shows that all of it reached the disk.
    server->state.insert(QStringLiteral("installerPadding"), 2 * 1024 * 1024);
    MainWindow window(config(), QStringLiteral("cand"));
    testsupport::ModalAnswerer answerer(answering(QMessageBox::Yes));
    installerFlow(window).checkForUpdates(true);
    // This is the last event of the chain, so once it is logged the earlier ones can be compared
    // without waiting.
    QVERIFY(waitForEvent(QStringLiteral("update_install_launched")));

    QCOMPARE(answerer.titles, QStringList{QStringLiteral("Update available")});
    QCOMPARE(answerer.texts,
             QStringList{QStringLiteral("Version 2.6.0 is available:\n\nFaster start-up and fixes.\n\n") +
                         promptTail});
    QCOMPARE(updateEvents(), (QStringList{QStringLiteral("update_available|2.6.0"),
                                          QStringLiteral("update_download_started|2.6.0"),
                                          QStringLiteral("update_download_finished|2.6.0"),
                                          QStringLiteral("update_install_launched|2.6.0")}));
    // Launching the installer opens the way for the program to be closed, which the installer
    // needs in order to replace it.
    QVERIFY(window.sessionEnd().isCloseAllowed());
    QVERIFY(window.sessionEnd().installerLaunched());
    QVERIFY(!window.updateFlow().manualCheckPending());

    // The stand-in installer ran from a private directory under the temporary location.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
    QFile record(marker);
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    // The first line is the installer's own path and the other three are its arguments, so mid(1)
    // compares the switches with their order.
    QCOMPARE(lines.mid(1), (QStringList{QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                                        QStringLiteral("/NORESTART")}));
    const QFileInfo installer(lines.first());
    QCOMPARE(installer.fileName(), QStringLiteral("Veltrana-Setup-2.6.0.exe"));
    // Going up twice from the file must give the temporary location, so exactly one directory lies
    // between: tmp, the private directory, the installer.
    QCOMPARE(QFileInfo(installer.absolutePath()).absolutePath(), QFileInfo(tempRoot).absoluteFilePath());
    // The mask 0x7077 keeps the owner, group and other bits and leaves out 0x0700, Qt's bits for
    // the current user, which merely repeat what this user may do. The expected value is then
    // 0x7000: full access for the owner and none for group or others.
    QCOMPARE(QFileInfo(installer.absolutePath()).permissions() & 0x7077,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(installer.size() > 2 * 1024 * 1024);
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/veltrana/installer")).size(), 1);

    // The installer closes the program later: that close is accepted without the summary box.
    window.sessionEnd().record().sessionStartedAt = QDateTime::currentDateTimeUtc().addSecs(-120);
    window.show();
    // close() returns true only when the window accepts the event, and the unchanged list of
    // titles below shows that no box came up on the way.
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QCOMPARE(answerer.titles, QStringList{QStringLiteral("Update available")});
    QVERIFY(testsupport::logTypes().contains(QStringLiteral("secure_session_ended")));
}

void UpdateFlowTest::answeringNoWritesNothingElse()
{
    MainWindow window(config(), QStringLiteral("cand"));
    testsupport::ModalAnswerer answerer(answering(QMessageBox::No));
    installerFlow(window).checkForUpdates(true);
    QTRY_COMPARE(answerer.titles, QStringList{QStringLiteral("Update available")});
    // Gives a download wrongly started after No the time to show up in the log, at the server or
    // on disk.
    QTest::qWait(300);
    QCOMPARE(updateEvents(), QStringList{QStringLiteral("update_available|2.6.0")});
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/veltrana/installer")).size(), 0);
    QCOMPARE(tempEntries(), QStringList());
    // Declining must leave the session as locked as it was, since closing is opened up for an
    // installer alone.
    QVERIFY(!window.sessionEnd().isCloseAllowed());
}

void UpdateFlowTest::promptTextFilledInOnePass_data()
{
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("text");
    // Without notes the sentence ends in a full stop and the question follows on the same line.
    // With notes there is a colon and the notes stand in a paragraph of their own.
    QTest::newRow("no notes") << "" << QStringLiteral("Version 2.6.0 is available. ") + promptTail;
    // Filling the text with one arg() call after another would replace the %1 inside the notes by
    // the next value. These notes have to come through letter for letter.
    QTest::newRow("placeholders in notes stay")
        << "Fixes %1 and %2"
        << QStringLiteral("Version 2.6.0 is available:\n\nFixes %1 and %2\n\n") + promptTail;
    QTest::newRow("markup shown as text")
        << "<b>bold</b>" << QStringLiteral("Version 2.6.0 is available:\n\n<b>bold</b>\n\n") + promptTail;
}

void UpdateFlowTest::promptTextFilledInOnePass()
{
    QFETCH(QString, notes);
    QFETCH(QString, text);
    server->state.insert(QStringLiteral("updateNotes"), notes);
    MainWindow window(config(), QStringLiteral("cand"));
    // Starts as a format other than the expected one, so the final check fails if no box was ever
    // seen.
    Qt::TextFormat format = Qt::AutoText;
    testsupport::ModalAnswerer answerer([&](QMessageBox *box) {
        // Read while the box is still open, because the click on the next line ends it.
        format = box->textFormat();
        box->button(QMessageBox::No)->click();
    });
    installerFlow(window).checker()->check();
    QTRY_COMPARE(answerer.texts, QStringList{text});
    QCOMPARE(format, Qt::PlainText);
}

void UpdateFlowTest::examDefersThePrompt()
{
    MainWindow window(config(), QStringLiteral("cand"));
    // Sets the lock directly through the test access, so no exam page has to be loaded.
    ExamLockTestAccess::setLocked(window.examLock(), true);
    testsupport::ModalAnswerer answerer(answering(QMessageBox::No));
    installerFlow(window).checkForUpdates(true);
    QTest::qWait(300);
    QCOMPARE(answerer.titles, QStringList());
    // The update is still logged as found, and a second event records why no question followed.
    QCOMPARE(updateEvents(), (QStringList{QStringLiteral("update_available|2.6.0"),
                                          QStringLiteral("update_prompt_deferred_exam_active|2.6.0")}));
    // The manual check counts as done even though nothing was shown. Otherwise it would still be
    // pending when the exam ends.
    QVERIFY(!window.updateFlow().manualCheckPending());

    // Nothing was remembered; after the exam the next check prompts again.
    ExamLockTestAccess::setLocked(window.examLock(), false);
    installerFlow(window).checker()->check();
    QTRY_COMPARE(answerer.titles, QStringList{QStringLiteral("Update available")});
    // Two events from the deferred check and one update_available from this one. There is no
    // second deferral.
    QCOMPARE(updateEvents().size(), 3);
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/veltrana/installer")).size(), 0);
}

void UpdateFlowTest::downloadNotStartedDuringExam()
{
    MainWindow window(config(), QStringLiteral("cand"));
    ExamLockTestAccess::setLocked(window.examLock(), true);
    testsupport::ModalAnswerer answerer;
    QUrl installer = server->baseUrl();
    installer.setPath(QStringLiteral("/veltrana/installer"));
    // Calls the download directly, as if the exam had begun between the question and the answer.
    // The digest "00" plays no part, because the call has to stop before anything is fetched.
    installerFlow(window).startDownload(installer, QStringLiteral("2.6.0"), QStringLiteral("00"));
    QTest::qWait(300);
    QCOMPARE(answerer.titles, QStringList());
    // The refusal is silent: no box, no log line, no file and no request.
    QCOMPARE(testsupport::logTypes(), QStringList());
    QCOMPARE(tempEntries(), QStringList());
    QCOMPARE(server->recorded.size(), 0);
}

void UpdateFlowTest::rejectedDownloadLeavesNothing_data()
{
    QTest::addColumn<QString>("digest");
    QTest::addColumn<QString>("installer");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("text"); // exact text, or a prefix ending in "*"
    const QString mismatchText =
        QStringLiteral("The downloaded update didn't match its expected checksum and was "
                       "discarded for safety. You can try again later.");
    // A wrong, an empty and a missing digest must all end alike. An update without a digest is
    // thus refused and not accepted unchecked.
    QTest::newRow("wrong digest") << "wrong"
                                  << "ok"
                                  << "update_checksum_mismatch|2.6.0" << mismatchText;
    QTest::newRow("empty digest") << "empty"
                                  << "ok"
                                  << "update_checksum_mismatch|2.6.0" << mismatchText;
    QTest::newRow("no digest") << "missing"
                               << "ok"
                               << "update_checksum_mismatch|2.6.0" << mismatchText;
    // Here the digest is right and the transfer fails. The reason comes from the network layer, so
    // the row gives a prefix and the test takes the rest from the log.
    QTest::newRow("truncated transfer") << "ok"
                                        << "truncated"
                                        << "update_download_failed|*"
                                        << "Couldn't download the update: *";
    QTest::newRow("installer not found") << "ok"
                                         << "error404"
                                         << "update_download_failed|*"
                                         << "Couldn't download the update: *";
}

void UpdateFlowTest::rejectedDownloadLeavesNothing()
{
    QFETCH(QString, digest);
    QFETCH(QString, installer);
    QFETCH(QString, event);
    QFETCH(QString, text);
    server->state.insert(QStringLiteral("updateDigest"), digest);
    server->state.insert(QStringLiteral("installerScenario"), installer);
    server->state.insert(QStringLiteral("installerPadding"), 512 * 1024);
    MainWindow window(config(), QStringLiteral("cand"));
    testsupport::ModalAnswerer answerer(answering(QMessageBox::Yes));
    installerFlow(window).checkForUpdates(true);
    // Two boxes in all: the offer, answered with Yes, and then the failure, answered with OK.
    QTRY_COMPARE_WITH_TIMEOUT(answerer.titles.size(), 2, 30000);
    QCOMPARE(answerer.titles.at(1), QStringLiteral("Update failed"));

    const QStringList events = updateEvents();
    // Exactly three events, so neither update_download_finished nor a launch may follow a rejected
    // download.
    QCOMPARE(events.size(), 3);
    QCOMPARE(events.mid(0, 2), (QStringList{QStringLiteral("update_available|2.6.0"),
                                            QStringLiteral("update_download_started|2.6.0")}));
    // For "update_download_failed|*", 24 characters long, chopped(1) drops the star to leave the
    // prefix. mid(23) then cuts the reason out of the logged line, and the box must quote that
    // same reason.
    if (event.endsWith(QLatin1Char('*'))) {
        QVERIFY2(events.at(2).startsWith(event.chopped(1)), qPrintable(events.at(2)));
        const QString reason = events.at(2).mid(event.size() - 1);
        QVERIFY(!reason.isEmpty());
        QCOMPARE(answerer.texts.at(1),
                 QStringLiteral("Couldn't download the update: %1\n\nYou can try again later.").arg(reason));
    } else {
        QCOMPARE(events.at(2), event);
        QCOMPARE(answerer.texts.at(1), text);
    }
    // One request means that a failed download is not repeated without asking.
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/veltrana/installer")).size(), 1);
    // Even the private directory is gone, not just the file in it.
    QCOMPARE(tempEntries(), QStringList());
    QTest::qWait(200);
    // The short wait matters, as an installer started in error would need a moment to write its
    // record.
    QVERIFY(!QFile::exists(marker));
    QVERIFY(!window.sessionEnd().isCloseAllowed());
    QVERIFY(!window.sessionEnd().installerLaunched());
}

void UpdateFlowTest::invalidVersionIsRefused()
{
    // Compares as 9.0..., so it is offered; as a file name it would leave the temporary location.
    server->state.insert(QStringLiteral("updateVersion"), QStringLiteral("9.0/../../../evil"));
    MainWindow window(config(), QStringLiteral("cand"));
    // With the file name pattern seen for 2.6.0, this version would climb out: the first ".."
    // cancels "Veltrana-Setup-9.0", the second leaves the private directory and the third leaves
    // tmp, landing in the scratch directory.
    acceptWithoutDownloadLocation(window);
    // A failed check inside a helper returns from the helper only. Without this test the method
    // would run on and report follow-up failures.
    if (QTest::currentTestFailed())
        return;
    // No update_download_started: the version is checked before the download is announced.
    QCOMPARE(updateEvents(), (QStringList{QStringLiteral("update_available|9.0/../../../evil"),
                                          QStringLiteral("update_download_failed|invalid version")}));
    QCOMPARE(tempEntries(), QStringList());
    // The scratch directory still holds nothing but tmp, which is where a climbing file name would
    // have left its trace.
    QCOMPARE(QDir(scratch->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("tmp")});
}

void UpdateFlowTest::unusableTempLocation()
{
    // A temporary location that is a plain file: nothing can be made under it, even as root.
    const QString plainFile = scratch->filePath(QStringLiteral("not-a-directory"));
    QFile file(plainFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Overrides what init() set for this test. The next init() points TMPDIR to a fresh directory
    // again.
    qputenv("TMPDIR", plainFile.toLocal8Bit());
    MainWindow window(config(), QStringLiteral("cand"));
    acceptWithoutDownloadLocation(window);
    if (QTest::currentTestFailed())
        return;
    // The same box as for an invalid version, but the log tells the two causes apart.
    QCOMPARE(updateEvents(),
             (QStringList{QStringLiteral("update_available|2.6.0"),
                          QStringLiteral("update_download_failed|could not open temp file")}));
}

void UpdateFlowTest::fullDiskIsAFailure()
{
    // Four mebibytes against a limit of 512 KiB, so writing must fail partway through the transfer
    // and not at its start or end.
    server->state.insert(QStringLiteral("installerPadding"), 4 * 1024 * 1024);
    MainWindow window(config(), QStringLiteral("cand"));
    testsupport::ModalAnswerer answerer(answering(QMessageBox::Yes));
    {
        FileSizeLimit limit(512 * 1024);
        // If the limit could not be set, the download would succeed and the test would say nothing
        // about failed writes.
        QVERIFY(limit.active);
        installerFlow(window).checkForUpdates(true);
        // Waiting inside the block keeps the limit in force until the failure has been reported.
        QTRY_COMPARE_WITH_TIMEOUT(answerer.titles.size(), 2, 30000);
    }
    // Going over a process's file size limit gives EFBIG, where a disk that is really full would
    // give ENOSPC. Both reach the program as a failed write, and the system's own wording is
    // expected in box and log.
    const QString reason = QString::fromLocal8Bit(strerror(EFBIG));
    QCOMPARE(answerer.titles.at(1), QStringLiteral("Update failed"));
    QCOMPARE(answerer.texts.at(1),
             QStringLiteral("Couldn't download the update: %1\n\nYou can try again later.").arg(reason));
    QCOMPARE(updateEvents(), (QStringList{QStringLiteral("update_available|2.6.0"),
                                          QStringLiteral("update_download_started|2.6.0"),
                                          QStringLiteral("update_download_failed|") + reason}));
    // The part written before the failure must be removed as well.
    QCOMPARE(tempEntries(), QStringList());
    QTest::qWait(200);
    QVERIFY(!QFile::exists(marker));
    QVERIFY(!window.sessionEnd().isCloseAllowed());
}

void UpdateFlowTest::unlaunchableInstallerStaysOnDisk()
{
    server->state.insert(QStringLiteral("installerScenario"), QStringLiteral("unlaunchable"));
    MainWindow window(config(), QStringLiteral("cand"));
    testsupport::ModalAnswerer answerer(answering(QMessageBox::Yes));
    installerFlow(window).checkForUpdates(true);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.titles.size(), 2, 30000);
    const QStringList files = tempFilesRecursive();
    // Unlike after a rejected download, the file is kept: it passed its check, and the candidate
    // is told to run it by hand.
    QCOMPARE(files.size(), 1);
    // The path is taken from the disk because the private directory's name isn't known beforehand.
    // Box and log must then both name this very file.
    const QString &path = files.first();
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("Veltrana-Setup-2.6.0.exe"));
    QCOMPARE(answerer.titles.at(1), QStringLiteral("Update failed"));
    QCOMPARE(answerer.texts.at(1),
             QStringLiteral("Downloaded the update but couldn't launch the installer. You can "
                            "run it yourself from:\n%1")
                 .arg(path));
    // update_download_finished comes before the failure, which places the fault at the launch and
    // not at the transfer.
    QCOMPARE(updateEvents(), (QStringList{QStringLiteral("update_available|2.6.0"),
                                          QStringLiteral("update_download_started|2.6.0"),
                                          QStringLiteral("update_download_finished|2.6.0"),
                                          QStringLiteral("update_install_launch_failed|") + path}));
    // With no installer running, the program must not become closable, and the session goes on as
    // before.
    QVERIFY(!window.sessionEnd().isCloseAllowed());
    QVERIFY(!window.sessionEnd().installerLaunched());
}

void UpdateFlowTest::startupKeyFile_data()
{
    QTest::addColumn<QString>("file");  // empty: none at that path
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::newRow("signing key") << testsupport::certsDir() + QStringLiteral("/update-signing.pem")
                                 << QString();
    // The %1 stays in the row and is filled with the path by the test, as the scratch directory
    // differs on each run.
    QTest::newRow("missing file") << QString() << "Cannot read update signing key: %1";
    // A certificate is PEM text too and can be read, so it is the parsing that has to refuse it
    // and not the opening of the file.
    QTest::newRow("a certificate, not a key")
        << testsupport::caCertificatePath()
        << "Update signing key is not an ECDSA P-256 public key in PEM form: %1";
}

// The key the window is handed is the one parsed while the file was checked.
void UpdateFlowTest::startupKeyFile()
{
    QFETCH(QString, file);
    QFETCH(QString, error);
    const QString path = file.isEmpty() ? scratch->filePath(QStringLiteral("no-key.pem")) : file;
    // Both outcomes are checked: rows without an error must reach the end of the try block, and
    // rows with one must land in the catch. A load that succeeds against expectation fails at the
    // first check after it.
    try {
        const std::shared_ptr<const UpdateSignatureKey> key = loadUpdateSigningKey(path);
        QVERIFY2(error.isEmpty(), "no error");
        QVERIFY(key && key->isLoaded());
    } catch (const std::runtime_error &thrown) {
        QVERIFY2(!error.isEmpty(), thrown.what());
        QCOMPARE(QString::fromUtf8(thrown.what()), error.arg(path));
    }
}

void UpdateFlowTest::signatureGatesThePrompt_data()
{
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("signed") << "ok" << QStringList{QStringLiteral("Update available")}
                            << QStringList{QStringLiteral("update_available|2.6.0")};
    // A description changed after signing and one signed with another key give the same message,
    // because a signature that doesn't verify can't tell which of the two happened.
    QTest::newRow("tampered") << "tampered" << QStringList{QStringLiteral("Check for updates")}
                              << QStringList{QStringLiteral(
                                     "update_check_failed|Update signature does not match the update info")};
    QTest::newRow("wrong key") << "wrongKey" << QStringList{QStringLiteral("Check for updates")}
                               << QStringList{QStringLiteral(
                                      "update_check_failed|Update signature does not match the update info")};
}

void UpdateFlowTest::signatureGatesThePrompt()
{
    QFETCH(QString, signature);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, events);
    server->state.insert(QStringLiteral("updateSignature"), signature);
    AppConfig c = config();
    c.updateSigningKeyPath = testsupport::certsDir() + QStringLiteral("/update-signing.pem");
    // The key is loaded while c still holds the path. The next statement moves c into the window,
    // after which its fields can no longer be relied on.
    std::shared_ptr<const UpdateSignatureKey> key = loadUpdateSigningKey(c.updateSigningKeyPath);
    MainWindow window(std::move(c), QStringLiteral("cand"), std::move(key));
    testsupport::ModalAnswerer answerer(answering(QMessageBox::No));
    installerFlow(window).checkForUpdates(true);
    // Compared again after a pause, since the first match would not notice a second box opening
    // behind the expected one.
    QTRY_COMPARE(answerer.titles, titles);
    QTest::qWait(200);
    QCOMPARE(answerer.titles, titles);
    QCOMPARE(updateEvents(), events);
    // The signature is fetched once in every row, so the refused rows failed on its content and
    // not for want of it.
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/veltrana/version.json.sig")).size(), 1);
    // A refused description never reaches the download.
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/veltrana/installer")).size(), 0);
}

void UpdateFlowTest::offerFollowsPolicyAndRoute_data()
{
    // The enums travel as int and are cast back in the test, so they need no registration as
    // meta-types for the columns.
    QTest::addColumn<int>("policy");
    QTest::addColumn<int>("route");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QString>("text"); // empty: nothing on screen
    QTest::addColumn<QString>("detail");

    const int prompt = int(UpdatePolicy::Prompt);
    const int notify = int(UpdatePolicy::Notify);
    const int installer = int(InstallRoute::Installer);
    const int package = int(InstallRoute::PackageManager);
    const int none = int(InstallRoute::None);
    const QString notes = QStringLiteral("Version 2.6.0 is available:\n\nFaster start-up and fixes.\n\n");
    const QString noInstaller =
        notes + QStringLiteral("This system cannot run the published installer; the administrator installs "
                               "the update.");
    const QString byPackage =
        notes + QStringLiteral("It is installed through the system's package manager (package veltrana).");
    const QString packageDetail =
        QStringLiteral("2.6.0; install it through the package manager (package veltrana)");
    // Under "prompt", a machine without an installer shows the notice for automatic checks too,
    // since nothing else there would bring the update.
    QTest::newRow("prompt, no installer here") << prompt << none << false << noInstaller << "2.6.0";
    QTest::newRow("prompt, no installer here, by hand") << prompt << none << true << noInstaller << "2.6.0";
    // With a package the automatic check stays quiet and just logs, and the notice appears when
    // the check was made by hand. The log detail names the package either way.
    QTest::newRow("prompt, package") << prompt << package << false << QString() << packageDetail;
    QTest::newRow("prompt, package, by hand") << prompt << package << true << byPackage << packageDetail;
    // Under "notify" an automatic check shows nothing whatever the route. By hand, the notice says
    // who installs updates.
    QTest::newRow("notify, installer") << notify << installer << false << QString() << "2.6.0";
    QTest::newRow("notify, installer, by hand")
        << notify << installer << true
        << notes + QStringLiteral("The administrator installs updates on this machine.") << "2.6.0";
    QTest::newRow("notify, no installer here") << notify << none << false << QString() << "2.6.0";
    QTest::newRow("notify, package") << notify << package << false << QString() << packageDetail;
}

// Only the policy "prompt" on a build that runs the installer asks the candidate anything; every
// other case shows at most a notice, and nothing is ever downloaded.
void UpdateFlowTest::offerFollowsPolicyAndRoute()
{
    QFETCH(int, policy);
    QFETCH(int, route);
    QFETCH(bool, manual);
    QFETCH(QString, text);
    QFETCH(QString, detail);
    AppConfig c = config();
    c.updatePolicy = UpdatePolicy(policy);
    MainWindow window(std::move(c), QStringLiteral("cand"));
    // The route is set directly and not through installerFlow(), which would turn every row into
    // the installer route. The package name matters only to the rows that mention it.
    window.updateFlow().setInstallRoute(InstallRoute(route), QStringLiteral("veltrana"));
    QList<QMessageBox::StandardButtons> buttons;
    testsupport::ModalAnswerer answerer([&](QMessageBox *box) {
        // Noted before the click that closes the box, and checked after the run to be OK and
        // nothing else.
        buttons.append(box->standardButtons());
        box->button(QMessageBox::Ok)->click();
    });
    if (manual)
        window.updateFlow().checkForUpdates(true);
    else
        window.updateFlow().checker()->check();
    // The event is logged in every row, so it shows that the check is through even where no box is
    // expected.
    QVERIFY(waitForEvent(QStringLiteral("update_available")));
    if (!text.isEmpty())
        QTRY_COMPARE(answerer.texts, QStringList{text});
    QTest::qWait(300);
    // Checked after the pause for all rows: silent ones must have no box, the others exactly one.
    QCOMPARE(answerer.texts, text.isEmpty() ? QStringList() : QStringList{text});
    QCOMPARE(answerer.titles,
             text.isEmpty() ? QStringList() : QStringList{QStringLiteral("Update available")});
    // In the silent rows the list is empty and the loop does nothing. The comparison of texts
    // above already covers those.
    for (const QMessageBox::StandardButtons shown : buttons)
        QCOMPARE(shown, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(updateEvents(), QStringList{QStringLiteral("update_available|") + detail});
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/veltrana/installer")).size(), 0);
    QCOMPARE(tempEntries(), QStringList());
    QVERIFY(!window.sessionEnd().isCloseAllowed());
}

void UpdateFlowTest::thisMachineDecidesTheRoute_data()
{
    QTest::addColumn<QString>("listName"); // empty: no database at all
    QTest::addColumn<bool>("listsThisProgram");
    QTest::addColumn<QString>("detail");
    // The route is read from the file lists alone: no list, or a list without this program's path,
    // means that no package owns it.
    QTest::newRow("no dpkg database") << QString() << false << "2.6.0";
    QTest::newRow("another package's files") << "coreutils.list" << false << "2.6.0";
    // The package name in the detail comes from the name of the list file: "veltrana-kiosk.list"
    // gives "veltrana-kiosk".
    QTest::newRow("owned by a package")
        << "veltrana-kiosk.list" << true
        << "2.6.0; install it through the package manager (package veltrana-kiosk)";
    // dpkg adds the architecture to the list names of some packages. From "veltrana:amd64.list"
    // both ".list" and ":amd64" have to go, leaving "veltrana".
    QTest::newRow("owned by a multi-arch package")
        << "veltrana:amd64.list" << true
        << "2.6.0; install it through the package manager (package veltrana)";
}

// Off Windows the installer never runs: the program's own file belongs to a package, or nothing here
// can run what is published. The database is dpkg's own file lists, under DPKG_ADMINDIR.
void UpdateFlowTest::thisMachineDecidesTheRoute()
{
    QFETCH(QString, listName);
    QFETCH(bool, listsThisProgram);
    QFETCH(QString, detail);
    const QString adminDir = scratch->filePath(QStringLiteral("dpkg"));
    // In the row without a database the directory isn't created at all, so the lookup has to cope
    // with a path that doesn't exist.
    if (!listName.isEmpty()) {
        QVERIFY(QDir().mkpath(adminDir + QStringLiteral("/info")));
        QFile list(adminDir + QStringLiteral("/info/") + listName);
        QVERIFY(list.open(QIODevice::WriteOnly));
        // A dpkg list holds one path per line. The program's own path is placed between others, so
        // a lookup that read just the first or last line would miss it.
        list.write("/.\n/usr\n/usr/bin\n/usr/bin/some-other-program\n");
        if (listsThisProgram)
            list.write(QFile::encodeName(QCoreApplication::applicationFilePath()) + '\n');
        list.write("/usr/share/doc/x/copyright\n");
    }
    // Set in every row, even without a database, and before the window is built. Otherwise the
    // packages installed on the test machine would decide the result.
    qputenv("DPKG_ADMINDIR", QFile::encodeName(adminDir));

    MainWindow window(config(), QStringLiteral("cand"));
    testsupport::ModalAnswerer answerer;
    window.updateFlow().checker()->check();
    QVERIFY(waitForEvent(QStringLiteral("update_available")));
    const InstallRoute expected = listsThisProgram ? InstallRoute::PackageManager : InstallRoute::None;
    QCOMPARE(int(window.updateFlow().installRoute()), int(expected));
    // Without an owning package the notice comes up even for this automatic check. With one, the
    // check is only logged.
    if (!listsThisProgram)
        QTRY_COMPARE(answerer.titles, QStringList{QStringLiteral("Update available")});
    QTest::qWait(300);
    QCOMPARE(answerer.titles.size(), listsThisProgram ? 0 : 1);
    QCOMPARE(updateEvents(), QStringList{QStringLiteral("update_available|") + detail});

    // Nor does a download asked for directly start where the installer cannot run.
    QUrl installer = server->baseUrl();
    installer.setPath(QStringLiteral("/veltrana/installer"));
    // A direct call passes by the question and the policy, so it shows that startDownload() looks
    // at the route itself.
    window.updateFlow().startDownload(installer, QStringLiteral("2.6.0"), QStringLiteral("00"));
    QTest::qWait(300);
    // Still the one update_available: the refused download leaves no event, request or file.
    QCOMPARE(updateEvents().size(), 1);
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/veltrana/installer")).size(), 0);
    QCOMPARE(tempEntries(), QStringList());
}

// As the test class lives in this .cpp file, its moc output is included after the macro that
// supplies main().
VELTRANA_WEBENGINE_TEST_MAIN(UpdateFlowTest)

#include "tst_updateflow.moc"
