// The window manager's own ways out of the session, tried on the real program: under plain Openbox
// the program undoes them; under the kiosk session (deploy/linux-kiosk) nothing happens at all.
#include "core/SecurityEventLog.h"
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QtTest>

namespace {

bool underKioskSession()
{
    return !qEnvironmentVariableIsEmpty("VELTRANA_TEST_OPENBOX_CONFIG");
}

// In front (unless `inFront` is false), mapped, full screen: what the candidate is meant to see.
bool sessionOnScreen(const QString &window, bool inFront = true)
{
    return testsupport::mappedFullScreen(window) && (!inFront || testsupport::activeWindow() == window);
}

// The left half of the screen below the toolbar's reveal strip: the page, in every layout.
QImage pagePicture()
{
    const QImage screen =
        QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    return screen.copy(0, 60, screen.width() / 2, screen.height() - 60);
}

QString savePictures(const QImage &before, const QImage &after)
{
    const QString dir = QDir::temp().absolutePath();
    before.save(dir + QStringLiteral("/escape-before.png"));
    after.save(dir + QStringLiteral("/escape-after.png"));
    return dir;
}

} // namespace

class EscapesE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void grabsTheWindowManagerHolds();
    void escapeIsUndone_data();
    void escapeIsUndone();

private:
    bool startSession();
    std::unique_ptr<DemoServer> server;
    QProcess veltrana;
};

void EscapesE2eTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    server = testsupport::startDemoServer();
}

void EscapesE2eTest::cleanup()
{
    testsupport::stopProcess(veltrana);
}

bool EscapesE2eTest::startSession()
{
    QFile::remove(SecurityEventLog::defaultPath());
    server->recorded = QJsonArray();
    // A still page: nothing on it moves unless the session does.
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("startUrl"), server->baseUrl().toString() + QStringLiteral("/beacon"));
    config.insert(QStringLiteral("rememberLastUrl"), false);
    config.insert(QStringLiteral("enablePomodoro"), false);
    config.insert(QStringLiteral("enableWatermark"), false);
    const QString path = testsupport::writeJsonFile(QStringLiteral("escapes.json"), config);
    testsupport::xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("400")});
    veltrana.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    veltrana.start(testsupport::veltranaPath(),
                   {QStringLiteral("-c"), QStringLiteral("escapes"), QStringLiteral("-f"), path});
    if (!veltrana.waitForStarted(10000))
        return false;
    return testsupport::waitFor(
        [this] {
            return !testsupport::recordedRequests(*server, QStringLiteral("/beacon")).isEmpty() &&
                   testsupport::logTypes().contains(QStringLiteral("secure_session_started")) &&
                   !testsupport::windowId(testsupport::sessionWindowTitle(), false).isEmpty() &&
                   sessionOnScreen(testsupport::windowId(testsupport::sessionWindowTitle(), false));
        },
        60000);
}

void EscapesE2eTest::grabsTheWindowManagerHolds()
{
    QVERIFY(startSession());
    QStringList unavailable;
    const QList<QJsonObject> events = testsupport::readLogEvents();
    for (const QJsonObject &event : events) {
        if (event.value(QStringLiteral("type")).toString() == QStringLiteral("keyboard_grab_unavailable"))
            unavailable.append(event.value(QStringLiteral("detail")).toString());
    }
    // Logged right after the start, once each.
    const QStringList types = testsupport::logTypes();
    const qsizetype started = types.indexOf(QStringLiteral("secure_session_started"));
    QCOMPARE(types.mid(started + 1, unavailable.size()),
             QStringList(unavailable.size(), QStringLiteral("keyboard_grab_unavailable")));
    QCOMPARE(QSet<QString>(unavailable.begin(), unavailable.end()).size(), unavailable.size());
    if (underKioskSession()) {
        QCOMPARE(unavailable, QStringList());
    } else {
        // What Openbox's own configuration binds.
        for (const QString &combination : {QStringLiteral("Ctrl+Alt+Left"), QStringLiteral("Ctrl+Alt+Right"),
                                           QStringLiteral("Alt+Space"), QStringLiteral("Print")})
            QVERIFY2(unavailable.contains(combination), qPrintable(unavailable.join(QLatin1Char(','))));
    }
}

void EscapesE2eTest::escapeIsUndone_data()
{
    QTest::addColumn<bool>("tile");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("minimize");
    // Whether the window manager (plain Openbox) takes the window away, so the program logs it.
    QTest::addColumn<bool>("leavesUnderOpenbox");
    // Whether the window keeps the focus under plain Openbox: its screenshot binding runs a program
    // (or reports that it cannot) in a window of its own.
    QTest::addColumn<bool>("keepsFocusUnderOpenbox");

    QTest::newRow("next desktop") << false << QStringList{QStringLiteral("ctrl+alt+Right")} << false << false
                                  << true;
    QTest::newRow("next desktop and back")
        << false << QStringList{QStringLiteral("ctrl+alt+Right"), QStringLiteral("ctrl+alt+Left")} << false
        << false << true;
    QTest::newRow("window menu, Iconify")
        << false << QStringList{QStringLiteral("alt+space"), QStringLiteral("n")} << false << true << true;
    QTest::newRow("window menu, Iconify, tiled")
        << true << QStringList{QStringLiteral("alt+space"), QStringLiteral("n")} << false << true << true;
    QTest::newRow("print screen") << false << QStringList{QStringLiteral("Print")} << false << false << false;
    QTest::newRow("minimised in full screen") << false << QStringList() << true << true << true;
    QTest::newRow("minimised while tiled") << true << QStringList() << true << true << true;
}

void EscapesE2eTest::escapeIsUndone()
{
    QFETCH(bool, tile);
    QFETCH(QStringList, keys);
    QFETCH(bool, minimize);
    QFETCH(bool, leavesUnderOpenbox);
    QFETCH(bool, keepsFocusUnderOpenbox);

    QVERIFY(startSession());
    const QString window = testsupport::windowId(testsupport::sessionWindowTitle(), false);
    // The page has painted once the picture stops changing.
    QImage before = pagePicture();
    QVERIFY(testsupport::waitFor(
        [&] {
            QTest::qWait(300);
            const QImage now = pagePicture();
            const bool still = testsupport::pictureDifference(now, before) == 0.0;
            before = now;
            return still;
        },
        20000));
    // On every desktop, so that no desktop switch can hide it.
    QVERIFY(testsupport::xProperty(window, QStringLiteral("_NET_WM_DESKTOP"))
                .endsWith(QStringLiteral("4294967295")));

    if (tile) {
        // A key sent while the window is still taking the focus can be lost: pressed again only
        // while the window is still full screen.
        const auto tiled = [&] {
            return !testsupport::xProperty(window, QStringLiteral("_NET_WM_STATE"))
                        .contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN"));
        };
        for (int attempt = 0; attempt < 3 && !tiled(); ++attempt) {
            testsupport::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+t")});
            testsupport::waitFor(tiled, 7000);
        }
        QVERIFY(tiled());
        // The menu and the keys go to the window in front; that is to be the session's.
        QVERIFY(testsupport::waitFor(
            [&] {
                testsupport::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
                QTest::qWait(300);
                return testsupport::toolOutput(QStringLiteral("xdotool"),
                                               {QStringLiteral("getactivewindow")}) == window;
            },
            20000));
        QTest::qWait(500);
    }
    // What the candidate sees right before the escape is tried.
    const QImage current = pagePicture();
    const int exitsBefore = testsupport::logCount(QStringLiteral("fullscreen_exit_blocked"));

    for (const QString &key : keys) {
        testsupport::xdotool({QStringLiteral("key"), key});
        QTest::qWait(300);
    }
    if (minimize)
        testsupport::xdotool({QStringLiteral("windowminimize"), window});

    const bool leaves = minimize || (leavesUnderOpenbox && !underKioskSession());
    if (underKioskSession() && !minimize) {
        // Nothing at all happens: the picture never changes and the window never leaves.
        for (int i = 0; i < 6; ++i) {
            QTest::qWait(250);
            QVERIFY2(testsupport::pictureDifference(pagePicture(), current) < 0.002,
                     qPrintable(QString::number(i)));
            QVERIFY(testsupport::xProperty(window, QStringLiteral("WM_STATE"))
                        .contains(QStringLiteral("Normal")));
        }
        QCOMPARE(testsupport::logCount(QStringLiteral("fullscreen_exit_blocked")), exitsBefore);
        if (tile) {
            // Still tiled, as it was.
            QVERIFY(!testsupport::xProperty(window, QStringLiteral("_NET_WM_STATE"))
                         .contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN")));
            return;
        }
    } else if (leaves) {
        QVERIFY(testsupport::waitFor(
            [&] { return testsupport::logCount(QStringLiteral("fullscreen_exit_blocked")) > exitsBefore; },
            20000));
        // The warning, then the window back in full screen in front of the candidate.
        QVERIFY(testsupport::answerWindow(QStringLiteral("Full screen required")));
    }
    const bool inFront = underKioskSession() || keepsFocusUnderOpenbox;
    QVERIFY2(testsupport::waitFor([&] { return sessionOnScreen(window, inFront); }, 20000),
             qPrintable(testsupport::xProperty(window, QStringLiteral("_NET_WM_STATE")) + QLatin1Char(' ') +
                        testsupport::xProperty(window, QStringLiteral("WM_STATE"))));
    // Under plain Openbox the screenshot binding may leave a window of its own on the screen.
    if (!inFront)
        return;
    double left = 1.0;
    QVERIFY2(testsupport::waitFor(
                 [&] {
                     left = testsupport::pictureDifference(pagePicture(), before);
                     return left < 0.002;
                 },
                 20000),
             qPrintable(QStringLiteral("%1 of the page differs (pictures saved in %2)")
                            .arg(left)
                            .arg(savePictures(before, pagePicture()))));
    QCOMPARE(veltrana.state(), QProcess::Running);
}

VELTRANA_TEST_MAIN(EscapesE2eTest)

#include "tst_e2e_escapes.moc"
