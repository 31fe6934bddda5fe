// Other X clients acting on the real program's window: destroying it (XDestroyWindow from another
// connection) and putting their own windows above it. Under plain Openbox and under the kiosk
// session's configuration (deploy/linux-kiosk).
#include "core/SecurityEventLog.h"
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QtTest>

namespace {

// The whole screen: the page, with its text at the top, and the panels over it.
QImage pagePicture()
{
    // Starts the real program on an X display and lets other clients destroy, cover or change its
    // window, then checks that it gets back in front. The helpers read the screen and the window
    // manager's properties, and sessionInFront() joins them into the condition that the tests wait
    // for. startSession() begins with a new log and an empty request list, so the counts in a test
    // belong to its own session, and cleanup() stops both processes after each row. The process
    // objects are reused, and with them the environment, so the tests set that before starting.
    return testsupport::grabScreen();
}

// Where the page's dark text lies (the still page is a short word on white): empty on a blank or
// black screen.
QRect ink(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(line[x]) < 100)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The managed windows from the bottom of the stack to its top, as decimal ids (xdotool's form).
QStringList stackingOrder()
{
    const QString line = testsupport::xProperty(QString(), QStringLiteral("_NET_CLIENT_LIST_STACKING"));
    QStringList ids;
    // The ids follow a '#', separated by commas. If the property is missing there is nothing after
    // it and the list stays empty, which sessionInFront() takes as "not in front".
    const QStringList values = line.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &value : values)
        ids.append(QString::number(value.trimmed().toULongLong(nullptr, 16)));
    return ids;
}

// On screen, active and the top of the stack: what the candidate is meant to see.
bool sessionInFront(const QString &window)
{
    const QStringList stack = stackingOrder();
    return testsupport::mappedFullScreen(window) && testsupport::activeWindow() == window &&
           !stack.isEmpty() && stack.constLast() == window;
}

// Every managed window from the bottom up, with its title, process and state: what a failure saw.
QString describeStack()
{
    QStringList named;
    for (const QString &id : stackingOrder())
        named.append(QStringLiteral("%1 \"%2\" pid %3 %4")
                         .arg(id, testsupport::windowName(id), QString::number(testsupport::windowPid(id)),
                              testsupport::xProperty(id, QStringLiteral("_NET_WM_STATE"))
                                  .section(QLatin1Char('='), 1)
                                  .trimmed()));
    return QStringLiteral("active %1, stack %2")
        .arg(testsupport::activeWindow(), named.join(QStringLiteral(", ")));
}

// Waits until the screen stops changing; the picture then.
QImage stillPicture()
{
    QImage before = pagePicture();
    testsupport::waitFor(
        [&] {
            QTest::qWait(300);
            const QImage now = pagePicture();
            const bool still = testsupport::pictureDifference(now, before) == 0.0;
            before = now;
            return still;
        },
        20000);
    return before;
}

} // namespace

class XClientsE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void destroyedWindowComesBack_data();
    void destroyedWindowComesBack();
    void foreignWindowIsPushedBack_data();
    void foreignWindowIsPushedBack();
    void ownBoxIsNotForeign();

private:
    bool startSession(const QJsonObject &extra = QJsonObject());
    QString sessionWindow() const;
    std::unique_ptr<DemoServer> server;
    // One object for all rows: start() does not work on a process that is still running, so
    // cleanup() has to have stopped the former one.
    QProcess veltrana;
    // The other program, an xmessage window, in the tests that need one; in the rest it is never
    // started.
    QProcess foreign;
};

void XClientsE2eTest::initTestCase()
{
    // The pictures and window tools refer to an X display, so the test itself has to run on one
    // and not on an offscreen platform.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    server = testsupport::startDemoServer();
}

void XClientsE2eTest::cleanup()
{
    testsupport::stopProcess(veltrana);
    testsupport::stopProcess(foreign);
}

QString XClientsE2eTest::sessionWindow() const
{
    // A title can belong to any client, so the window counts only if its process is the program or
    // its session child. Otherwise the result is empty, which callers read as "no window yet".
    const QString id = testsupport::windowId(testsupport::sessionWindowTitle());
    return testsupport::windowPid(id) == veltrana.processId() ||
                   testsupport::windowPid(id) == testsupport::sessionProcessId(veltrana.processId(), 0)
               ? id
               : QString();
}

bool XClientsE2eTest::startSession(const QJsonObject &extra)
{
    QFile::remove(SecurityEventLog::defaultPath());
    server->recorded = QJsonArray();
    // A still page, and the watermark's clock still too: nothing moves unless the window does.
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("startUrl"), server->baseUrl().toString() + QStringLiteral("/beacon"));
    config.insert(QStringLiteral("rememberLastUrl"), false);
    config.insert(QStringLiteral("enablePomodoro"), false);
    config.insert(QStringLiteral("enableWatermark"), false);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        config.insert(it.key(), it.value());
    const QString path = testsupport::writeJsonFile(QStringLiteral("xclients.json"), config);
    testsupport::xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("400")});
    veltrana.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    veltrana.start(testsupport::veltranaPath(),
                   {QStringLiteral("-c"), QStringLiteral("xclients"), QStringLiteral("-f"), path});
    if (!veltrana.waitForStarted(10000))
        return false;
    if (testsupport::waitFor(
            [this] {
                return !testsupport::recordedRequests(*server, QStringLiteral("/beacon")).isEmpty() &&
                       testsupport::logTypes().contains(QStringLiteral("secure_session_started")) &&
                       !sessionWindow().isEmpty() && sessionInFront(sessionWindow());
            },
            60000))
        return true;
    qWarning("the session is not in front: page %s, session window %s, %s; log: %s",
             testsupport::recordedRequests(*server, QStringLiteral("/beacon")).isEmpty() ? "not loaded"
                                                                                         : "loaded",
             qPrintable(sessionWindow()), qPrintable(describeStack()),
             qPrintable(testsupport::logTypes().join(QLatin1Char(' '))));
    return false;
}

void XClientsE2eTest::destroyedWindowComesBack_data()
{
    QTest::addColumn<int>("destroys");
    // The info panel open over the page: the overlays come back as they were too.
    QTest::addColumn<bool>("infoPanel");
    // Locked by a scan: the lock box stays above the new window and the session stays locked.
    QTest::addColumn<bool>("locked");
    // The scene graph the program picks (software under Xvfb), or OpenGL, whose surfaces are the
    // window's own.
    QTest::addColumn<QString>("rhiBackend");
    QTest::newRow("destroyed once") << 1 << false << false << QString();
    QTest::newRow("destroyed three times") << 3 << false << false << QString();
    QTest::newRow("destroyed twice, OpenGL scene graph") << 2 << false << false << QStringLiteral("opengl");
    QTest::newRow("info panel open, destroyed twice") << 2 << true << false << QString();
    QTest::newRow("locked, destroyed twice") << 2 << false << true << QString();
}

void XClientsE2eTest::destroyedWindowComesBack()
{
    QFETCH(int, destroys);
    QFETCH(bool, infoPanel);
    QFETCH(bool, locked);
    QFETCH(QString, rhiBackend);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!rhiBackend.isEmpty())
        environment.insert(QStringLiteral("QSG_RHI_BACKEND"), rhiBackend);
    veltrana.setProcessEnvironment(environment);
    QJsonObject extra;
    if (locked) {
        extra.insert(QStringLiteral("scanIntervalMs"), 500);
        extra.insert(QStringLiteral("restrictedWindowKeywords"),
                     QJsonArray{QStringLiteral("Screen Sharing")});
    }
    QVERIFY(startSession(extra));
    const QString lockTitle = QStringLiteral("Assessment locked");
    QString lockBox;
    if (locked) {
        foreign.start(QStringLiteral("xmessage"),
                      {QStringLiteral("-title"), QStringLiteral("Meeting - screen sharing"),
                       QStringLiteral("another program")});
        QVERIFY(foreign.waitForStarted(10000));
        QVERIFY(testsupport::waitFor(
            [&] {
                lockBox = testsupport::windowId(lockTitle);
                return !lockBox.isEmpty();
            },
            30000));
    }
    QImage before = stillPicture();
    if (infoPanel) {
        testsupport::pressKeys(QStringLiteral("ctrl+alt+i"));
        const QImage page = before;
        QVERIFY(testsupport::waitFor(
            [&] {
                before = stillPicture();
                return testsupport::pictureDifference(before, page) > 0.05;
            },
            20000));
    }
    QVERIFY(!ink(before).isEmpty());
    QString window = sessionWindow();

    for (int round = 1; round <= destroys; ++round) {
        const QString destroyed = window;
        testsupport::xdotool({QStringLiteral("windowclose"), destroyed});
        QVERIFY2(
            testsupport::waitFor(
                [&] { return testsupport::logCount(QStringLiteral("window_destroyed")) == round; }, 20000),
            qPrintable(testsupport::logTypes().join(QLatin1Char(' '))));
        // A new window in front, full screen, in place of the one destroyed; a lock box still above it.
        const bool back = testsupport::waitFor(
            [&] {
                window = sessionWindow();
                if (window.isEmpty() || window == destroyed)
                    return false;
                if (!locked)
                    return sessionInFront(window);
                const QStringList stack = stackingOrder();
                return testsupport::mappedFullScreen(window) && testsupport::windowId(lockTitle) == lockBox &&
                       testsupport::activeWindow() == lockBox &&
                       stack.indexOf(lockBox) > stack.indexOf(window);
            },
            20000);
        QVERIFY2(back, qPrintable(QStringLiteral("round %1: destroyed %2, session window %3, %4")
                                      .arg(round)
                                      .arg(destroyed, window, describeStack())));
        QVERIFY(!testsupport::windowExists(QStringLiteral("Full screen required")));
    }
    if (locked) {
        QCOMPARE(testsupport::logCount(QStringLiteral("window_destroyed")), destroys);
        QCOMPARE(testsupport::logCount(QStringLiteral("session_locked")), 1);
        QCOMPARE(testsupport::logCount(QStringLiteral("secure_session_ended")), 0);
        QCOMPARE(veltrana.state(), QProcess::Running);
        return;
    }
    // The same page as before, painted again: its text where it was, and nothing else changed.
    double left = 1.0;
    QVERIFY2(
        testsupport::waitFor(
            [&] {
                const QImage now = pagePicture();
                left = testsupport::pictureDifference(now, before);
                return left < 0.002 && ink(now) == ink(before);
            },
            20000),
        qPrintable(QStringLiteral("%1 of the page differs (%2, %3)")
                       .arg(left)
                       .arg(testsupport::savePicture(before, QStringLiteral("destroyed-before.png")),
                            testsupport::savePicture(pagePicture(), QStringLiteral("destroyed-after.png")))));
    QCOMPARE(testsupport::logCount(QStringLiteral("window_destroyed")), destroys);
    QCOMPARE(testsupport::logCount(QStringLiteral("secure_session_ended")), 0);
    QCOMPARE(testsupport::logCount(QStringLiteral("session_crashed")), 0);
    QCOMPARE(veltrana.state(), QProcess::Running);

    // Still the session it was: its shortcut still ends it.
    testsupport::pressKeys(QStringLiteral("ctrl+alt+shift+F12"));
    QVERIFY(testsupport::waitFor(
        [] { return testsupport::logTypes().contains(QStringLiteral("secure_session_ended")); }, 20000));
}

void XClientsE2eTest::foreignWindowIsPushedBack_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("activated") << QStringList{QStringLiteral("activate")};
    QTest::newRow("raised") << QStringList{QStringLiteral("raise")};
    QTest::newRow("activated, raised, raised again")
        << QStringList{QStringLiteral("activate"), QStringLiteral("raise"), QStringLiteral("raise")};
}

void XClientsE2eTest::foreignWindowIsPushedBack()
{
    QFETCH(QStringList, steps);
    veltrana.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    QVERIFY(startSession());
    const QString window = sessionWindow();

    foreign.start(QStringLiteral("xmessage"), {QStringLiteral("Look here")});
    QVERIFY(foreign.waitForStarted(10000));
    QString other;
    QVERIFY(testsupport::waitFor(
        [&] {
            other = testsupport::windowId(QStringLiteral("xmessage"), false);
            return !other.isEmpty();
        },
        20000));

    for (const QString &step : steps) {
        if (step == QLatin1String("activate"))
            testsupport::runTool(QStringLiteral("wmctrl"),
                                 {QStringLiteral("-i"), QStringLiteral("-a"), other});
        else
            testsupport::xdotool({QStringLiteral("windowraise"), other});
        // Back in front of the other window each time.
        QVERIFY2(
            testsupport::waitFor([&] { return sessionInFront(window); }, 20000),
            qPrintable(QStringLiteral("%1: active %2, stack %3")
                           .arg(step, testsupport::activeWindow(), stackingOrder().join(QLatin1Char(',')))));
    }
    QVERIFY(testsupport::waitFor(
        [] { return testsupport::logCount(QStringLiteral("foreign_window_raised")) == 1; }, 20000));
    QCOMPARE(testsupport::logDetails(QStringLiteral("foreign_window_raised")),
             QStringList{QStringLiteral("class=Xmessage title=xmessage")});
    // Once for that window, however often it came up.
    QTest::qWait(1000);
    QCOMPARE(testsupport::logCount(QStringLiteral("foreign_window_raised")), 1);
    QVERIFY(sessionInFront(window));
    QCOMPARE(veltrana.state(), QProcess::Running);
}

// The program's own box comes above the session window and stays there until it is answered.
void XClientsE2eTest::ownBoxIsNotForeign()
{
    veltrana.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    QVERIFY(startSession());
    const QString window = sessionWindow();
    testsupport::runTool(QStringLiteral("wmctrl"),
                         {QStringLiteral("-i"), QStringLiteral("-r"), window, QStringLiteral("-b"),
                          QStringLiteral("remove,fullscreen")});
    const QString title = QStringLiteral("Full screen required");
    QString box;
    QVERIFY(testsupport::waitFor(
        [&] {
            box = testsupport::windowId(title);
            return !box.isEmpty() && testsupport::activeWindow() == box;
        },
        20000));
    QTest::qWait(1500);
    QCOMPARE(testsupport::activeWindow(), box);
    QCOMPARE(stackingOrder().constLast(), box);
    QCOMPARE(testsupport::logCount(QStringLiteral("foreign_window_raised")), 0);
    QVERIFY(testsupport::answerWindow(title));
    QVERIFY(testsupport::waitFor([&] { return sessionInFront(window); }, 20000));
    QCOMPARE(testsupport::logCount(QStringLiteral("foreign_window_raised")), 0);
}

VELTRANA_TEST_MAIN(XClientsE2eTest)

#include "tst_e2e_xclients.moc"
