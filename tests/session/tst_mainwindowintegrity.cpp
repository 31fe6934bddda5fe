// The main window's requirement evaluation, scan, lock and key filter, with recorded machine facts.
#include "FactProbeSource.h"

#include "core/ConfigLoader.h"
#include "core/SessionState.h"
#include "core/TlsTrust.h"
#include "DemoServer.h"
#include "integrity/KeyboardHook.h"
#include "integrity/WatermarkOverlay.h"
#include "session/EnvironmentGuard.h"
#include "session/MainWindow.h"
#include "session/SessionContext.h"
#include "session/SessionEnd.h"
#include "session/SessionShortcuts.h"
#include "SessionFixture.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QtTest>
#include <QWebEngineView>

namespace {

// Sends a press and then a release straight to the target. sendEvent() returns only after the
// event has been handled, so whatever a filter does at once can be checked on the next line. It
// also takes no ownership, which is why both events can live on the stack.
void sendKey(QWidget *target, int key, Qt::KeyboardModifiers modifiers, const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. config() is not a slot, so it is not run as a
// test.
class MainWindowIntegrityTest : public testsupport::SessionFixture
{
    Q_OBJECT
private slots:
    void failedRequirementStopsTheStart_data();
    void failedRequirementStopsTheStart();
    void resumedSessionHasNoNewWayOut_data();
    void resumedSessionHasNoNewWayOut();
    void lockHappensOnce();
    void suspiciousDisplayOncePerChange();
    void keyFilterBlocksDeveloperKeys();
    void endSessionCombination();
    void shortcutTableServedWithTheFocus();

private:
    AppConfig config(const QJsonObject &changes = {}) const;
};

// Builds a configuration for the fixture's server with the changes laid over it. insert() replaces
// the value of a key that already exists, so the changes must come last: a caller could even
// switch enablePomodoro back on.
AppConfig MainWindowIntegrityTest::config(const QJsonObject &changes) const
{
    QJsonObject object = testsupport::baseConfig(*server);
    object.insert(QStringLiteral("enablePomodoro"), false);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        object.insert(it.key(), it.value());
    return configFrom(object);
}

void MainWindowIntegrityTest::failedRequirementStopsTheStart_data()
{
    QTest::addColumn<bool>("remote");
    QTest::addColumn<int>("screens");
    QTest::addColumn<QString>("message");
    // Both facts fail in this row, yet only the remote desktop message is expected. That fixes the
    // order of evaluation: the remote session is reported before the number of monitors.
    QTest::newRow("remote and two monitors") << true << 2 << "Remote desktop sessions are not allowed.";
    QTest::newRow("two monitors") << false << 2 << "Exactly one active monitor is required.";
}

void MainWindowIntegrityTest::failedRequirementStopsTheStart()
{
    QFETCH(bool, remote);
    QFETCH(int, screens);
    QFETCH(QString, message);
    // The remote check is switched on for both rows. In the second row the session is not remote,
    // so only the monitor count is left to fail.
    MainWindow window(config({{QStringLiteral("rejectRemoteSession"), true}}), QStringLiteral("cand"));
    auto probes = std::make_shared<FactProbeSource>();
    probes->facts.remoteSession = remote;
    probes->screens = screens;
    // The recorded facts have to be in place before the start, because the requirements are
    // evaluated inside startSecureSession().
    window.environmentGuard().useProbes(probes);
    // A start value that matches neither message, so the comparison below passes only if the
    // failed start really wrote its own text.
    QString error = QStringLiteral("untouched");
    QVERIFY(!window.startSecureSession(&error));
    QCOMPARE(error, message);
    // A refused start must leave nothing behind: no window, no keyboard hook, no running scan and
    // not a single log entry.
    QVERIFY(!window.isVisible());
    QVERIFY(!window.shortcuts().hookInstalled());
    QVERIFY(!window.environmentGuard().isScanning());
    QVERIFY(testsupport::logTypes().isEmpty());
}

// A restarted session neither ends on a requirement that now fails (that would be a way out of a
// session that was running) nor scans again once it was locked: it is locked, on the one box.
void MainWindowIntegrityTest::resumedSessionHasNoNewWayOut_data()
{
    QTest::addColumn<bool>("wasLocked");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("locksLogged");
    // The reason and the count differ between the rows. A session that was running is locked now,
    // with the text of the failed requirement and one log entry. A session that was already locked
    // keeps its old reason and logs no second lock.
    QTest::newRow("running, now two monitors") << false << "Exactly one active monitor is required." << 1;
    QTest::newRow("locked, now two monitors") << true << "Display configuration changed" << 0;
}

void MainWindowIntegrityTest::resumedSessionHasNoNewWayOut()
{
    QFETCH(bool, wasLocked);
    QFETCH(QString, reason);
    QFETCH(int, locksLogged);
    SessionState kept;
    kept.candidateId = QStringLiteral("cand");
    QString error;
    // value_or() turns a failed creation into an empty path, so one check covers it and prints the
    // error text.
    const QString path = sessionstate::createFile(kept, &error).value_or(QString());
    QVERIFY2(!path.isEmpty(), qPrintable(error));
    // The file is written a second time with a start one minute in the past. This makes it the
    // record of a session under way rather than of a new one. The lock reason is filled in only
    // for the row that was locked.
    kept.sessionStartedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
    kept.sessionLocked = wasLocked;
    kept.lockReason = wasLocked ? reason : QString();
    QVERIFY(sessionstate::writeFile(path, kept, &error));

    // Declared before the window, so it is ready for a box raised during the start and is
    // destroyed after the window.
    testsupport::ModalAnswerer answerer;
    MainWindow window(config(), QStringLiteral("cand"));
    auto probes = std::make_shared<FactProbeSource>();
    probes->screens = 2;
    window.environmentGuard().useProbes(probes);
    // The window must know its state file before the start, or it would have no earlier session to
    // resume.
    window.keepStateIn(path);
    QVERIFY(testsupport::startSession(window));
    QVERIFY(window.isVisible());
    QVERIFY(window.environmentGuard().isLocked());
    QVERIFY(!window.environmentGuard().isScanning());
    QCOMPARE(window.environmentGuard().lockReason(), reason);
    // The box may come after the start has returned, so the test waits for it. The exact
    // comparisons that follow also fail if a second box was answered by then.
    QVERIFY(testsupport::waitFor([&] { return !answerer.titles.isEmpty(); }, 10000));
    QCOMPARE(answerer.titles, QStringList{QStringLiteral("Assessment locked")});
    QCOMPARE(answerer.texts, QStringList{reason});
    QCOMPARE(testsupport::logDetails(QStringLiteral("session_locked")).size(), locksLogged);
    // A session locked before asks the machine nothing more.
    if (wasLocked)
        QCOMPARE(probes->calls, QStringList());
    // The file is read back from disk. In the first row it was written with sessionLocked false
    // and an empty reason, so finding the lock there shows that the window saved it. In the second
    // row the stored lock must have survived the resume.
    const std::optional<SessionState> now = sessionstate::readFile(path, nullptr);
    QVERIFY(now && now->sessionLocked && now->lockReason == reason);
    QVERIFY(testsupport::endSession(window));
    QFile::remove(path);
}

// Follows one lock from a clean scan through repeated triggers, before, during and after the
// message box. The first cause must stay the only one that is shown and logged.
void MainWindowIntegrityTest::lockHappensOnce()
{
    MainWindow window(config(), QStringLiteral("cand"));
    auto probes = std::make_shared<FactProbeSource>();
    window.environmentGuard().useProbes(probes);
    QVERIFY(testsupport::startSession(window));
    QVERIFY(window.environmentGuard().isScanning());
    // With the recorded facts unchanged a scan must not lock. Without this baseline the later lock
    // could not be put down to the second monitor.
    window.environmentGuard().runSecurityChecks();
    QVERIFY(!window.environmentGuard().isLocked());

    // A second monitor arrives; further triggers come while the box is open and after it.
    probes->screens = 2;
    int scansDuringBox = 0;
    // Runs while the lock box is open and sets off both kinds of trigger, a direct check and a
    // screen signal. If either one opened another box, this handler would run again and the
    // counter would pass 1.
    testsupport::ModalAnswerer answerer([&](QMessageBox *box) {
        window.environmentGuard().runSecurityChecks();
        emit qApp->screenAdded(QGuiApplication::primaryScreen());
        ++scansDuringBox;
        box->button(QMessageBox::Ok)->click();
    });
    // The signal is emitted by hand with the existing primary screen, so the real display setup
    // does not matter. The guard gets its count of two from the probes.
    emit qApp->screenAdded(QGuiApplication::primaryScreen());
    // Nothing runs, and no box opens, inside the platform's own report of the change.
    QVERIFY(!window.environmentGuard().isLocked());
    QVERIFY(answerer.titles.isEmpty());
    QVERIFY(testsupport::waitFor([&] { return window.environmentGuard().isLocked(); }, 5000));
    QVERIFY(testsupport::waitFor([&] { return scansDuringBox == 1; }, 5000));
    // Gives checks that are still queued from the signals time to run. Only then does a count of
    // exactly 1 show that no late box followed.
    QTest::qWait(100);
    QCOMPARE(scansDuringBox, 1);
    QCOMPARE(answerer.titles, QStringList{QStringLiteral("Assessment locked")});
    QCOMPARE(answerer.texts, QStringList{QStringLiteral("Display configuration changed")});
    // A lock stops the scan and disables the page and the watermark, but the window stays full
    // screen and the keyboard hook stays installed. Locking is not the same as ending the session.
    QVERIFY(!window.environmentGuard().isScanning());
    QVERIFY(!testsupport::sessionView(window)->isEnabled());
    QVERIFY(!testsupport::sessionWatermark(window)->isEnabled());
    QVERIFY(window.isFullScreen());
    QVERIFY(window.shortcuts().hookInstalled());

    // The first cause goes away and a different fact changes. Neither may unlock the session, show
    // a second box or replace the logged reason.
    probes->screens = 1;
    probes->facts.remoteSession = true;
    window.environmentGuard().runSecurityChecks();
    emit qApp->screenRemoved(QGuiApplication::primaryScreen());
    QTest::qWait(100);
    QCOMPARE(answerer.titles.size(), 1);
    QCOMPARE(testsupport::logDetails(QStringLiteral("session_locked")),
             QStringList{QStringLiteral("Display configuration changed")});

    window.sessionEnd().allowClose();
    window.close();
}

// Calls the checks directly on a window whose session was never started, so each scan happens
// exactly where the test asks for it. A finding is logged when it differs from the one before, not
// once per scan.
void MainWindowIntegrityTest::suspiciousDisplayOncePerChange()
{
    MainWindow window(config({{QStringLiteral("checkDisplayIntegrity"), true}}), QStringLiteral("cand"));
    auto probes = std::make_shared<FactProbeSource>();
    window.environmentGuard().useProbes(probes);
    platform::MonitorFacts good;
    good.readable = true;
    good.edid = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x10, 0xAC};
    testsupport::ModalAnswerer answerer;

    probes->facts.monitors = {good};
    window.environmentGuard().runSecurityChecks();
    // A default MonitorFacts carries no EDID, and one such monitor beside a good one is enough for
    // missing-edid. The second scan sees the same finding and must add nothing to the log.
    probes->facts.monitors = {good, platform::MonitorFacts{}};
    window.environmentGuard().runSecurityChecks();
    window.environmentGuard().runSecurityChecks();
    QCOMPARE(window.environmentGuard().lastDisplay(), QStringLiteral("missing-edid"));
    // A good reading clears the remembered finding. The next missing EDID therefore counts as a
    // new change: the six scans so far give good, missing, missing, good, missing, missing, and so
    // two log entries.
    probes->facts.monitors = {good};
    window.environmentGuard().runSecurityChecks();
    QCOMPARE(window.environmentGuard().lastDisplay(), QString());
    probes->facts.monitors = {platform::MonitorFacts{}};
    window.environmentGuard().runSecurityChecks();
    window.environmentGuard().runSecurityChecks();
    QCOMPARE(testsupport::logDetails(QStringLiteral("suspicious_display")),
             (QStringList{QStringLiteral("missing-edid"), QStringLiteral("missing-edid")}));
    // A suspicious display is only recorded. It neither locks the session nor opens a box.
    QVERIFY(!window.environmentGuard().isLocked());
    QVERIFY(answerer.titles.isEmpty());

    // After a lock the watch goes on; locking conditions find the session locked.
    probes->facts.debuggerAttached = true;
    window.environmentGuard().runSecurityChecks();
    // Checked without waiting: when the check is called directly, the box has been opened and
    // answered by the time the call returns. A screen signal, in contrast, is handled later.
    QCOMPARE(answerer.texts, QStringList{QStringLiteral("Debugger detected")});
    probes->facts.debuggerAttached = false;
    probes->facts.monitors = {good, good};
    window.environmentGuard().runSecurityChecks();
    probes->facts.monitors = {platform::MonitorFacts{}, good};
    platform::MonitorFacts bad = good;
    // Only the first byte differs from the good monitor, which is enough to turn the finding into
    // invalid-header.
    bad.edid[0] = 0x01;
    probes->facts.monitors = {bad};
    window.environmentGuard().runSecurityChecks();
    QCOMPARE(testsupport::logDetails(QStringLiteral("suspicious_display")).last(),
             QStringLiteral("invalid-header"));
    QCOMPARE(testsupport::logDetails(QStringLiteral("session_locked")).size(), 1);
}

void MainWindowIntegrityTest::keyFilterBlocksDeveloperKeys()
{
    MainWindow window(config(), QStringLiteral("cand"));
    window.environmentGuard().useProbes(std::make_shared<FactProbeSource>());
    // The filter works before the session starts, too.
    sendKey(&window, Qt::Key_F12, Qt::NoModifier);
    sendKey(&window, Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
    sendKey(&window, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\t"));
    sendKey(&window, Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier,
            QStringLiteral("J"));
    sendKey(&window, Qt::Key_I, Qt::ControlModifier, QStringLiteral("\t"));
    sendKey(&window, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(testsupport::logDetails(QStringLiteral("keyboard_shortcut_blocked")),
             (QStringList{QStringLiteral("F12"), QStringLiteral("Ctrl+Shift+F12"),
                          QStringLiteral("Ctrl+Shift+I"), QStringLiteral("Ctrl+Alt+Shift+J")}));

    // Auto-repeat: one event per press.
    QVERIFY(testsupport::startSession(window));
    // Counted after the start, so that the comparison below covers only the keys sent from here
    // on.
    const qsizetype before = testsupport::logDetails(QStringLiteral("keyboard_shortcut_blocked")).size();
    for (int i = 0; i < 3; ++i) {
        // The last argument marks the press as auto-repeat. The three presses go to the web view
        // instead of the window and come without releases; each must be logged, giving before + 3.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier, QString(),
                         true);
        QCoreApplication::sendEvent(testsupport::sessionView(window), &repeat);
    }
    // Ctrl+Alt+I belongs to the shortcut table and is never recorded here.
    sendKey(&window, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    QCoreApplication::processEvents();
    QCOMPARE(testsupport::logDetails(QStringLiteral("keyboard_shortcut_blocked")).size(), before + 3);
    testsupport::endSession(window);
}

// F12 with Ctrl and Shift is normally a blocked key. With Ctrl, Alt, Shift and Meta all held it
// must end the session instead, leave no blocked entry in the log and take the keyboard hook down.
void MainWindowIntegrityTest::endSessionCombination()
{
    MainWindow window(config(), QStringLiteral("cand"));
    window.environmentGuard().useProbes(std::make_shared<FactProbeSource>());
    QVERIFY(testsupport::startSession(window));
    testsupport::ModalAnswerer answerer;
    sendKey(&window, Qt::Key_F12,
            Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    QVERIFY(testsupport::waitFor(
        [&] { return testsupport::logDetails(QStringLiteral("secure_session_ended")).size() == 1; }, 5000));
    QVERIFY(testsupport::logDetails(QStringLiteral("keyboard_shortcut_blocked")).isEmpty());
    QVERIFY(!window.shortcuts().hookInstalled());
}

void MainWindowIntegrityTest::shortcutTableServedWithTheFocus()
{
    MainWindow window(config(), QStringLiteral("cand"));
    window.environmentGuard().useProbes(std::make_shared<FactProbeSource>());
    int fired = 0;
    // Sent before the session starts, where F5 must do nothing. An early load would show up in the
    // exact request count below.
    sendKey(&window, Qt::Key_F5, Qt::NoModifier);
    QVERIFY(testsupport::startSession(window));
    // The first load has to be recorded before F5 is tried, or the second request could not be
    // told from the first.
    QVERIFY(testsupport::waitFor(
        [&] { return testsupport::recordedRequests(*server, QStringLiteral("/")).size() == 1; }, 20000));
    window.sessionContext().shortcuts().add({0x55, true, true, false}, [&] { ++fired; }); // Ctrl+Alt+U

    // F5 reloads: the server sees the page a second time. Ctrl+F5 matches nothing.
    sendKey(testsupport::sessionView(window), Qt::Key_F5, Qt::ControlModifier);
    sendKey(testsupport::sessionView(window), Qt::Key_F5, Qt::NoModifier);
    QVERIFY(testsupport::waitFor(
        [&] { return testsupport::recordedRequests(*server, QStringLiteral("/")).size() == 2; }, 20000));
    // Waits for a possible extra load. Two requests mean one from the start and one from F5, so
    // Ctrl+F5 added none.
    QTest::qWait(300);
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/")).size(), 2);

    // Meta held as well does not prevent the match, whereas Shift below does, because the entry
    // asks for Shift to be up. The counter is still 0 right after the key and reaches 1 later: the
    // action runs from the event loop, not inside the key event.
    sendKey(&window, Qt::Key_U, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    QCOMPARE(fired, 0);
    QTRY_COMPARE(fired, 1);
    sendKey(&window, Qt::Key_U, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    // Lets a wrongly queued action run, so that an unchanged counter means something.
    QCoreApplication::processEvents();
    QCOMPARE(fired, 1);

    window.sessionEnd().allowClose();
    testsupport::ModalAnswerer answerer;
    window.close();
    // Without the hook the table is not served any more.
    sendKey(&window, Qt::Key_U, Qt::ControlModifier | Qt::AltModifier);
    QCoreApplication::processEvents();
    QCOMPARE(fired, 1);
}

// The class with Q_OBJECT is defined in this source file, so the generated .moc has to be included
// after it.
VELTRANA_WEBENGINE_TEST_MAIN(MainWindowIntegrityTest)

#include "tst_mainwindowintegrity.moc"
