// A named popup keeps its size and place across a restart of the real program.
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestSupport.h"

#include <QApplication>
#include <QMargins>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QtTest>

namespace {

// The visible window of the process that is not the main window.
QString companionWindow(qint64 pid)
{
    // The first match in list order wins, and an empty string means no such window. Callers poll
    // on that: a non-empty id means the popup is open, an empty one that it has closed.
    const QStringList ids = testsupport::visibleWindowsOf(pid);
    for (const QString &id : ids) {
        // The title rules out the main window and the width rules out small helper windows. A
        // window exactly 200 wide is still skipped, while the 700 wide popup of the restart test
        // passes.
        if (testsupport::windowName(id) != testsupport::sessionWindowTitle() &&
            testsupport::windowGeometry(id).width() > 200)
            return id;
    }
    return QString();
}

} // namespace

// Each test drives the real program through the same three steps: start() launches it,
// openChatGpt() brings up the popup, endSession() shuts it down. What carries over between runs is
// the popupGeometry/chatgpt setting, which the first test lets the program write and the second
// plants or removes beforehand. Qt Test runs the slots in declaration order, so the restart test
// comes before the rows that change the setting.
class PopupGeometryE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void geometrySurvivesRestart();
    void storedGeometryOpensInsideTheScreen_data();
    void storedGeometryOpensInsideTheScreen();

private:
    bool start(QProcess &process);
    QString openChatGpt(QProcess &process);
    void endSession(QProcess &process);
    // One server serves all runs and keeps recording requests until start() clears the list.
    std::unique_ptr<DemoServer> server;
    QString configPath;
};

void PopupGeometryE2eTest::initTestCase()
{
    // The server has to exist first, because the configuration is built from it.
    server = testsupport::startDemoServer();
    configPath = testsupport::writeJsonFile(QStringLiteral("popup.json"), testsupport::baseConfig(*server));
}

bool PopupGeometryE2eTest::start(QProcess &process)
{
    // Emptied so that the waits here and in openChatGpt() count requests of this run only.
    // Otherwise the first run's /beacon would satisfy the second start at once.
    server->recorded = QJsonArray();
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(testsupport::veltranaPath(), {QStringLiteral("--candidate"), QStringLiteral("geo"),
                                                QStringLiteral("--config"), configPath});
    // A process that fails to launch returns false without the 60 second wait. The beacon shows
    // that a page has loaded and run, not merely that the process exists.
    return process.waitForStarted(10000) &&
           testsupport::waitFor(
               [&] { return !testsupport::recordedRequests(*server, QStringLiteral("/beacon")).isEmpty(); },
               60000);
}

QString PopupGeometryE2eTest::openChatGpt(QProcess &process)
{
    testsupport::pressKeys(QStringLiteral("ctrl+alt+g"));
    QString id;
    // Both conditions must hold in the same poll: the window is visible and the server has been
    // asked for its page. The lambda rewrites id on each poll, so the value returned is the one
    // from the last poll, empty if no window was found then.
    testsupport::waitFor(
        [&] {
            id = companionWindow(testsupport::sessionProcessId(process.processId()));
            return !id.isEmpty() &&
                   !testsupport::recordedRequests(*server, QStringLiteral("/chatgpt/")).isEmpty();
        },
        30000);
    return id;
}

void PopupGeometryE2eTest::endSession(QProcess &process)
{
    testsupport::pressKeys(QStringLiteral("ctrl+alt+shift+F12"));
    testsupport::answerWindow(QStringLiteral("Session ended"));
    // Forced stopping is the fallback after 20 seconds, so that no process outlives the test.
    // Nothing is returned; a caller that cares checks the process state itself.
    if (!testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000)) {
        testsupport::stopProcess(process, 5000);
    }
}

void PopupGeometryE2eTest::geometrySurvivesRestart()
{
    QProcess first;
    QVERIFY2(start(first), "first run did not start");
    QString popup = openChatGpt(first);
    QVERIFY2(!popup.isEmpty(), "no ChatGPT window");
    // The size the popup opens with when no geometry is stored. The new size below differs from
    // it, so a restored window cannot be mistaken for a default one.
    QCOMPARE(testsupport::windowGeometry(popup).size(), QSize(1100, 800));

    testsupport::xdotool({QStringLiteral("windowsize"), popup, QStringLiteral("700"), QStringLiteral("520")});
    testsupport::xdotool({QStringLiteral("windowmove"), popup, QStringLiteral("150"), QStringLiteral("120")});
    QVERIFY(testsupport::waitFor([&] { return testsupport::windowGeometry(popup).size() == QSize(700, 520); },
                                 5000));
    // The wait above watches only the size, so this pause gives the move time to take effect. The
    // position is then read back instead of assuming 150,120, since the window manager may place
    // the window slightly differently.
    QTest::qWait(500);
    const QRect moved = testsupport::windowGeometry(popup);
    // Closed as the candidate would, through the window manager.
    testsupport::runTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), popup});
    QVERIFY(testsupport::waitFor(
        [&] { return companionWindow(testsupport::sessionProcessId(first.processId())).isEmpty(); }, 10000));
    endSession(first);
    QCOMPARE(first.state(), QProcess::NotRunning);
    // The same organisation and application names open the program's own settings. They are opened
    // only after the first process has ended, so what it wrote is already there.
    QSettings settings(QStringLiteral("YourOrganization"), QStringLiteral("Veltrana"));
    QVERIFY(!settings.value(QStringLiteral("popupGeometry/chatgpt")).toByteArray().isEmpty());

    QProcess second;
    QVERIFY2(start(second), "second run did not start");
    popup = openChatGpt(second);
    QVERIFY2(!popup.isEmpty(), "no ChatGPT window after the restart");
    // The window can become visible before its restored size is applied, hence another poll.
    QVERIFY(testsupport::waitFor([&] { return testsupport::windowGeometry(popup).size() == QSize(700, 520); },
                                 5000));
    const QRect restored = testsupport::windowGeometry(popup);
    // Two pixels of drift are allowed on each axis: with a moved x of 150, a restored 152 passes
    // and 153 fails.
    QVERIFY2(qAbs(restored.x() - moved.x()) <= 2 && qAbs(restored.y() - moved.y()) <= 2,
             qPrintable(QStringLiteral("%1,%2 vs %3,%4")
                            .arg(restored.x())
                            .arg(restored.y())
                            .arg(moved.x())
                            .arg(moved.y())));
    testsupport::runTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), popup});
    endSession(second);
}

void PopupGeometryE2eTest::storedGeometryOpensInsideTheScreen_data()
{
    QTest::addColumn<QRect>("stored");
    // On this test's 1920 x 1080 screen.
    QTest::newRow("below the bottom edge") << QRect(150, 600, 700, 600);
    // 1600 + 700 = 2300 passes the right edge at 1920, while 100 + 500 = 600 fits vertically, so
    // only a sideways correction is needed.
    QTest::newRow("right of the screen") << QRect(1600, 100, 700, 500);
    // Too large on both axes, so moving the window cannot be enough; it has to shrink as well.
    QTest::newRow("larger than the screen") << QRect(0, 0, 2400, 1300);
    // A default QRect is invalid, which the test takes as the order to remove the setting.
    QTest::newRow("nothing stored") << QRect();
}

void PopupGeometryE2eTest::storedGeometryOpensInsideTheScreen()
{
    QFETCH(QRect, stored);
    {
        // Saved the way the program saves it, by a window of that geometry on this display.
        QSettings settings(QStringLiteral("YourOrganization"), QStringLiteral("Veltrana"));
        // The enclosing block destroys the QSettings object before the program starts, which
        // writes the change out for the other process to read.
        if (stored.isValid()) {
            QWidget window;
            window.setGeometry(stored);
            settings.setValue(QStringLiteral("popupGeometry/chatgpt"), window.saveGeometry());
        } else {
            // An earlier row or the restart test may have left a value behind.
            settings.remove(QStringLiteral("popupGeometry/chatgpt"));
        }
    }
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QProcess process;
    QVERIFY2(start(process), "did not start");
    const QString popup = openChatGpt(process);
    QVERIFY2(!popup.isEmpty(), "no ChatGPT window");
    QRect opened;
    const bool inside = testsupport::waitFor(
        [&] {
            // The frame counts too: a client area at y = 0 under a title bar would have its top
            // edge above the screen and fail. The rectangle lives outside the lambda so that the
            // failure message can show the last one measured.
            opened = testsupport::windowGeometry(popup).marginsAdded(testsupport::frameExtents(popup));
            return screen.contains(opened);
        },
        5000);
    QVERIFY2(inside, qPrintable(QStringLiteral("%1,%2 %3x%4 on a %5x%6 screen")
                                    .arg(opened.x())
                                    .arg(opened.y())
                                    .arg(opened.width())
                                    .arg(opened.height())
                                    .arg(screen.width())
                                    .arg(screen.height())));
    // Settled there, not only passing through.
    QTest::qWait(1000);
    QVERIFY(
        screen.contains(testsupport::windowGeometry(popup).marginsAdded(testsupport::frameExtents(popup))));
    testsupport::runTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), popup});
    endSession(process);
}

// This main supplies the application object that the QWidget and the primary screen lookup above
// depend on.
QTEST_MAIN(PopupGeometryE2eTest)
#include "tst_e2e_popupgeometry.moc"
