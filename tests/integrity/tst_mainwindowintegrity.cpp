// The main window's requirement evaluation, scan, lock and key filter, with recorded machine facts.
#include "FactProbeSource.h"

#include "core/ConfigLoader.h"
#include "core/TlsTrust.h"
#include "DemoServer.h"
#include "integrity/KeyboardHook.h"
#include "integrity/WatermarkOverlay.h"
#include "session/MainWindow.h"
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

// Runs real MainWindow objects against machine facts that the test sets by hand, and judges them
// by their state and by the security event log. Each test builds a window from config(), swaps in
// a probe source through this struct, then triggers scans, screen signals or key events. The demo
// server, the log file and the settings are shared by the tests, so init() empties them before
// each one. The probe source has to be swapped before the first scan or start, or the real machine
// would decide the result.
struct MainWindowTestAccess
{
    // The tests that change facts later keep their own shared pointer to the source, so a change
    // made between two scans is seen by the next one.
    static void useProbes(MainWindow &w, std::shared_ptr<ProbeSource> probes)
    {
        w.probeSource = std::move(probes);
    }
    static bool locked(MainWindow &w) { return w.sessionLocked; }
    static bool scanActive(MainWindow &w) { return w.scanTimer.isActive(); }
    static QWebEngineView *view(MainWindow &w) { return w.view; }
    static QWidget *watermark(MainWindow &w) { return w.watermark; }
    // Runs one round of checks at once, so a test decides the number of rounds instead of waiting
    // for the timer.
    static void scan(MainWindow &w) { w.runSecurityChecks(); }
    static QString lastDisplay(MainWindow &w) { return w.lastDisplayIndicator; }
    // Returns a reference so that a test can set the flag as well as read it. The tests set it to
    // true just before they call close() themselves.
    static bool &closeAllowed(MainWindow &w) { return w.closeAllowed; }
    static bool hookInstalled(MainWindow &w) { return w.keyboardHook.handle != nullptr; }
};
using A = MainWindowTestAccess;

namespace {

// Reads the whole log again on each call and returns the details in log order. An event without a
// detail still adds an empty string, so the size of the list is the number of events of that type.
QStringList eventsOfType(const QString &type)
{
    QStringList details;
    const QList<QJsonObject> events = testsupport::readLogEvents();
    for (const QJsonObject &event : events) {
        if (event.value(QStringLiteral("type")).toString() == type)
            details.append(event.value(QStringLiteral("detail")).toString());
    }
    return details;
}

// Delivers the press and the release directly to the target, without focus or the window system.
// sendEvent returns after delivery, so what the filter does synchronously is done when this
// returns; queued work still needs the event loop.
void sendKey(QWidget *target, int key, Qt::KeyboardModifiers modifiers, const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

} // namespace

class MainWindowIntegrityTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void failedRequirementStopsTheStart_data();
    void failedRequirementStopsTheStart();
    void lockHappensOnce();
    void suspiciousDisplayOncePerChange();
    void keyFilterBlocksDeveloperKeys();
    void endSessionCombination();
    void shortcutTableServedWithTheFocus();

private:
    AppConfig config(const QJsonObject &changes = {}) const;
    // Started once and used by every test. config() dereferences it, so it must be running before
    // the first window is built.
    std::unique_ptr<DemoServer> server;
};

// Goes through JSON text and parseConfig, so a test's settings are parsed like any other
// configuration.
AppConfig MainWindowIntegrityTest::config(const QJsonObject &changes) const
{
    QJsonObject object = testsupport::baseConfig(*server);
    object.insert(QStringLiteral("enablePomodoro"), false);
    // Applied last, so a test's value replaces a base value with the same key, the switched-off
    // enablePomodoro included.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        object.insert(it.key(), it.value());
    return parseConfig(QJsonDocument(object).toJson());
}

void MainWindowIntegrityTest::initTestCase()
{
    installTrustedCaCertificates({testsupport::caCertificatePath()});
    server = testsupport::startDemoServer();
}

// QtTest calls this before each test and before each data row. Without it, exact counts such as
// one session_locked event would include entries left by an earlier test.
void MainWindowIntegrityTest::init()
{
    server->recorded = QJsonArray();
    QFile::remove(SecurityEventLog::defaultPath());
    QSettings().clear();
}

void MainWindowIntegrityTest::failedRequirementStopsTheStart_data()
{
    QTest::addColumn<bool>("remote");
    QTest::addColumn<int>("screens");
    QTest::addColumn<QString>("message");
    // Both requirements fail in this row and only the remote message is expected, which fixes the
    // order: the remote session is reported ahead of the monitor count.
    QTest::newRow("remote and two monitors") << true << 2 << "Remote desktop sessions are not allowed.";
    // rejectRemoteSession is on here as well, but the facts say local, so the check passes on to
    // the monitor count.
    QTest::newRow("two monitors") << false << 2 << "Exactly one active monitor is required.";
}

void MainWindowIntegrityTest::failedRequirementStopsTheStart()
{
    QFETCH(bool, remote);
    QFETCH(int, screens);
    QFETCH(QString, message);
    MainWindow window(config({{QStringLiteral("rejectRemoteSession"), true}}), QStringLiteral("cand"));
    auto probes = std::make_shared<FactProbeSource>();
    probes->facts.remoteSession = remote;
    probes->screens = screens;
    A::useProbes(window, probes);
    // A start value that no requirement produces shows that the refused start really wrote its
    // message.
    QString error = QStringLiteral("untouched");
    QVERIFY(!window.startSecureSession(&error));
    QCOMPARE(error, message);
    // A refused start leaves nothing behind: no visible window, no keyboard hook, no running timer
    // and no log entry.
    QVERIFY(!window.isVisible());
    QVERIFY(!A::hookInstalled(window));
    QVERIFY(!A::scanActive(window));
    QVERIFY(testsupport::logTypes().isEmpty());
}

// The lock must be entered once, even when new triggers arrive while its message box is still open
// or after it has closed.
void MainWindowIntegrityTest::lockHappensOnce()
{
    MainWindow window(config(), QStringLiteral("cand"));
    auto probes = std::make_shared<FactProbeSource>();
    A::useProbes(window, probes);
    QString error;
    QVERIFY2(window.startSecureSession(&error), qPrintable(error));
    QVERIFY(A::scanActive(window));
    A::scan(window);
    QVERIFY(!A::locked(window));

    // A second monitor arrives; further triggers come while the box is open and after it.
    probes->screens = 2;
    int scansDuringBox = 0;
    // Runs while the lock's box is open. The scan and the screen signal inside it are re-entrant
    // triggers; if either opened another box, this handler would run again and scansDuringBox
    // would pass 1.
    testsupport::ModalAnswerer answerer([&](QMessageBox *box) {
        A::scan(window);
        emit qApp->screenAdded(QGuiApplication::primaryScreen());
        ++scansDuringBox;
        box->button(QMessageBox::Ok)->click();
    });
    // The signal carries the real primary screen; the changed monitor count comes from the probe
    // source. The checks that follow without any wait require lock and box to be finished when
    // emit returns.
    emit qApp->screenAdded(QGuiApplication::primaryScreen());
    QVERIFY(A::locked(window));
    QCOMPARE(scansDuringBox, 1);
    QCOMPARE(answerer.titles, QStringList{QStringLiteral("Assessment locked")});
    QCOMPARE(answerer.texts, QStringList{QStringLiteral("Display configuration changed")});
    // Locked means that scanning stops and the page and watermark are disabled, while the window
    // stays full screen and the hook stays installed, so the lock does not open a way out.
    QVERIFY(!A::scanActive(window));
    QVERIFY(!A::view(window)->isEnabled());
    QVERIFY(!A::watermark(window)->isEnabled());
    QVERIFY(window.isFullScreen());
    QVERIFY(A::hookInstalled(window));

    // The first reason goes away and a different locking condition appears. Neither may produce a
    // second box or a second session_locked event.
    probes->screens = 1;
    probes->facts.remoteSession = true;
    A::scan(window);
    emit qApp->screenRemoved(QGuiApplication::primaryScreen());
    // Gives delayed or queued handling time to show up before the counts are compared.
    QTest::qWait(100);
    QCOMPARE(answerer.titles.size(), 1);
    QCOMPARE(eventsOfType(QStringLiteral("session_locked")),
             QStringList{QStringLiteral("Display configuration changed")});

    A::closeAllowed(window) = true;
    window.close();
}

// The window remembers the last display indicator and logs only when it changes to a new problem.
// The session is not started here, so the direct scans are the only rounds.
void MainWindowIntegrityTest::suspiciousDisplayOncePerChange()
{
    MainWindow window(config({{QStringLiteral("checkDisplayIntegrity"), true}}), QStringLiteral("cand"));
    auto probes = std::make_shared<FactProbeSource>();
    A::useProbes(window, probes);
    platform::MonitorFacts good;
    good.readable = true;
    // Eight header bytes and two more: ten bytes is the shortest length the classification
    // accepts.
    good.edid = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x10, 0xAC};
    testsupport::ModalAnswerer answerer;

    probes->facts.monitors = {good};
    A::scan(window);
    probes->facts.monitors = {good, platform::MonitorFacts{}};
    A::scan(window);
    // The same indicator again, so this round must not add an event.
    A::scan(window);
    QCOMPARE(A::lastDisplay(window), QStringLiteral("missing-edid"));
    // A good display clears the remembered indicator. That makes the next missing EDID a new
    // change, although its text is the same as before.
    probes->facts.monitors = {good};
    A::scan(window);
    QCOMPARE(A::lastDisplay(window), QString());
    probes->facts.monitors = {platform::MonitorFacts{}};
    A::scan(window);
    A::scan(window);
    // Six scans give two events: good, missing (logged), missing, good, missing (logged), missing.
    QCOMPARE(eventsOfType(QStringLiteral("suspicious_display")),
             (QStringList{QStringLiteral("missing-edid"), QStringLiteral("missing-edid")}));
    QVERIFY(!A::locked(window));
    QVERIFY(answerer.titles.isEmpty());

    // After a lock the watch goes on; locking conditions find the session locked.
    probes->facts.debuggerAttached = true;
    A::scan(window);
    QCOMPARE(answerer.texts, QStringList{QStringLiteral("Debugger detected")});
    probes->facts.debuggerAttached = false;
    probes->facts.monitors = {good, good};
    A::scan(window);
    probes->facts.monitors = {platform::MonitorFacts{}, good};
    platform::MonitorFacts bad = good;
    // The first header byte is 0x00 in a valid EDID, so this one change turns the indicator into
    // invalid-header.
    bad.edid[0] = 0x01;
    probes->facts.monitors = {bad};
    A::scan(window);
    QCOMPARE(eventsOfType(QStringLiteral("suspicious_display")).last(), QStringLiteral("invalid-header"));
    // The debugger locked the session once; the display event logged afterwards did not lock it
    // again.
    QCOMPARE(eventsOfType(QStringLiteral("session_locked")).size(), 1);
}

void MainWindowIntegrityTest::keyFilterBlocksDeveloperKeys()
{
    MainWindow window(config(), QStringLiteral("cand"));
    A::useProbes(window, std::make_shared<FactProbeSource>());
    // The filter works before the session starts, too.
    sendKey(&window, Qt::Key_F12, Qt::NoModifier);
    // Extra modifiers do not let F12 through, and Alt added to Ctrl+Shift+J below does not help
    // either.
    sendKey(&window, Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
    sendKey(&window, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\t"));
    sendKey(&window, Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier,
            QStringLiteral("J"));
    sendKey(&window, Qt::Key_I, Qt::ControlModifier, QStringLiteral("\t"));
    sendKey(&window, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(eventsOfType(QStringLiteral("keyboard_shortcut_blocked")),
             (QStringList{QString(), QString(), QStringLiteral("\t"), QStringLiteral("J")}));

    // Auto-repeat: one event per press.
    QString error;
    QVERIFY(window.startSecureSession(&error));
    // Taken after the start, so the later comparison counts only what the next events add.
    const qsizetype before = eventsOfType(QStringLiteral("keyboard_shortcut_blocked")).size();
    for (int i = 0; i < 3; ++i) {
        // Sent to the web view rather than the window, because the filter must also catch keys
        // that go to the page. Three repeated presses without a release count as three.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier, QString(),
                         true);
        QCoreApplication::sendEvent(A::view(window), &repeat);
    }
    // Ctrl+Alt+I belongs to the shortcut table and is never recorded here.
    sendKey(&window, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    QCoreApplication::processEvents();
    QCOMPARE(eventsOfType(QStringLiteral("keyboard_shortcut_blocked")).size(), before + 3);
    A::closeAllowed(window) = true;
    testsupport::ModalAnswerer answerer;
    window.close();
}

// F12 is normally blocked, so the combination with all four modifiers has to be recognised first:
// the session ends and no blocked shortcut is logged.
void MainWindowIntegrityTest::endSessionCombination()
{
    MainWindow window(config(), QStringLiteral("cand"));
    A::useProbes(window, std::make_shared<FactProbeSource>());
    QString error;
    QVERIFY(window.startSecureSession(&error));
    testsupport::ModalAnswerer answerer;
    sendKey(&window, Qt::Key_F12,
            Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    // The end of the session need not be complete when the key event returns, so the log is polled
    // for up to five seconds.
    QVERIFY(testsupport::waitFor(
        [&] { return eventsOfType(QStringLiteral("secure_session_ended")).size() == 1; }, 5000));
    QVERIFY(eventsOfType(QStringLiteral("keyboard_shortcut_blocked")).isEmpty());
    QVERIFY(!A::hookInstalled(window));
}

// Shortcuts from the table work while the session's hook is installed, and no longer after the
// window has closed.
void MainWindowIntegrityTest::shortcutTableServedWithTheFocus()
{
    MainWindow window(config(), QStringLiteral("cand"));
    A::useProbes(window, std::make_shared<FactProbeSource>());
    int fired = 0;
    sendKey(&window, Qt::Key_F5, Qt::NoModifier);
    QString error;
    QVERIFY(window.startSecureSession(&error));
    // The first page load must be on record before F5 is sent, or the second request could not be
    // told from the first.
    QVERIFY(testsupport::waitFor(
        [&] { return testsupport::recordedRequests(*server, QStringLiteral("/")).size() == 1; }, 20000));
    registerShortcut(0x55, true, true, false, [&] { ++fired; }); // Ctrl+Alt+U

    // F5 reloads: the server sees the page a second time. Ctrl+F5 matches nothing.
    sendKey(A::view(window), Qt::Key_F5, Qt::ControlModifier);
    sendKey(A::view(window), Qt::Key_F5, Qt::NoModifier);
    QVERIFY(testsupport::waitFor(
        [&] { return testsupport::recordedRequests(*server, QStringLiteral("/")).size() == 2; }, 20000));
    QTest::qWait(300);
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/")).size(), 2);

    // Meta is not part of the registered combination and does not prevent the match, while the
    // additional Shift further down does.
    sendKey(&window, Qt::Key_U, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // The action is queued: still 0 right after the key event, and 1 once the event loop has run.
    QCOMPARE(fired, 0);
    QTRY_COMPARE(fired, 1);
    sendKey(&window, Qt::Key_U, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    QCoreApplication::processEvents();
    QCOMPARE(fired, 1);

    A::closeAllowed(window) = true;
    testsupport::ModalAnswerer answerer;
    window.close();
    // Without the hook the table is not served any more.
    sendKey(&window, Qt::Key_U, Qt::ControlModifier | Qt::AltModifier);
    QCoreApplication::processEvents();
    QCOMPARE(fired, 1);
}

VELTRANA_WEBENGINE_TEST_MAIN(MainWindowIntegrityTest)

#include "tst_mainwindowintegrity.moc"
