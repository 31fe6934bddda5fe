// A monitor added and removed during the session (xrandr under Xvfb), then the session ended: the
// program ends cleanly, posts its report and shows the summary, whether or not the second monitor
// locked the session.
#include "core/SecurityEventLog.h"
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {

// The listing opens with a heading line, then has one line per monitor, so mid(1) leaves only the
// monitors: three lines of output give a size of 2. If the tool cannot run, the output and the
// list are empty, and the size comparisons in the tests fail.
QStringList monitors()
{
    QProcess xrandr;
    xrandr.start(QStringLiteral("xrandr"), {QStringLiteral("--listmonitors")});
    xrandr.waitForFinished(10000);
    return QString::fromUtf8(xrandr.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .mid(1);
}

// True needs both an end within 10 seconds and exit code 0. The order of the two matters: the exit
// code means something only once the process has finished.
bool xrandr(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xrandr"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

} // namespace

// Each data row launches its own program process, while the one server made in initTestCase lasts
// for all rows. A row therefore has to clear the log file and the recorded requests before it
// launches anything.
class MonitorsE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void endAfterMonitorCameAndWent_data();
    void endAfterMonitorCameAndWent();

private:
    std::unique_ptr<DemoServer> server;
};

void MonitorsE2eTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    server = testsupport::startDemoServer();
    // The steps below expect two monitors after the add and one after the removal, so the display
    // has to begin with exactly one.
    QCOMPARE(monitors().size(), 1);
}

void MonitorsE2eTest::endAfterMonitorCameAndWent_data()
{
    // The fault showed in two runs of three, and in every run once the session had locked; every
    // run must end cleanly.
    QTest::addColumn<bool>("singleMonitorRequired");
    // The run number goes into the row name alone; the three rows repeat the same steps with the
    // same data.
    for (int run = 1; run <= 3; ++run)
        QTest::addRow("allowed, run %d", run) << false;
    for (int run = 1; run <= 3; ++run)
        QTest::addRow("locked, run %d", run) << true;
}

void MonitorsE2eTest::endAfterMonitorCameAndWent()
{
    QFETCH(bool, singleMonitorRequired);
    // A start entry left from the row before would satisfy the first wait at once, and a report
    // left in the list would make the final count 2 instead of 1.
    QFile::remove(SecurityEventLog::defaultPath());
    server->recorded = QJsonArray();
    QJsonObject config = testsupport::baseConfig(*server);
    // Allowed, the second monitor is only a change of screens; required single, it locks the session.
    config.insert(QStringLiteral("requireSingleMonitor"), singleMonitorRequired);
    config.insert(QStringLiteral("focusSessionToken"), QStringLiteral("e2e-monitors"));
    const QString path = testsupport::writeJsonFile(QStringLiteral("monitors.json"), config);

    // Local on purpose of its lifetime: when a failed check returns early, the destructor kills
    // the program, so the next row does not meet it on the screen.
    QProcess veltrana;
    veltrana.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    veltrana.start(testsupport::veltranaPath(),
                   {QStringLiteral("-c"), QStringLiteral("monitors"), QStringLiteral("-f"), path});
    QVERIFY(veltrana.waitForStarted(10000));
    QVERIFY(testsupport::waitFor([] { return testsupport::logHas(QStringLiteral("secure_session_started")); },
                                 60000));
    QVERIFY(testsupport::waitFor(
        [this] { return !testsupport::recordedRequests(*server, QStringLiteral("/")).isEmpty(); }, 60000));

    // The geometry reads width/mm x height/mm + x + y: an area of 640 by 800 pixels starting at x
    // 640. "none" ties it to no output, so the display needs no second one.
    QVERIFY(xrandr({QStringLiteral("--setmonitor"), QStringLiteral("E2E-SECOND"),
                    QStringLiteral("640/1x800/1+640+0"), QStringLiteral("none")}));
    QCOMPARE(monitors().size(), 2);
    if (singleMonitorRequired)
        QVERIFY(testsupport::waitFor([] { return testsupport::logHas(QStringLiteral("session_locked")); },
                                     20000));
    // With a second monitor allowed, no log entry is awaited, so a fixed pause gives the program
    // time to handle the change before the monitor goes again.
    QTest::qWait(1500);
    QVERIFY(xrandr({QStringLiteral("--delmonitor"), QStringLiteral("E2E-SECOND")}));
    QCOMPARE(monitors().size(), 1);
    QTest::qWait(1500);
    // The lock's box was open while the monitor went.
    if (singleMonitorRequired)
        QVERIFY(testsupport::answerWindow(QStringLiteral("Assessment locked")));
    QCOMPARE(veltrana.state(), QProcess::Running);

    testsupport::activateWindow(testsupport::sessionWindowTitle());
    testsupport::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+F12")});
    // The wait also stops when the program has ended or logged a crash, so a bad ending shows at
    // once instead of after 30 seconds. A true result therefore does not prove that the box is
    // there; the next check rules out the other two cases.
    const bool summary = testsupport::waitFor(
        [&] {
            return testsupport::windowExists(QStringLiteral("Session ended")) ||
                   veltrana.state() == QProcess::NotRunning ||
                   testsupport::logHas(QStringLiteral("session_crashed"));
        },
        30000);
    QVERIFY2(summary && veltrana.state() == QProcess::Running &&
                 !testsupport::logHas(QStringLiteral("session_crashed")),
             qPrintable(QStringLiteral("exit status %1, code %2, crashes: %3")
                            .arg(veltrana.exitStatus())
                            .arg(veltrana.exitCode())
                            .arg(testsupport::logDetails(QStringLiteral("session_crashed")).join(u','))));
    // The report went out before the box.
    QVERIFY(testsupport::waitFor(
        [this] {
            return !testsupport::recordedRequests(*server, QStringLiteral("/actions/focus-sessions"))
                        .isEmpty();
        },
        15000));
    QVERIFY(testsupport::answerWindow(QStringLiteral("Session ended")));
    QVERIFY(testsupport::waitFor([&] { return veltrana.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(veltrana.exitStatus(), QProcess::NormalExit);
    QCOMPARE(veltrana.exitCode(), 0);
    // Counted again after the exit, because the wait above accepts one report or more and a second
    // could still arrive while the program closes.
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/actions/focus-sessions")).size(), 1);
    const QStringList types = testsupport::logTypes();
    QVERIFY2(!types.contains(QStringLiteral("session_crashed")), qPrintable(types.join(QLatin1Char(','))));
    QCOMPARE(types.count(QStringLiteral("secure_session_started")), 1);
}

VELTRANA_TEST_MAIN(MonitorsE2eTest)

#include "tst_e2e_monitors.moc"
