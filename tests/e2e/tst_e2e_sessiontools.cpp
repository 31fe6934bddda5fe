// The focus tools as a candidate uses them: the real executable on this test's own X display,
// driven with the pointer and keys. With VELTRANA_SCREENSHOT_DIR set, screenshots of the toolbar and
// the focus badge are written there.
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QScreen>
#include <QtTest>

namespace {

using testsupport::pressKeys;
using testsupport::xdotool;

// Initialised before main() runs and used by every lookup of the main window in these tests, which
// find it by title and not by a stored window id.
const QString mainTitle = testsupport::sessionWindowTitle();

void activateMainWindow()
{
    testsupport::activateWindow(mainTitle);
}

// One pixel of the root window, read with ImageMagick.
QColor screenPixel(int x, int y)
{
    // The crop argument has the form size+x+y, so the toolbar probe becomes "1x1+1050+8". The
    // output name "ppm:-" sends the picture to standard output, and no temporary file is needed.
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                  QStringLiteral("1x1+%1+%2").arg(x).arg(y), QStringLiteral("ppm:-")});
    import.waitForFinished(10000);
    // A failed or timed-out grab gives no usable bytes and so a null image. It is passed on as an
    // invalid colour, which isToolbarDark() rejects, so a polling caller simply tries again.
    const QImage image = QImage::fromData(import.readAllStandardOutput(), "PPM");
    return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

// The validity test has to come first: an invalid QColor reports 0 for each channel and would pass
// as dark. The limits are exclusive, so (29, 29, 34) is dark and (30, 29, 34) is not.
bool isToolbarDark(const QColor &c)
{
    return c.isValid() && c.red() < 30 && c.green() < 30 && c.blue() < 35;
}

void screenshot(const QString &name)
{
    const QString dir = qEnvironmentVariable("VELTRANA_SCREENSHOT_DIR");
    // Unset and empty both mean that no pictures are wanted. The tests call this unconditionally
    // and take no result from it, so pictures play no part in whether a test passes.
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    testsupport::runTool(QStringLiteral("import"),
                         {QStringLiteral("-window"), QStringLiteral("root"), QDir(dir).filePath(name)});
}

// In the stretch of the upper row, right of the study tools and left of "End session".
const QPoint toolbarProbe(1050, 8);
// Inside "⏻ End session", the last button of the upper row (right margin 10).
const QPoint endSessionButton(1240, 25);

// Puts the pointer 2 pixels below the top edge and polls one pixel until it has the toolbar's dark
// colour. Call it before clickEndSession(), which clicks a fixed position without checking that
// the toolbar is there.
bool revealToolbar()
{
    activateMainWindow();
    xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("2")});
    return testsupport::waitFor([] { return isToolbarDark(screenPixel(toolbarProbe.x(), toolbarProbe.y())); },
                                10000);
}

void clickEndSession()
{
    // Move and click go in one xdotool call, so no other step of the test comes between them. The
    // position is in root window coordinates and holds only while the main window fills the
    // screen, which startVeltrana() checks.
    xdotool({QStringLiteral("mousemove"), QString::number(endSessionButton.x()),
             QString::number(endSessionButton.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// Asks the window manager to close each visible window of the process, as a click on its close button would.
void closeVisibleWindowsOf(qint64 pid)
{
    // The ids are collected before the first close request, so windows that disappear during the
    // loop do not disturb it. wmctrl needs -i to take the argument as a window id instead of a
    // title.
    const QStringList ids = testsupport::visibleWindowsOf(pid);
    for (const QString &id : ids)
        testsupport::runTool(QStringLiteral("wmctrl"),
                             {QStringLiteral("-i"), QStringLiteral("-c"), id.trimmed()});
}

// Looks the window up afresh on each call, so a polling caller sees the size change while the
// window manager is still applying full screen.
QSize mainWindowSize()
{
    return testsupport::windowGeometry(testsupport::windowId(mainTitle)).size();
}

using testsupport::logHas;

} // namespace

// Qt Test runs the private slots in the order declared, with initTestCase() once and init() before
// each journey. Both journeys share one demo server but start a program of their own.
class SessionToolsE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void endSessionJourney();
    void companionJourney();

private:
    bool startVeltrana(QProcess &process, const QJsonObject &config);
    int pageLoads() const;
    std::unique_ptr<DemoServer> server;
};

void SessionToolsE2eTest::initTestCase()
{
    server = testsupport::startDemoServer();
}

void SessionToolsE2eTest::init()
{
    // Without this reset the page load recorded in the first journey would satisfy pageLoads() >=
    // 1 in the second before its page had loaded, and the exam state would carry over as well.
    server->recorded = QJsonArray();
    server->state = QJsonObject();
}

// Counts the load beacons among the recorded requests. contains() gives a bool that is added as 0
// or 1, so two beacons with "event=load" and one with another event count as 2.
int SessionToolsE2eTest::pageLoads() const
{
    int count = 0;
    const QList<QJsonObject> beacons = testsupport::recordedRequests(*server, QStringLiteral("/beacon"));
    for (const QJsonObject &beacon : beacons)
        count += beacon.value(QStringLiteral("query")).toString().contains(QLatin1String("event=load"));
    return count;
}

// Returns true only when the program has started, its page has reported a load and the main window
// fills the screen. The caller owns the process and must keep it alive for the whole journey.
bool SessionToolsE2eTest::startVeltrana(QProcess &process, const QJsonObject &config)
{
    const QString path = testsupport::writeJsonFile(QStringLiteral("focus-e2e.json"), config);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(testsupport::veltranaPath(), {QStringLiteral("--candidate"), QStringLiteral("cand-e2e"),
                                                QStringLiteral("--config"), path});
    if (!process.waitForStarted(10000))
        return false;
    // Both conditions are needed: the beacon shows that the page ran its script, the title that
    // there is a window for the later key presses and clicks to go to.
    if (!testsupport::waitFor([&] { return pageLoads() >= 1 && testsupport::windowExists(mainTitle); },
                              60000))
        return false;
    // The toolbar and the tiling are placed on the screen the session has taken over.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    if (!testsupport::waitFor([&] { return mainWindowSize() == screen; }, 10000)) {
        // The size is read again here, so the message shows what the window had after the wait ran
        // out.
        qWarning("the main window is %dx%d, not full screen", mainWindowSize().width(),
                 mainWindowSize().height());
        return false;
    }
    return true;
}

void SessionToolsE2eTest::endSessionJourney()
{
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("focusSessionToken"), QStringLiteral("e2e-focus"));
    config.insert(QStringLiteral("examStatusToken"), QStringLiteral("e2e-exam"));
    config.insert(QStringLiteral("examPollIntervalMs"), 2000);
    // Set before the program starts, so that no poll can find the exam inactive first. With a poll
    // every 2 seconds, the 20 and 30 second waits below leave room for about ten polls or more.
    server->state.insert(QStringLiteral("examActive"), true);

    QProcess process;
    QVERIFY2(startVeltrana(process, config), "the session did not start");
    // The click must not come earlier: until the program has seen the exam, nothing would hold the
    // session back and the refusal box would not appear.
    QVERIFY2(testsupport::waitFor([] { return logHas(QStringLiteral("exam_lockdown_engaged")); }, 30000),
             "the running exam was not seen");
    activateMainWindow();
    xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("400")});
    QTest::qWait(1500); // let the page and the badge paint for the picture
    screenshot(QStringLiteral("focus-badge.png"));

    // While the exam runs, the toolbar button and the key are both refused.
    QVERIFY2(revealToolbar(), "the toolbar did not appear at the top edge");
    screenshot(QStringLiteral("toolbar.png"));
    clickEndSession();
    QVERIFY2(testsupport::waitForWindow(QStringLiteral("Exam in progress"), 20000),
             "no refusal box after the toolbar click");
    QVERIFY(testsupport::answerWindow(QStringLiteral("Exam in progress")));
    // Both refusals use the same window title. If the first box were still open, the wait after
    // the key press would find it and pass without the key having done anything.
    QVERIFY(testsupport::waitFor(
        [] { return !testsupport::windowExists(QStringLiteral("Exam in progress")); }, 10000));

    pressKeys(QStringLiteral("ctrl+alt+shift+F12"));
    QVERIFY2(testsupport::waitForWindow(QStringLiteral("Exam in progress"), 20000),
             "no refusal box after Ctrl+Alt+Shift+F12");
    QVERIFY(testsupport::answerWindow(QStringLiteral("Exam in progress")));
    QVERIFY(testsupport::waitFor(
        [] { return !testsupport::windowExists(QStringLiteral("Exam in progress")); }, 10000));
    QCOMPARE(process.state(), QProcess::Running);
    QVERIFY(!logHas(QStringLiteral("secure_session_ended")));

    // The exam ends; the next poll unlocks and the same click ends the session.
    server->state.insert(QStringLiteral("examActive"), false);
    QVERIFY2(testsupport::waitFor([] { return logHas(QStringLiteral("exam_lockdown_released")); }, 20000),
             "the lock was not released");
    QVERIFY2(revealToolbar(), "the toolbar did not appear the second time");
    clickEndSession();
    QVERIFY2(testsupport::waitForWindow(QStringLiteral("Session ended"), 20000), "no summary box");
    // The report's answer arrives while the summary box is open.
    QVERIFY(testsupport::waitFor([] { return logHas(QStringLiteral("focus_session_posted")); }, 15000));
    QVERIFY(testsupport::answerWindow(QStringLiteral("Session ended")));
    QVERIFY2(testsupport::waitForExit(process, 20000), "the program kept running");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    const QStringList types = testsupport::logTypes();
    // The last two entries show the order: the end is logged first, then the answer to the report.
    // The events awaited above are already in the log, so the start index cannot be negative.
    QCOMPARE(types.mid(types.size() - 2),
             (QStringList{QStringLiteral("secure_session_ended"), QStringLiteral("focus_session_posted")}));
    QCOMPARE(types.count(QStringLiteral("secure_session_ended")), 1);

    const QList<QJsonObject> posts =
        testsupport::recordedRequests(*server, QStringLiteral("/actions/focus-sessions"));
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.first().value(QStringLiteral("authorization")).toString(),
             QStringLiteral("Bearer e2e-focus"));
    const QJsonObject body =
        QJsonDocument::fromJson(posts.first().value(QStringLiteral("body")).toString().toUtf8()).object();
    // Eight is the sum of the four numbers and four strings checked below, so an additional field
    // in the report fails here.
    QCOMPARE(body.size(), 8);
    for (const QString &key :
         {QStringLiteral("durationSeconds"), QStringLiteral("focusLostCount"),
          QStringLiteral("pomodoroBreakIntervals"), QStringLiteral("pomodoroWorkIntervals")}) {
        QVERIFY2(body.value(key).isDouble(), qPrintable(key));
        // toInteger() gives 0 for a number that is not whole, so 12.5 is compared with 0 and
        // fails, while 12 is compared with 12.
        QCOMPARE(body.value(key).toDouble(), double(body.value(key).toInteger()));
        QVERIFY(body.value(key).toInteger() >= 0);
    }
    for (const QString &key : {QStringLiteral("endedAt"), QStringLiteral("startedAt"),
                               QStringLiteral("urlAtEnd"), QStringLiteral("urlAtStart")})
        QVERIFY2(body.value(key).isString(), qPrintable(key));
    QCOMPARE(body.value(QStringLiteral("urlAtStart")).toString(),
             server->baseUrl().toString() + QStringLiteral("/"));
    QVERIFY(QDateTime::fromString(body.value(QStringLiteral("startedAt")).toString(), Qt::ISODateWithMs)
                .isValid());
}

void SessionToolsE2eTest::companionJourney()
{
    QProcess process;
    // The desktop's clipboard, so this process can read the prompt; tst_e2e_clipboard pastes it in
    // the session's own.
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("clipboardPolicy"), QStringLiteral("system"));
    QVERIFY2(startVeltrana(process, config), "the session did not start");
    // Number of log entries once the session is up. Later checks use mid(mark), so full-screen
    // events from the start phase do not count against the tiling.
    const int mark = int(testsupport::logTypes().size());

    pressKeys(QStringLiteral("ctrl+alt+g"));
    QVERIFY2(
        testsupport::waitFor(
            [&] { return !testsupport::recordedRequests(*server, QStringLiteral("/chatgpt/")).isEmpty(); },
            30000),
        "the ChatGPT window did not load");
    const QString prompt = QStringLiteral("I'm working on: Tracker (%1)")
                               .arg(server->baseUrl().toString() + QStringLiteral("/"));
    QVERIFY2(testsupport::waitFor([&] { return QGuiApplication::clipboard()->text() == prompt; }, 10000),
             qPrintable(QGuiApplication::clipboard()->text()));
    const QList<QJsonObject> chats = testsupport::recordedRequests(*server, QStringLiteral("/chatgpt/"));
    QCOMPARE(chats.size(), 1);
    // The expected query holds the prompt unescaped, so its spaces and apostrophe are compared in
    // decoded form with the text that was put on the clipboard.
    QCOMPARE(chats.first().value(QStringLiteral("query")).toString(), QStringLiteral("q=") + prompt);

    // Tile beside ChatGPT, then back to full screen: neither step counts as leaving full screen.
    pressKeys(QStringLiteral("ctrl+alt+t"));
    // The test has no request or log entry to wait for after tiling, so a fixed pause gives the
    // window manager time to move both windows before the next key press.
    QTest::qWait(1500);
    screenshot(QStringLiteral("tiled.png"));
    pressKeys(QStringLiteral("ctrl+alt+t"));
    QTest::qWait(1500);
    // Still one request: tiling and untiling must keep the existing ChatGPT window and not load it
    // again.
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/chatgpt/")).size(), 1);
    QVERIFY2(!testsupport::logTypes().mid(mark).contains(QStringLiteral("fullscreen_exit_blocked")),
             qPrintable(testsupport::logTypes().mid(mark).join(QLatin1Char(','))));

    // No exam is active in this journey, so the key combination that was refused in
    // endSessionJourney() ends the session at once.
    pressKeys(QStringLiteral("ctrl+alt+shift+F12"));
    QVERIFY2(testsupport::waitForWindow(QStringLiteral("Session ended"), 20000), "no summary box");
    QVERIFY(testsupport::answerWindow(QStringLiteral("Session ended")));
    QVERIFY(testsupport::waitFor([] { return logHas(QStringLiteral("secure_session_ended")); }, 10000));
    // The companion window keeps the process alive until it is closed too.
    QTest::qWait(500);
    QCOMPARE(process.state(), QProcess::Running);
    closeVisibleWindowsOf(testsupport::sessionProcessId(process.processId()));
    QVERIFY2(testsupport::waitForExit(process, 20000),
             "the program kept running after the last window closed");
    QCOMPARE(process.exitCode(), 0);
    // Checked a second time because ending the session and closing the windows could also have
    // logged a blocked exit after the first check.
    QVERIFY(!testsupport::logTypes().mid(mark).contains(QStringLiteral("fullscreen_exit_blocked")));
}

VELTRANA_TEST_MAIN(SessionToolsE2eTest)

#include "tst_e2e_sessiontools.moc"
