/*
 * Drives a real MainWindow per test and reads the tray icon back through helpers from testsupport,
 * so nothing depends on a desktop's tray being clicked by hand. Signals of the icon and of the
 * focus overlay are emitted directly in place of the user or the clock. What the window made of
 * them is then read from its visibility, from the record kept by sessionEnd() and from the event
 * log. The timing test is the one that loads pages, because the moment the icon becomes visible
 * depends on loadFinished.
 */
#include "browser/SecurePage.h"
#include "core/StoredSettings.h"
#include "DemoServer.h"
#include "pomodoro/FocusOverlay.h"
#include "session/MainWindow.h"
#include "session/SessionEnd.h"
#include "SessionFixture.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QtTest>

// The tray icon: its menu, when it comes, and what the focus timer tells it.
class SessionTrayTest : public testsupport::SessionFixture
{
    Q_OBJECT
private slots:
    void trayIconAndMenu_data();
    void trayIconAndMenu();
    void trayComesWithTheFirstPage_data();
    void trayComesWithTheFirstPage();
    void trayClickBringsWindowForward();
    void phaseSwitchesAreCountedAndLogged();
};

void SessionTrayTest::trayIconAndMenu_data()
{
    QTest::addColumn<bool>("pomodoro");
    QTest::newRow("focus timer on") << true;
    QTest::newRow("focus timer off") << false;
}

void SessionTrayTest::trayIconAndMenu()
{
    QFETCH(bool, pomodoro);
    QJsonObject c = baseConfig();
    c.insert(QStringLiteral("enablePomodoro"), pomodoro);
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    QSystemTrayIcon *tray = testsupport::sessionTray(window);
    QVERIFY(tray);
    // The window owns the icon as a QObject child. Deleting the icon by hand further down also
    // takes it off the window's child list, so the window's destructor doesn't delete it a second
    // time.
    QCOMPARE(tray->parent(), &window);
    QCOMPARE(tray->toolTip(), QStringLiteral("Veltrana - focus session"));
    QVERIFY(tray->isVisible());
    QCOMPARE(testsupport::sessionFocusOverlay(window) != nullptr, pomodoro);

    // No application icon here: the style's computer icon stands in.
    QVERIFY(QGuiApplication::windowIcon().isNull());
    // QIcon has no equality operator, so both icons are rendered at the same size and compared
    // pixel by pixel.
    const QImage expected = window.style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32).toImage();
    QCOMPARE(tray->icon().pixmap(32).toImage(), expected);

    QMenu *menu = tray->contextMenu();
    QVERIFY(menu);
    // setContextMenu() doesn't take ownership and this menu has no parent widget, so Qt's object
    // tree would not free it. That is why the end of this test checks who does.
    QVERIFY(!menu->parent());
    QStringList texts;
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions)
        texts.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    const QStringList expectedTexts = {QStringLiteral("Show window"),
                                       QStringLiteral("Open ChatGPT  (Ctrl+Alt+G)"),
                                       QStringLiteral("Find LeetCode problem...  (Ctrl+Alt+K)"),
                                       QStringLiteral("Focus playlist  (Ctrl+Alt+M)"),
                                       QStringLiteral("Tile with ChatGPT  (Ctrl+Alt+T)"),
                                       QStringLiteral("---"),
                                       QStringLiteral("Check for updates..."),
                                       QStringLiteral("---"),
                                       QStringLiteral("End session  (Ctrl+Alt+Shift+F12)")};
    QCOMPARE(texts, expectedTexts);
    QCOMPARE(window.sessionEnd().record().pomodoroWorkIntervals, 0);
    QCOMPARE(window.sessionEnd().record().pomodoroBreakIntervals, 0);

    // The menu goes with its icon.
    QPointer<QMenu> guard(menu);
    // The QPointer turns null when the menu is destroyed, which shows that deleting the icon was
    // enough.
    delete tray;
    QVERIFY(guard.isNull());
}

// The icon's registration with the desktop blocks the thread the engine runs its navigation on,
// so it waits until the first page has finished; a message, or a page that never finishes,
// brings it all the same.
void SessionTrayTest::trayComesWithTheFirstPage_data()
{
    QTest::addColumn<QString>("firstPage");
    QTest::addColumn<bool>("messageFirst");
    QTest::newRow("once the page has loaded") << QStringLiteral("loads") << false;
    QTest::newRow("a message before that") << QStringLiteral("loads") << true;
    QTest::newRow("a page the filter refuses") << QStringLiteral("refused") << false;
    QTest::newRow("a page that never answers") << QStringLiteral("held") << false;
}

void SessionTrayTest::trayComesWithTheFirstPage()
{
    QFETCH(QString, firstPage);
    QFETCH(bool, messageFirst);
    QJsonObject c = baseConfig();
    if (firstPage == QLatin1String("refused")) {
        // A remembered page on the allowed host, over plain HTTP: chosen, then refused.
        QUrl plain = server->baseUrl();
        // Only the scheme changes. Host and port stay those of the demo server, so a refusal can't
        // be put down to a foreign host.
        plain.setScheme(QStringLiteral("http"));
        c.insert(QStringLiteral("rememberLastUrl"), true);
        storedsettings::setLastUrl(plain.toString() + QStringLiteral("/"));
    } else if (firstPage == QLatin1String("held")) {
        server->state.insert(QStringLiteral("fault:/held"), QStringLiteral("stall"));
        c.insert(QStringLiteral("startUrl"), server->baseUrl().toString() + QStringLiteral("/held"));
    }
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    // The icon as the desktop has it: built with the window, shown with the first page.
    auto trayIcon = [&window]() -> QSystemTrayIcon * {
        // Looked up afresh on each call, and a hidden icon counts as none. The lambda therefore
        // gives null until the icon is shown, not just until it exists.
        auto *icon = window.findChild<QSystemTrayIcon *>(QString(), Qt::FindDirectChildrenOnly);
        return icon && icon->isVisible() ? icon : nullptr;
    };
    // The spy is attached before the session starts, so no loadFinished can slip by uncounted.
    QSignalSpy finished(testsupport::sessionPage(window), &QWebEnginePage::loadFinished);
    QVERIFY(testsupport::startSession(window));
    QVERIFY(!trayIcon());
    // Connected after the window's own handler, so this sees what that handler left.
    bool trayWhenFinished = false;
    QObject::connect(testsupport::sessionPage(window), &QWebEnginePage::loadFinished, &window,
                     [&] { trayWhenFinished = trayIcon() != nullptr; });

    if (messageFirst) {
        // Emitting the overlay's signal replaces waiting for a real phase to run out. The icon has
        // to be there as soon as the emit returns, while the page is still loading.
        emit testsupport::sessionFocusOverlay(window)->phaseChanged(true);
        QVERIFY(trayIcon());
        QVERIFY(finished.isEmpty());
    }
    if (firstPage == QLatin1String("held")) {
        // No loadFinished will come for this page, so something other than the page has to bring
        // the icon, within ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(trayIcon(), 10000);
        QVERIFY(finished.isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        // A refused page also finishes, but with false. The icon is expected after either result.
        QCOMPARE(finished.first().first().toBool(), firstPage == QLatin1String("loads"));
        // Not while the finished page may still send its last requests, but soon after.
        QCOMPARE(trayWhenFinished, messageFirst);
        QTRY_VERIFY_WITH_TIMEOUT(trayIcon(), 2500);
    }
    QVERIFY(trayIcon()->isVisible());
}

void SessionTrayTest::trayClickBringsWindowForward()
{
    MainWindow window(configFrom(baseConfig()), QStringLiteral("cand"));
    QSystemTrayIcon *tray = testsupport::sessionTray(window);
    // The window has not been shown yet, so these two reasons leaving it hidden proves that they
    // are ignored.
    emit tray->activated(QSystemTrayIcon::Context);
    emit tray->activated(QSystemTrayIcon::MiddleClick);
    QVERIFY(!window.isVisible());
    emit tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(window.isVisible());
    // Hidden again before each further way in, since otherwise the next check would pass on the
    // visibility left by the previous one.
    window.hide();
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(window.isVisible());
    window.hide();
    testsupport::trayAction(window, QStringLiteral("Show window"))->trigger();
    QVERIFY(window.isVisible());
    QVERIFY(!window.isFullScreen());
}

void SessionTrayTest::phaseSwitchesAreCountedAndLogged()
{
    QJsonObject c = baseConfig();
    c.insert(QStringLiteral("pomodoroWorkMinutes"), 1);
    c.insert(QStringLiteral("pomodoroBreakMinutes"), 1);
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    FocusOverlay *overlay = testsupport::sessionFocusOverlay(window);
    // Ticking is stopped so that the loops below are what moves the phases, at full speed and
    // without a second source of ticks.
    overlay->stopTicking();
    for (int i = 0; i < 61; ++i)
        overlay->tick();
    // Work is the first phase. With one-minute phases, 61 ticks must carry the timer past its end
    // and count one work interval, and 61 more must finish the break.
    QCOMPARE(window.sessionEnd().record().pomodoroWorkIntervals, 1);
    for (int i = 0; i < 61; ++i)
        overlay->tick();
    QCOMPARE(window.sessionEnd().record().pomodoroBreakIntervals, 1);
    // Skipping the second work phase counts it like one that ran out, so the work count goes from
    // 1 to 2. The log names the phase being entered, not the one left: break, work, break.
    overlay->skipPhase();
    QCOMPARE(window.sessionEnd().record().pomodoroWorkIntervals, 2);
    QCOMPARE(testsupport::logDetails(QStringLiteral("pomodoro_phase_changed")),
             (QStringList{QStringLiteral("break"), QStringLiteral("work"), QStringLiteral("break")}));
}

// The class is declared in a .cpp file, so its moc output has to be included below. Without that
// the meta-object Q_OBJECT promises would be missing at link time.
VELTRANA_WEBENGINE_TEST_MAIN(SessionTrayTest)

#include "tst_sessiontray.moc"
