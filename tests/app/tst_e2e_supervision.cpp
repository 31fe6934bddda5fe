// The supervising process keeps the session up: the real executable under Xvfb and openbox, the
// session process killed for real, the window manager's view of the windows, the notice's pixels.
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Both notice tests find the window by this title and ask again on each poll, because a notice
// that was destroyed may come back under another window id.
const QString noticeTitle = QStringLiteral("Session stopped");

// The details of the logged crashes, oldest first. Tests that count them take the size before
// starting the program and compare with that mark, so entries already in the log do not disturb
// them.
QStringList crashDetails()
{
    return testsupport::logDetails(QStringLiteral("session_crashed"));
}

// Share of the screen in the notice's background, sampled at every other pixel.
double noticeShare(const QImage &shot)
{
    // rgb() gives an opaque value and the comparison is exact, so pixels blended at the edges of
    // the text do not count as background.
    const QRgb background = QColor(0x8b, 0x10, 0x10).rgb();
    qint64 backgroundPixels = 0, sampled = 0;
    for (int y = 0; y < shot.height(); y += 2) {
        for (int x = 0; x < shot.width(); x += 2) {
            backgroundPixels += shot.pixel(x, y) == background;
            ++sampled;
        }
    }
    // A null screenshot has no width and no height, so nothing is sampled. The share is then 0.0
    // instead of a division by zero, and noticeInFront fails its 0.8 limit.
    return sampled ? double(backgroundPixels) / double(sampled) : 0.0;
}

// The notice mapped, full screen, in front, and what the screen shows.
bool noticeInFront(const QString &notice)
{
    // Evaluated from left to right and stopped at the first failure: an empty id is never passed
    // to an X query, and the screenshot is taken only once the window's own state fits. A
    // minimised window has WM_STATE Iconic, not Normal. The active window is compared as text, so
    // the id must be in the form xdotool prints.
    return !notice.isEmpty() && testsupport::isFullScreen(notice) &&
           testsupport::xProperty(notice, QStringLiteral("WM_STATE")).contains(QStringLiteral("Normal")) &&
           testsupport::toolOutput(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}) ==
               notice &&
           noticeShare(testsupport::importScreenshot()) > 0.8;
}

} // namespace

// Starts the real program, finds the session process through its window, kills it and follows the
// result in the log, the X windows and the exit code. initTestCase prepares the server and the
// configuration that the tests share, while each test starts and ends a program of its own. A
// program terminated while a session runs must exit with 0; one terminated while it shows the
// notice must exit with 1.
class SupervisionE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void crashedSessionComesBack_data();
    void crashedSessionComesBack();
    void repeatedCrashesLeaveNoticeThatStays();
    void sessionIsTheSupervisorForked();
    void noticeHoldsTheScreen();

private:
    bool start(QProcess &process);
    std::unique_ptr<DemoServer> server;
    // Written once in initTestCase and only read afterwards, so every program started here runs
    // with the same configuration.
    QString configPath;
};

void SupervisionE2eTest::initTestCase()
{
    // The server has to exist first: baseConfig dereferences it to build the configuration written
    // next.
    server = testsupport::startDemoServer();
    configPath =
        testsupport::writeJsonFile(QStringLiteral("supervised.json"), testsupport::baseConfig(*server));
}

// Success means only that the supervising process was started within ten seconds. The session
// comes up later, so callers still have to wait for its window.
bool SupervisionE2eTest::start(QProcess &process)
{
    // The program's output goes straight to the test's own, which keeps its messages in the test
    // log and leaves no pipe to be read.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(testsupport::veltranaPath(), {QStringLiteral("--candidate"), QStringLiteral("watched"),
                                                QStringLiteral("--config"), configPath});
    return process.waitForStarted(10000);
}

// The session child is a copy of the already loaded supervisor, not the program loaded a second
// time: nothing was executed with the child's mark in its environment. Started under another
// name, the session still carries the program's.
void SupervisionE2eTest::sessionIsTheSupervisorForked()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    // Linux takes a process's comm from the file name it was executed by. Started through this
    // link, the supervisor is called exam-shell, which tells its name apart from the one the
    // session must carry.
    const QString alias = directory.filePath(QStringLiteral("exam-shell"));
    QVERIFY(QFile::link(testsupport::veltranaPath(), alias));
    QProcess process;
    // Declared after the process and therefore destroyed before it, also when a failed check
    // returns from the test early.
    const testsupport::Reaper reaper{process};
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(alias, {QStringLiteral("--candidate"), QStringLiteral("watched"),
                          QStringLiteral("--config"), configPath});
    QVERIFY(process.waitForStarted(10000));
    const qint64 session = testsupport::waitForSessionWindow(process.processId(), 0, 30000);
    QVERIFY2(session > 0, "no full-screen session window");

    // A file that cannot be opened yields an empty array, the same as an empty file, so callers
    // have to rule that out themselves.
    const auto procFile = [](qint64 pid, const char *name) {
        QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray environment = procFile(session, "environ");
    // Without this check an unreadable file would pass the next one, since an empty array does not
    // contain the mark either.
    QVERIFY(!environment.isEmpty());
    // On Linux, environ shows the block a process was executed with, and a forked child keeps its
    // parent's. The mark could stand here only if the session had been executed with it.
    QVERIFY2(!environment.contains("VELTRANA_SESSION_OF="), "the session was executed again");
    // A fork inherits comm, so the session would read exam-shell if it did not set its own name.
    // The file ends in a line break, hence trimmed().
    QCOMPARE(procFile(session, "comm").trimmed(), QByteArray("veltrana"));
    QCOMPARE(procFile(process.processId(), "comm").trimmed(), QByteArray("exam-shell"));

    process.terminate();
    QVERIFY(testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(process.exitCode(), 0);
}

// Qt Test runs the test once for each row. SIGKILL cannot be caught, so for that row the logged
// detail cannot come from a handler inside the session.
void SupervisionE2eTest::crashedSessionComesBack_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("detail");
    QTest::newRow("SIGSEGV") << int(SIGSEGV) << "signal 11 (SIGSEGV)";
    QTest::newRow("SIGKILL") << int(SIGKILL) << "signal 9 (SIGKILL)";
    QTest::newRow("SIGABRT") << int(SIGABRT) << "signal 6 (SIGABRT)";
}

void SupervisionE2eTest::crashedSessionComesBack()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, detail);

    // Taken before the start. With 2 entries already logged, the wait below succeeds at exactly 3.
    const qsizetype crashMark = crashDetails().size();
    QProcess process;
    const testsupport::Reaper reaper{process};
    QVERIFY(start(process));
    const qint64 first = testsupport::waitForSessionWindow(process.processId(), 0, 30000);
    QVERIFY2(first > 0, "no full-screen session window");
    // The window must belong to a child; otherwise the kill below would hit the supervising
    // process itself.
    QVERIFY(first != process.processId());

    QCOMPARE(::kill(pid_t(first), signalNumber), 0);
    QVERIFY2(testsupport::waitFor([&] { return crashDetails().size() == crashMark + 1; }, 15000),
             "crash not logged");
    QCOMPARE(crashDetails().last(), detail);
    const QJsonObject crash = testsupport::readLogEvents().last();
    QCOMPARE(crash.value(QStringLiteral("candidateId")).toString(), QStringLiteral("watched"));

    // Passing the killed process makes the wait look for a different one.
    const qint64 second = testsupport::waitForSessionWindow(process.processId(), first, 30000);
    QVERIFY2(second > 0, "the session did not come back full screen");
    QCOMPARE(process.state(), QProcess::Running);
    // The restarted session is a session like the first: it starts and logs as one.
    QVERIFY(testsupport::waitFor(
        [] {
            // Cuts off what was logged before the crash, or the first session's start would
            // satisfy the check at once. With started, crashed, started, lastIndexOf gives 1 and
            // the remaining list still holds the second start.
            const QStringList types = testsupport::logTypes();
            return types.mid(types.lastIndexOf(QStringLiteral("session_crashed")))
                .contains(QStringLiteral("secure_session_started"));
        },
        20000));

    process.terminate();
    QVERIFY(testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(testsupport::logTypes().last(), QStringLiteral("secure_session_ended"));
}

void SupervisionE2eTest::repeatedCrashesLeaveNoticeThatStays()
{
    const qsizetype crashMark = crashDetails().size();
    QProcess process;
    const testsupport::Reaper reaper{process};
    QVERIFY(start(process));
    qint64 session = 0;
    // Three restarts are allowed; the fourth crash in a row gives up.
    for (int crash = 1; crash <= 4; ++crash) {
        // Each round hands over the process killed in the round before, so a dead session is not
        // taken for its successor. The first round has none and passes 0.
        session = testsupport::waitForSessionWindow(process.processId(), session, 30000);
        QVERIFY2(session > 0, qPrintable(QStringLiteral("no session before crash %1").arg(crash)));
        QCOMPARE(::kill(pid_t(session), SIGSEGV), 0);
        // Keeps the rounds in step: with a mark of 5, round 3 goes on only when the log holds
        // exactly 8 crashes.
        QVERIFY(testsupport::waitFor([&] { return crashDetails().size() == crashMark + crash; }, 15000));
    }

    QString notice;
    QVERIFY2(testsupport::waitFor(
                 [&] {
                     notice = testsupport::windowId(noticeTitle);
                     return !notice.isEmpty() && testsupport::isFullScreen(notice);
                 },
                 20000),
             "no full-screen notice");
    // The notice belongs to the supervising process, which is why it can stand while no session
    // process is left.
    QCOMPARE(testsupport::windowPid(notice), process.processId());
    QCOMPARE(testsupport::sessionProcessId(process.processId(), 0), 0);

    // Asked to close as the candidate would: it stays.
    testsupport::runTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), notice});
    // The key press goes to the window in focus, so the notice is activated first, and --sync
    // waits until it is.
    testsupport::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), notice});
    testsupport::xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    // The expected result is that nothing happens, which cannot be polled for. The fixed wait
    // gives a wrong close or restart time to show.
    QTest::qWait(3000);
    // The same id means that the window stayed, not that it was closed and made anew.
    QCOMPARE(testsupport::windowId(noticeTitle), notice);
    QVERIFY(testsupport::isFullScreen(notice));
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(crashDetails().size(), crashMark + 4);

    // The screen shows the notice: its background nearly everywhere, light text in the middle.
    const QImage shot = testsupport::importScreenshot();
    QVERIFY(!shot.isNull());
    // With VELTRANA_SCREENSHOT_DIR set, the notice is kept for the documentation.
    if (const QString dir = qEnvironmentVariable("VELTRANA_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(QDir(dir).filePath(QStringLiteral("crash-notice.png")));
    const QRgb background = QColor(0x8b, 0x10, 0x10).rgb();
    qint64 backgroundPixels = 0;
    qint64 lightPixels = 0;
    for (int y = 0; y < shot.height(); y += 2) {
        for (int x = 0; x < shot.width(); x += 2) {
            const QColor pixel(shot.pixel(x, y));
            backgroundPixels += shot.pixel(x, y) == background;
            // Only the middle third counts: at a height of 1080 that is y between 360 and 720. The
            // background's own lightness is about 77 of 255, far below the limit, so it adds
            // nothing here.
            lightPixels += pixel.lightness() > 200 && y > shot.height() / 3 && y < shot.height() * 2 / 3;
        }
    }
    const qint64 sampled = qint64(shot.width() / 2) * (shot.height() / 2);
    // Multiplied before dividing, since these are integers. A 1920 by 1080 screen gives 960 * 540
    // = 518400 samples, of which more than 414720 must be background.
    QVERIFY2(backgroundPixels > sampled * 8 / 10, qPrintable(QString::number(backgroundPixels)));
    QVERIFY2(lightPixels > 200, qPrintable(QString::number(lightPixels)));

    process.terminate();
    QVERIFY(testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
}

// The notice keeps the screen against the window manager and other clients, as the session window
// does: one notice, tried in turn.
void SupervisionE2eTest::noticeHoldsTheScreen()
{
    QProcess process;
    const testsupport::Reaper reaper{process};
    QVERIFY(start(process));
    qint64 session = 0;
    for (int crash = 1; crash <= 4; ++crash) {
        session = testsupport::waitForSessionWindow(process.processId(), session, 30000);
        QVERIFY2(session > 0, qPrintable(QStringLiteral("no session before crash %1").arg(crash)));
        QCOMPARE(::kill(pid_t(session), SIGSEGV), 0);
        // Satisfied by a successor as well as by no session at all, so it also holds after the
        // fourth crash, when nothing is restarted.
        QVERIFY(testsupport::waitFor(
            [&] { return testsupport::sessionProcessId(process.processId(), 0) != session; }, 15000));
    }
    QString notice;
    QVERIFY2(testsupport::waitFor(
                 [&] {
                     notice = testsupport::windowId(noticeTitle);
                     return noticeInFront(notice);
                 },
                 20000),
             "no notice in front");
    // 4294967295 is 0xFFFFFFFF, the value by which a window is on all desktops. Without it the
    // desktop switch below could leave the notice behind.
    QVERIFY(testsupport::xProperty(notice, QStringLiteral("_NET_WM_DESKTOP"))
                .endsWith(QStringLiteral("4294967295")));

    // The order matters: the switch back undoes the first switch, and the last row needs the
    // window that replaces the destroyed one. %1 stands for the notice's id at the time the row
    // runs.
    const struct
    {
        const char *name;
        QString program;
        QStringList arguments;
    } escapes[] = {
        {"desktop switch", QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("1")}},
        {"minimise", QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QStringLiteral("%1")}},
        {"switch back", QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("0")}},
        {"destroy", QStringLiteral("xdotool"), {QStringLiteral("windowclose"), QStringLiteral("%1")}},
        {"minimise the new window",
         QStringLiteral("xdotool"),
         {QStringLiteral("windowminimize"), QStringLiteral("%1")}},
    };
    for (const auto &escape : escapes) {
        QStringList arguments = escape.arguments;
        // Works on a copy, so the table keeps its placeholder. The id is the one found at the end
        // of the previous round, which after "destroy" is that of the new window.
        arguments.replaceInStrings(QStringLiteral("%1"), notice);
        testsupport::runTool(escape.program, arguments);
        // Checked at once, the notice might still look untouched because the tool's request has
        // not taken effect yet.
        QTest::qWait(500);
        QVERIFY2(testsupport::waitFor(
                     [&] {
                         notice = testsupport::windowId(noticeTitle);
                         return noticeInFront(notice);
                     },
                     20000),
                 escape.name);
        QCOMPARE(testsupport::windowPid(notice), process.processId());
    }
    // None of the attempts may have brought a session back behind the notice.
    QCOMPARE(testsupport::sessionProcessId(process.processId(), 0), 0);

    process.terminate();
    QVERIFY(testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
}

VELTRANA_TEST_MAIN(SupervisionE2eTest)
#include "tst_e2e_supervision.moc"
