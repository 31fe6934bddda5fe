/*
 * Drives the companion windows through a real MainWindow, using the toolbar buttons, the tray
 * actions and direct calls, and checks the result in the window objects, the clipboard, the
 * settings and the requests the demo server recorded. Opening is checked at once, but page loads
 * and scripts finish later, so those checks wait with a time limit. A second command must reuse an
 * open window, and a closed one must be replaced. The server's request record can hold entries
 * from earlier tests, which matters wherever a test counts or indexes requests.
 */
#include "browser/SecurePage.h"
#include "browser/ToolbarOverlay.h"
#include "companions/CompanionWindows.h"
#include "session/CompanionLauncher.h"
#include "session/MainWindow.h"
#include "session/SessionToolbar.h"
#include "SessionFixture.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QSettings>
#include <QtTest>
#include <QWebEngineView>

// The companion windows: ChatGPT, the playlist and tiling beside them.
class CompanionLauncherTest : public testsupport::SessionFixture
{
    Q_OBJECT
private slots:
    void chatGptWindow();
    void chatGptPromptSurvivesSpecialCharacters();
    void playlistWindow();
    void tilingTwice();
};

void CompanionLauncherTest::chatGptWindow()
{
    MainWindow window(configFrom(baseConfig()), QStringLiteral("cand"));
    testsupport::PopupCloser closer{window};
    QVERIFY(testsupport::startAndLoad(window));
    // The prompt names the page by its title, which arrives after the load has started.
    QVERIFY(testsupport::waitFor(
        [&] { return testsupport::sessionPage(window)->title() == QLatin1String("Tracker"); }, 20000));

    testsupport::buttonWithText(window.toolbar().overlay(), QStringLiteral("💬 ChatGPT"))->click();
    // The expected prompt is built from the page's live title and address, so the title must have
    // settled before the click.
    const QString prompt = QStringLiteral("I'm working on: %1 (%2)")
                               .arg(testsupport::sessionPage(window)->title(),
                                    testsupport::sessionPage(window)->url().toString());
    QCOMPARE(QGuiApplication::clipboard()->text(), prompt);
    // A QPointer turns null when the window is destroyed, which the closing check below depends
    // on.
    QPointer<QWidget> popup = window.companions().chatGptWindow();
    QVERIFY(popup);
    QVERIFY(popup->isVisible());
    QVERIFY(popup->isWindow());
    QVERIFY(testsupport::waitFor([&] { return !requestsFor(QStringLiteral("/chatgpt/")).isEmpty(); }, 20000));
    // The server's record holds the decoded query, so equality here means the prompt came through
    // URL encoding unchanged.
    QCOMPARE(requestsFor(QStringLiteral("/chatgpt/")).first().value(QStringLiteral("query")).toString(),
             QStringLiteral("q=") + prompt);
    auto *popupView = qobject_cast<QWebEngineView *>(popup.data());
    QVERIFY(popupView);
    QVERIFY(
        testsupport::waitFor([&] { return popupView->title() == QStringLiteral("ChatGPT (demo)"); }, 20000));
    // The script's answer arrives later through the callback, which writes to this local by
    // reference. The test must therefore wait for it before going on.
    QString shown;
    popupView->page()->runJavaScript(QStringLiteral("document.getElementById('prompt').textContent"),
                                     quint32(0), [&](const QVariant &v) { shown = v.toString(); });
    QVERIFY(testsupport::waitFor([&] { return !shown.isEmpty(); }, 10000));
    QCOMPARE(shown, prompt);

    // Again while open: only the clipboard changes and the window comes forward.
    QGuiApplication::clipboard()->setText(QStringLiteral("other"));
    testsupport::trayAction(window, QStringLiteral("Open ChatGPT  (Ctrl+Alt+G)"))->trigger();
    // The same pointer means the open window was reused. The clipboard was overwritten just
    // before, so finding the prompt there shows it was copied again.
    QCOMPARE(window.companions().chatGptWindow(), popup.data());
    QCOMPARE(QGuiApplication::clipboard()->text(), prompt);
    QCOMPARE(popupView->url().path(), QStringLiteral("/chatgpt/"));

    // Closed: the next command opens a fresh window.
    popup->close();
    // Deferred deletion normally waits for the event loop. Sending those events now destroys the
    // closed window before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(popup.isNull());
    QVERIFY(!window.companions().chatGptWindow());
    window.companions().openChatGpt();
    QVERIFY(window.companions().chatGptWindow());

    testsupport::requestSessionEnd(window);
}

void CompanionLauncherTest::chatGptPromptSurvivesSpecialCharacters()
{
    MainWindow window(configFrom(baseConfig()), QStringLiteral("cand"));
    testsupport::PopupCloser closer{window};
    QVERIFY(testsupport::startAndLoad(window));
    // The escaped space and the fragment put characters into the page address that could be lost
    // or split when the prompt becomes a query value.
    openPage(window, QStringLiteral("/?view=notes&x=a%20b#frag"));
    QVERIFY(
        testsupport::waitFor([&] { return testsupport::sessionView(window)->url().hasFragment(); }, 20000));
    bool done = false;
    testsupport::sessionPage(window)->runJavaScript(
        QStringLiteral("document.title = 'Two Sum & #1 \\u2013 \\u00fcber + 100%'; 1"), quint32(0),
        [&](const QVariant &) { done = true; });
    // The script's callback and the title change arrive separately, so both are awaited.
    QVERIFY(testsupport::waitFor(
        [&] { return done && testsupport::sessionPage(window)->title().startsWith(QStringLiteral("Two")); },
        10000));
    // Earlier tests of this process opened the companion too; only this request counts.
    const qsizetype earlier = requestsFor(QStringLiteral("/chatgpt/")).size();
    window.companions().openChatGpt();
    const QString prompt = QGuiApplication::clipboard()->text();
    QVERIFY(prompt.contains(QStringLiteral("Two Sum & #1 – über + 100% (")));
    QVERIFY(prompt.contains(QStringLiteral("#frag)")));
    // Waiting for more than the earlier count also makes the index below valid: with 1 earlier
    // request, the new one is at index 1.
    QVERIFY(testsupport::waitFor([&] { return requestsFor(QStringLiteral("/chatgpt/")).size() > earlier; },
                                 20000));
    QCOMPARE(requestsFor(QStringLiteral("/chatgpt/")).at(earlier).value(QStringLiteral("query")).toString(),
             QStringLiteral("q=") + prompt);
    testsupport::requestSessionEnd(window);
}

void CompanionLauncherTest::playlistWindow()
{
    MainWindow window(configFrom(baseConfig()), QStringLiteral("cand"));
    testsupport::PopupCloser closer{window};
    // The session has not been started here; the playlist opens without it.
    testsupport::buttonWithText(window.toolbar().overlay(), QStringLiteral("♫ Playlist"))->click();
    QPointer<QWidget> popup = window.companions().playlistWindow();
    QVERIFY(popup);
    QVERIFY(popup->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(testsupport::waitFor([&] { return !requestsFor(QStringLiteral("/playlist/focus")).isEmpty(); },
                                 20000));
    testsupport::trayAction(window, QStringLiteral("Focus playlist  (Ctrl+Alt+M)"))->trigger();
    QCOMPARE(window.companions().playlistWindow(), popup.data());
    // Moves the window before closing it, so there is a position to remember. The settings must
    // hold a geometry entry once it has gone.
    popup->move(40, 50);
    popup->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window.companions().playlistWindow());
    QVERIFY(QSettings().contains(QStringLiteral("popupGeometry/playlist")));
    window.companions().openPlaylist();
    QVERIFY(window.companions().playlistWindow());
    QVERIFY(window.companions().playlistWindow() != popup.data());
}

void CompanionLauncherTest::tilingTwice()
{
    MainWindow window(configFrom(baseConfig()), QStringLiteral("cand"));
    testsupport::PopupCloser closer{window};
    QVERIFY(testsupport::startAndLoad(window));
    QVERIFY(window.isFullScreen());
    // The expected rectangles come from the same layout function, so this test checks that they
    // are applied, not how the screen is divided.
    const companion::TileLayout layout =
        companion::tileLayout(QGuiApplication::primaryScreen()->availableGeometry());

    testsupport::buttonWithText(window.toolbar().overlay(), QStringLiteral("▤ Tile"))->click();
    // Tiling must be complete when click() returns: tiled is set and the in-progress state is
    // already over.
    QVERIFY(window.companions().isTiled());
    QVERIFY(!window.companions().isTiling());
    QVERIFY(!window.isFullScreen());
    QCOMPARE(window.geometry(), layout.main);
    // A plain pointer will do because this window must outlive both tiling commands.
    QWidget *popup = window.companions().chatGptWindow();
    QVERIFY(popup);
    QCOMPARE(popup->geometry(), layout.companion);
    QTest::qWait(100); // let any deferred full-screen handling run
    QVERIFY(!window.isFullScreen());
    const QRect placed = popup->geometry();

    testsupport::trayAction(window, QStringLiteral("Tile with ChatGPT  (Ctrl+Alt+T)"))->trigger();
    QVERIFY(!window.companions().isTiled());
    QVERIFY(window.isFullScreen());
    QCOMPARE(window.companions().chatGptWindow(), popup);
    QCOMPARE(popup->geometry(), placed); // returning to full screen leaves ChatGPT where it is
    QTest::qWait(100);
    // Leaving full screen in order to tile is the program's own doing and must not be logged as a
    // blocked attempt to leave.
    QVERIFY(!testsupport::logTypes().contains(QStringLiteral("fullscreen_exit_blocked")));

    testsupport::requestSessionEnd(window);
}

VELTRANA_WEBENGINE_TEST_MAIN(CompanionLauncherTest)

#include "tst_companionlauncher.moc"
