// Every outgoing request against a server that misbehaves: refused, stalled, 401, 500, HTML,
// 50 MiB, truncated. The program keeps running, state changes only where the rules say, and the
// memory it holds stays bounded.
#include "core/ConfigLoader.h"
#include "core/NetworkRequest.h"
#include "core/TlsTrust.h"
#include "core/TrackerRequest.h"
#include "DemoServer.h"
#include "problems/InfoOverlay.h"
#include "problems/LeetCodePalette.h"
#include "ProblemsTestAccess.h"
#include "RawHttpsServer.h"
#include "session/ExamLock.h"
#include "session/MainWindow.h"
#include "session/SessionEnd.h"
#include "SessionFixture.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "update/InstallerDownload.h"
#include "update/UpdateChecker.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

namespace {

// A report as at the end of a two-minute session.
void postReport(MainWindow &window)
{
    // The start lies 120 seconds back, so the report has a real duration without the test having
    // to wait for one.
    window.sessionEnd().record().sessionStartedAt = QDateTime::currentDateTimeUtc().addSecs(-120);
    window.sessionEnd().postFocusSession();
}

// Returns the number behind one field of the process's own status, as the Linux proc filesystem
// lists it. The key must include its colon, because lines are matched by prefix. An unreadable
// file and an absent field both give 0.
qint64 statusKiB(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // With the key "VmHWM:", the line "VmHWM:   51200 kB" is cut to "51200 kB" after trimming,
        // and the part before the space gives 51200.
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// The kernel's high-water mark of resident memory. It does not fall when memory is freed, so a
// buffer that was allocated and released between two readings still shows in their difference.
qint64 peakResidentKiB()
{
    return statusKiB("VmHWM:");
}

// Each open descriptor of the process has an entry in this directory. Listing it may itself hold a
// descriptor for a moment, so compare two results with each other rather than reading one as an
// exact count.
int openDescriptors()
{
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// Builds a window whose ordinary settings point at the demo server, while one token and one
// address are replaced, so a single kind of request goes to a server the test brings itself. The
// caller owns the returned window.
MainWindow *windowWith(const DemoServer &server, const QString &key, const QString &token,
                       const QString &urlKey, const QUrl &url)
{
    QJsonObject c = testsupport::baseConfig(server);
    c.insert(key, token);
    c.insert(urlKey, url.toString());
    return new MainWindow(testsupport::SessionFixture::configFrom(c), QStringLiteral("cand"));
}

// A loopback port nobody listens on.
quint16 closedPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port.
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close(), since serverPort() is 0 once the server no longer listens.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Each string is at once the name of a test row, the value the tests branch on and, except for
// "refused", the value handed to the demo server. A new fault therefore has to be known to the
// server too.
const QStringList faults{QStringLiteral("refused"),  QStringLiteral("stall"), QStringLiteral("401"),
                         QStringLiteral("500"),      QStringLiteral("html"),  QStringLiteral("huge"),
                         QStringLiteral("truncated")};

} // namespace

// Qt Test runs a slot with a matching _data slot once per row, so the first seven tests repeat for
// each fault. The last four have no rows and set up their own misbehaving server.
class FaultInjectionTest : public testsupport::SessionFixture
{
    Q_OBJECT
private slots:
    void trackerRequest_data();
    void trackerRequest();
    void examStatusKeepsState_data();
    void examStatusKeepsState();
    void focusReport_data();
    void focusReport();
    void updateCheck_data();
    void updateCheck();
    void problemList_data();
    void problemList();
    void infoPanel_data();
    void infoPanel();
    void installerDownload_data();
    void installerDownload();
    void memoryStaysBounded();
    void examPollsShareOneConnection();
    void slowTrackerStaysBounded();
    void redirectedReportIsNotDelivered();

private:
    QUrl urlFor(const QString &fault, const QString &path);
    void addFaultRows();
};

// Arranges the fault and returns the address that shows it. "refused" only moves the address to a
// closed port. The others leave the port alone and store an entry such as "fault:/actions/profile"
// = "html" in the demo server's state, so the call must come before the request.
QUrl FaultInjectionTest::urlFor(const QString &fault, const QString &path)
{
    QUrl url = server->baseUrl();
    url.setPath(path);
    if (fault == QLatin1String("refused"))
        url.setPort(closedPort());
    else
        server->state.insert(QStringLiteral("fault:") + path, fault);
    return url;
}

void FaultInjectionTest::addFaultRows()
{
    QTest::addColumn<QString>("fault");
    for (const QString &fault : faults)
        QTest::newRow(qPrintable(fault)) << fault;
}

void FaultInjectionTest::trackerRequest_data()
{
    addFaultRows();
}

void FaultInjectionTest::trackerRequest()
{
    QFETCH(QString, fault);
    network::Reply *reply = network::send(
        tracker::makeRequest(urlFor(fault, QStringLiteral("/actions/profile")), QStringLiteral("tok")),
        network::policy::trackerJson);
    QSignalSpy finished(reply, &network::Reply::finished);
    // The five extra seconds let the stalled row end through the request's own timeout, not
    // through the test's.
    QVERIFY(finished.wait(network::policy::trackerJson.transferTimeoutMs + 5000));
    const QByteArray body = reply->readAll();
    // Error bodies may be JSON; callers look at the error state first.
    if (fault != QLatin1String("401") && fault != QLatin1String("500"))
        QVERIFY(tracker::replyObject(body).isEmpty());
    // The HTML page arrives with status 200, so the transfer itself counts as a success. Only the
    // empty object parsed above shows that the answer was useless.
    if (fault == QLatin1String("html")) {
        QCOMPARE(reply->error(), QNetworkReply::NoError);
    } else {
        QVERIFY(reply->error() != QNetworkReply::NoError);
        QVERIFY(!reply->errorText().isEmpty());
    }
    // 8388608 bytes are 8 * 1024 * 1024. The reply has to stop there, far short of the 50 MiB on
    // offer, and what can be read from it may not exceed that limit either.
    if (fault == QLatin1String("huge")) {
        QCOMPARE(reply->errorText(), QStringLiteral("The answer is larger than 8388608 bytes"));
        QVERIFY(body.size() <= network::policy::trackerJson.maxReplyBytes);
    }
    delete reply;
}

void FaultInjectionTest::examStatusKeepsState_data()
{
    addFaultRows();
}

void FaultInjectionTest::examStatusKeepsState()
{
    QFETCH(QString, fault);
    // Both starting states are needed: a fault that always unlocked, or always locked, would go
    // unnoticed with one of them.
    for (const bool lockedBefore : {false, true}) {
        QJsonObject c = testsupport::baseConfig(*server);
        c.insert(QStringLiteral("examStatusToken"), QStringLiteral("exam-token"));
        c.insert(QStringLiteral("examStatusUrl"),
                 urlFor(fault, QStringLiteral("/actions/exam-status")).toString());
        MainWindow window(testsupport::SessionFixture::configFrom(c), QStringLiteral("cand"));
        ExamLockTestAccess::setLocked(window.examLock(), lockedBefore);
        window.examLock().poll();
        // Long enough for the stall to hit the transfer timeout.
        QTest::qWait(fault == QLatin1String("stall") ? network::policy::trackerJson.transferTimeoutMs + 1500
                                                     : 1500);
        QCOMPARE(window.examLock().isLocked(), lockedBefore);
        // The log is checked as well as the state, because a lock that was switched and switched
        // back would end up looking unchanged.
        const QStringList types = testsupport::logTypes();
        QVERIFY(!types.contains(QStringLiteral("exam_lockdown_engaged")));
        QVERIFY(!types.contains(QStringLiteral("exam_lockdown_released")));
    }
}

void FaultInjectionTest::focusReport_data()
{
    addFaultRows();
}

void FaultInjectionTest::focusReport()
{
    QFETCH(QString, fault);
    QJsonObject c = testsupport::baseConfig(*server);
    c.insert(QStringLiteral("focusSessionToken"), QStringLiteral("focus-token"));
    c.insert(QStringLiteral("focusSessionEndpoint"),
             urlFor(fault, QStringLiteral("/actions/focus-sessions")).toString());
    MainWindow window(testsupport::SessionFixture::configFrom(c), QStringLiteral("cand"));
    postReport(window);
    // Delivery is judged by the transfer, not by the body, so an HTML page with status 200 counts
    // as posted. Each other fault has to be logged as a failure.
    const QString expected = fault == QLatin1String("html") ? QStringLiteral("focus_session_posted")
                                                            : QStringLiteral("focus_session_post_failed");
    QVERIFY2(testsupport::waitFor([&] { return testsupport::logTypes().contains(expected); },
                                  network::policy::trackerJson.transferTimeoutMs + 5000),
             qPrintable(testsupport::logTypes().join(QLatin1Char(','))));
    // One report leaves one event, so it can't be logged as both posted and failed.
    QCOMPARE(testsupport::logTypes().size(), 1);
}

void FaultInjectionTest::updateCheck_data()
{
    addFaultRows();
}

void FaultInjectionTest::updateCheck()
{
    QFETCH(QString, fault);
    UpdateChecker checker(QStringLiteral("2.5.3"), urlFor(fault, QStringLiteral("/veltrana/version.json")),
                          nullptr);
    QSignalSpy failed(&checker, &UpdateChecker::checkFailed);
    QSignalSpy available(&checker, &UpdateChecker::updateAvailable);
    QSignalSpy upToDate(&checker, &UpdateChecker::upToDate);
    checker.check();
    // The result is not looked at here: if no signal comes within ten seconds, the count of
    // failures below is 0 and the comparison fails.
    testsupport::waitFor([&] { return failed.size() + available.size() + upToDate.size() > 0; }, 10000);
    // Here the HTML page is a failure too, unlike in the focus report, because a version has to be
    // read from the answer.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(available.size() + upToDate.size(), 0);
    QVERIFY(!failed.first().first().toString().isEmpty());
}

void FaultInjectionTest::problemList_data()
{
    addFaultRows();
}

void FaultInjectionTest::problemList()
{
    QFETCH(QString, fault);
    // A list cached by an earlier run would make the later check for a missing cache file
    // meaningless.
    QFile::remove(LeetCodePalette::cachePath());
    QUrl base = urlFor(fault, QStringLiteral("/api/problems/all/"));
    // The fault is stored under the full path, but the palette takes a base address. Clearing the
    // path keeps scheme, host and port, so the closed port of the "refused" row survives.
    base.setPath(QString());
    LeetCodePalette palette(nullptr, base);
    palette.loadProblems();
    QVERIFY(testsupport::waitFor(
        [&] {
            return LeetCodePaletteTestAccess::status(palette)->text().startsWith(QLatin1String("Couldn't"));
        },
        network::policy::problemList.transferTimeoutMs + 5000));
    // A failed load must not leave anything behind that a later start could take for a problem
    // list.
    QVERIFY(!QFile::exists(LeetCodePalette::cachePath()));
    if (fault == QLatin1String("huge"))
        QVERIFY(LeetCodePaletteTestAccess::status(palette)->text().contains(QLatin1String("larger than")));
}

void FaultInjectionTest::infoPanel_data()
{
    addFaultRows();
}

void FaultInjectionTest::infoPanel()
{
    QFETCH(QString, fault);
    // Every one of the panel's endpoints fails the same way; each tab shows what it could get.
    QUrl base = urlFor(fault, QStringLiteral("/actions/profile"));
    // Only the side effect of urlFor() matters here. In the "refused" row it stores nothing, and
    // the closed port already in the base address makes all the endpoints fail.
    for (const QString &path :
         {QStringLiteral("/actions/my-coverage-summary"), QStringLiteral("/actions/cluster-for-problem"),
          QStringLiteral("/actions/series"), QStringLiteral("/actions/pattern-fit/two-sum")})
        urlFor(fault, path);
    base.setPath(QString());
    // Declared before the panel, so that the panel, destroyed in reverse order, goes before the
    // widget it was built on.
    QWidget host;
    host.resize(1200, 800);
    InfoOverlay panel(&host, base.toString(), QStringLiteral("api-token"));
    panel.setCurrentProblem(QStringLiteral("two-sum"));
    panel.toggle();
    const QString before = InfoOverlayTestAccess::status(panel)->text();
    const int wait =
        fault == QLatin1String("stall") ? network::policy::trackerJson.transferTimeoutMs + 3000 : 3000;
    // Both conditions are needed, since the status line can change while the prerequisites are
    // still loading. A timeout is not an error in itself; the checks below decide.
    testsupport::waitFor(
        [&] {
            return InfoOverlayTestAccess::status(panel)->text() != before &&
                   !InfoOverlayTestAccess::prerequisites(panel)->text().contains(QLatin1String("Loading"));
        },
        wait);
    if (fault == QLatin1String("html")) {
        // A 200 with a page instead of JSON reads as empty answers: the tabs fall back.
        QVERIFY(!InfoOverlayTestAccess::status(panel)->text().contains(QLatin1String("Couldn't")));
    } else {
        QVERIFY2(InfoOverlayTestAccess::status(panel)->text().contains(QLatin1String("Couldn't")),
                 qPrintable(InfoOverlayTestAccess::status(panel)->text()));
    }
    if (fault == QLatin1String("huge"))
        QVERIFY(InfoOverlayTestAccess::status(panel)->text().contains(QLatin1String("larger than")));
}

void FaultInjectionTest::installerDownload_data()
{
    QTest::addColumn<QString>("fault");
    for (const QString &fault : faults) {
        // A slow installer download is not cut off (installers are large and links slow).
        if (fault != QLatin1String("stall"))
            QTest::newRow(qPrintable(fault)) << fault;
    }
}

void FaultInjectionTest::installerDownload()
{
    QFETCH(QString, fault);
    InstallerDownload download(QStringLiteral("2.6.0"), QString(64, QLatin1Char('a')), nullptr);
    QVERIFY(download.openTarget(QDir::tempPath()));
    const QString path = download.path();
    // Shows that the file was there before the download, so its absence at the end means it was
    // removed.
    QVERIFY(QFile::exists(path));
    QSignalSpy finished(&download, &InstallerDownload::finished);
    download.start(urlFor(fault, QStringLiteral("/veltrana/installer")));
    QVERIFY(finished.wait(30000));
    const InstallerDownload::Outcome outcome = download.finish();
    // The faults may end in different outcomes; what matters is that none of them passes as
    // verified.
    QVERIFY(outcome != InstallerDownload::Outcome::Verified);
    QVERIFY(!QFile::exists(path));
    // The directory around the file has to go as well, so it is one made for this download and not
    // the temporary directory itself.
    QVERIFY(!QFileInfo::exists(QFileInfo(path).absolutePath()));
}

void FaultInjectionTest::memoryStaysBounded()
{
    // The server runs in a process of its own, so only the client's memory is measured here.
    const QString readyFile = QDir::home().filePath(QStringLiteral("tracker.port"));
    QProcess tracker;
    const QString base = testsupport::startDemoTrackerProcess(tracker, readyFile, 15000);
    QVERIFY(!base.isEmpty());

    // True only if the request ended within 20 seconds and ended in an error. An oversized answer
    // that was accepted would give false.
    auto fetch = [&](const QUrl &url) {
        network::Reply *reply =
            network::send(tracker::makeRequest(url, QStringLiteral("tok")), network::policy::trackerJson);
        QSignalSpy finished(reply, &network::Reply::finished);
        // A reply that finished before the spy was attached would never signal again, so its state
        // is asked first.
        const bool done = reply->isFinished() || finished.wait(20000);
        const bool failed = reply->failed();
        delete reply;
        return done && failed;
    };
    // The server's state lives in another process and is set through a control request. The result
    // is ignored, because fetch() reports a success as false.
    fetch(QUrl(base + QStringLiteral("/__control/set?fault:/actions/my-coverage-summary=huge")));
    const QUrl huge(base + QStringLiteral("/actions/my-coverage-summary"));
    // Two fetches before the baseline let one-time allocations happen first, so that they don't
    // count as growth.
    QVERIFY(fetch(huge));
    QVERIFY(fetch(huge));
    // The peak resident size: an unbounded reader would hold at least one whole 50 MiB answer.
    const qint64 peakBefore = peakResidentKiB();
    for (int i = 0; i < 10; ++i)
        QVERIFY(fetch(huge));
    const qint64 peakGrowthKiB = peakResidentKiB() - peakBefore;
    // The limit is 30 MiB over ten fetches. If each left its 8 MiB behind, the growth would be
    // about 80 MiB.
    QVERIFY2(peakGrowthKiB < 30 * 1024, qPrintable(QString::number(peakGrowthKiB)));
    tracker.kill();
    tracker.waitForFinished(5000);
}

void FaultInjectionTest::examPollsShareOneConnection()
{
    RawHttpsServer tracker([](QSslSocket *socket, const QByteArray &) {
        RawHttpsServer::respond(socket, "200 OK", "Content-Type: application/json\r\n",
                                R"({"active":false,"status":"idle"})");
    });
    std::unique_ptr<MainWindow> window(windowWith(*server, QStringLiteral("examStatusToken"),
                                                  QStringLiteral("t"), QStringLiteral("examStatusUrl"),
                                                  tracker.url(QStringLiteral("/actions/exam-status"))));
    for (int poll = 1; poll <= 5; ++poll) {
        window->examLock().poll();
        // Waiting for each request keeps the polls one after another; overlapping ones could
        // rightly open further connections.
        QVERIFY(testsupport::waitFor([&] { return tracker.requests.size() == poll; }, 10000));
        // Gives the client time to read the answer, so the connection is idle again before the
        // next poll.
        QTest::qWait(100);
    }
    QCOMPARE(tracker.accepted, 1);
}

// At one byte a second every poll would stay open for good; each ends at the deadline instead,
// and what the polls opened is given back.
void FaultInjectionTest::slowTrackerStaysBounded()
{
    RawHttpsServer slow([](QSslSocket *socket, const QByteArray &) { RawHttpsServer::trickle(socket); });
    std::unique_ptr<MainWindow> window(windowWith(*server, QStringLiteral("examStatusToken"),
                                                  QStringLiteral("t"), QStringLiteral("examStatusUrl"),
                                                  slow.url(QStringLiteral("/actions/exam-status"))));
    // Taken once the server and the window exist, so their own descriptors belong to the baseline.
    const int descriptorsBefore = openDescriptors();
    for (int poll = 0; poll < 12; ++poll) {
        window->examLock().poll();
        QTest::qWait(1000);
    }
    // The last poll began about a second ago, so the deadline plus five seconds covers it and all
    // the earlier ones.
    QVERIFY(
        testsupport::waitFor([&] { return slow.open == 0; }, network::policy::trackerJson.deadlineMs + 5000));
    QTest::qWait(500);
    // Twelve polls are started, so a peak of six shows that connections don't pile up one per
    // poll.
    QVERIFY2(slow.peakOpen <= 6, qPrintable(QString::number(slow.peakOpen)));
    // Client and server share this process, so one open connection costs two descriptors. That is
    // all the slack allowed.
    QVERIFY2(openDescriptors() <= descriptorsBefore + 2,
             qPrintable(QStringLiteral("%1 -> %2").arg(descriptorsBefore).arg(openDescriptors())));
    QCOMPARE(window->examLock().isLocked(), false);
}

void FaultInjectionTest::redirectedReportIsNotDelivered()
{
    // This server would accept the report, so a followed redirect would show up both as a request
    // here and as a successful post.
    RawHttpsServer elsewhere([](QSslSocket *socket, const QByteArray &) {
        RawHttpsServer::respond(socket, "200 OK", "Content-Type: application/json\r\n", "{}");
    });
    const QUrl target = elsewhere.url(QStringLiteral("/collect"));
    RawHttpsServer tracker([&](QSslSocket *socket, const QByteArray &) {
        // Status 307 keeps method and body, so a client that followed it would send the whole
        // report on to the other address.
        RawHttpsServer::respond(socket, "307 Temporary Redirect", "Location: " + target.toEncoded() + "\r\n",
                                {});
    });
    std::unique_ptr<MainWindow> window(windowWith(
        *server, QStringLiteral("focusSessionToken"), QStringLiteral("focus-token"),
        QStringLiteral("focusSessionEndpoint"), tracker.url(QStringLiteral("/actions/focus-sessions"))));
    postReport(*window);
    QVERIFY(testsupport::waitFor([] { return !testsupport::logTypes().isEmpty(); }, 10000));
    const QList<QJsonObject> events = testsupport::readLogEvents();
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().value(QStringLiteral("type")).toString(),
             QStringLiteral("focus_session_post_failed"));
    // The logged reason has to match the one built from the redirect target, which tells this
    // failure from any other.
    QCOMPARE(events.first().value(QStringLiteral("detail")).toString(), network::redirectReason(target));
    // One request to the tracker and none elsewhere: the report was neither repeated nor passed
    // on.
    QCOMPARE(tracker.requests.size(), 1);
    QVERIFY(elsewhere.requests.isEmpty());
}

VELTRANA_WEBENGINE_TEST_MAIN(FaultInjectionTest)

#include "tst_faultinjection.moc"
