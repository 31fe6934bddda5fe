/*
 * Runs sessions against a local server and checks what is left once they end: the window stays
 * hidden, its timers stand still, and the report to the tracker is either posted or logged as
 * failed. A case builds a config, makes a MainWindow from it, and then reads two records, the
 * requests the server saw and the security log. A ModalAnswerer is in place before each direct
 * call of requestEndSession(). The tracker's answer arrives later than that call returns, so cases
 * that expect one wait for its log event or for the window to settle before they read the results.
 */
#include "browser/ToolbarOverlay.h"
#include "core/NetworkRequest.h"
#include "DemoServer.h"
#include "pomodoro/FocusOverlay.h"
#include "RawHttpsServer.h"
#include "session/CompanionLauncher.h"
#include "session/EnvironmentGuard.h"
#include "session/ExamLock.h"
#include "session/MainWindow.h"
#include "session/ProblemWindows.h"
#include "session/SessionEnd.h"
#include "session/SessionToolbar.h"
#include "session/UpdateFlow.h"
#include "SessionFixture.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QAction>
#include <QJsonDocument>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QtTest>

// The end of the session: what stays ended, and the report posted to the tracker.
class SessionEndTest : public testsupport::SessionFixture
{
    Q_OBJECT
private slots:
    void endedSessionStaysEnded();
    void reportPosted();
    void reportFailure_data();
    void reportFailure();
    void reportWithoutTokenSendsNothing();
    void reportIsTheWindowsRequest();
};

// After the end, with a companion still open: the tray, the shortcuts' commands and the toolbar
// bring nothing back, nothing of the session runs, and a second end logs and posts nothing.
void SessionEndTest::endedSessionStaysEnded()
{
    QJsonObject c = baseConfig();
    // The report counted below needs this token; without one nothing is posted, as
    // reportWithoutTokenSendsNothing() shows.
    c.insert(QStringLiteral("focusSessionToken"), QStringLiteral("report-tok"));
    c.insert(QStringLiteral("examStatusToken"), QStringLiteral("exam-tok"));
    c.insert(QStringLiteral("trackerApiToken"), QStringLiteral("api-tok"));
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    testsupport::PopupCloser closer{window};
    QVERIFY(testsupport::startAndLoad(window));
    QSystemTrayIcon *tray = testsupport::sessionTray(window);
    QVERIFY(tray);
    testsupport::trayAction(window, QStringLiteral("Open ChatGPT  (Ctrl+Alt+G)"))->trigger();
    // A QPointer turns null when its widget is deleted, so the check near the end can tell a
    // destroyed companion from a live one without touching freed memory.
    QPointer<QWidget> companion = window.companions().chatGptWindow();
    QVERIFY(companion);
    // Both are running at this point. Finding them stopped later therefore shows that the end
    // stopped them, not that they had never started.
    QVERIFY(window.environmentGuard().isScanning());
    QVERIFY(window.examLock().pollTimer().isActive());

    QVERIFY(testsupport::endSession(window));
    QVERIFY(!window.isVisible());
    // The mark and the count below are taken only once the window has settled. A first report
    // still under way would otherwise log its event after the mark and look like a second one.
    QVERIFY(testsupport::settle(window));
    const int mark = testsupport::logMark();
    const qsizetype posts = requestsFor(QStringLiteral("/actions/focus-sessions")).size();
    QCOMPARE(posts, 1);

    // Keeps the titles of the boxes it meets, so an empty list further down means that none of the
    // commands asked the user anything.
    testsupport::ModalAnswerer answerer;
    emit tray->activated(QSystemTrayIcon::Trigger);
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    const QList<QAction *> actions = tray->contextMenu()->actions();
    // Runs each menu entry, the one that ends the session included. A second end is thus asked for
    // here and once more by the toolbar's button below.
    for (QAction *action : actions)
        action->trigger();
    testsupport::buttonWithText(window.toolbar().overlay(), QStringLiteral("⏻ End session"))->click();
    // Even a direct request to show the window must leave it hidden. The wait below gives queued
    // commands and events time to run before that is checked.
    window.show();
    window.showFullScreen();
    window.environmentGuard().runSecurityChecks();
    QTest::qWait(300);
    QVERIFY(!window.isVisible());
    QVERIFY(!tray->isVisible());
    QVERIFY(answerer.titles.isEmpty());
    QVERIFY(companion && companion->isVisible());

    QVERIFY(!window.environmentGuard().isScanning());
    QVERIFY(!window.examLock().pollTimer().isActive());
    QVERIFY(!window.watermarkRefreshTimer().isActive());
    QVERIFY(!testsupport::sessionFocusOverlay(window)->tickTimer().isActive());
    QVERIFY(!window.toolbar().revealTimer().isActive());
    QVERIFY(!window.problemWindows().pollTimer().isActive());
    QVERIFY(!window.updateFlow().timer().isActive());

    // A second report sent by mistake gets time to finish here, so the empty list and the
    // unchanged count mean that there was none.
    QVERIFY(testsupport::settle(window));
    QCOMPARE(testsupport::typesSince(mark), QStringList());
    QCOMPARE(requestsFor(QStringLiteral("/actions/focus-sessions")).size(), posts);
}

// Ends a session whose counts are known and compares the posted body field by field. Values that
// cannot be fixed beforehand, such as the times, are compared with the session's own record or
// held between two readings of the clock.
void SessionEndTest::reportPosted()
{
    QJsonObject c = baseConfig();
    c.insert(QStringLiteral("focusSessionToken"), QStringLiteral("focus-tok"));
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    QVERIFY(testsupport::startAndLoad(window));
    // The three skips lead from work to break, back to work and to break again. A skipped phase
    // counts as done, which makes the 2 work and 1 break intervals expected in the body.
    testsupport::sessionFocusOverlay(window)->skipPhase();
    testsupport::sessionFocusOverlay(window)->skipPhase();
    testsupport::sessionFocusOverlay(window)->skipPhase();
    // Written straight into the record, so no real loss of focus has to be staged.
    window.sessionEnd().record().focusLostCount = 4;
    // Leaves the start page, so that urlAtStart and urlAtEnd differ and a report that sent one of
    // them twice would fail.
    openPage(window, QStringLiteral("/links"));
    QVERIFY(testsupport::waitForLoad(window, QStringLiteral("/links")));

    testsupport::ModalAnswerer answerer;
    // The end time is taken while requestEndSession() runs, so these two readings enclose it.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    window.sessionEnd().requestEndSession();
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QVERIFY(!window.isVisible());
    QVERIFY(testsupport::waitFor(
        [] { return testsupport::logTypes().contains(QStringLiteral("focus_session_posted")); }, 15000));
    const QStringList types = testsupport::logTypes();
    // The end is logged first and the outcome of the post after it, since that is known only when
    // the tracker has answered.
    QVERIFY(types.indexOf(QStringLiteral("secure_session_ended")) <
            types.indexOf(QStringLiteral("focus_session_posted")));
    QCOMPARE(testsupport::eventOf(QStringLiteral("focus_session_posted"))
                 .value(QStringLiteral("detail"))
                 .toString(),
             QString());

    const QList<QJsonObject> posts = requestsFor(QStringLiteral("/actions/focus-sessions"));
    QCOMPARE(posts.size(), 1);
    const QJsonObject &post = posts.first();
    QCOMPARE(post.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    QCOMPARE(post.value(QStringLiteral("authorization")).toString(), QStringLiteral("Bearer focus-tok"));
    QCOMPARE(post.value(QStringLiteral("contentType")).toString(), QStringLiteral("application/json"));

    // The body has to be compact JSON. None of the values sent here contains a space, so a space
    // or a newline in the raw bytes could only come from formatting.
    const QByteArray raw = post.value(QStringLiteral("body")).toString().toUtf8();
    QVERIFY2(!raw.contains(' ') && !raw.contains('\n'), raw.constData());
    const QJsonObject body = QJsonDocument::fromJson(raw).object();
    // keys() returns the names sorted, so this fixes the exact set of fields and says nothing
    // about the order in which they were sent.
    QCOMPARE(body.keys(),
             (QStringList{QStringLiteral("durationSeconds"), QStringLiteral("endedAt"),
                          QStringLiteral("focusLostCount"), QStringLiteral("pomodoroBreakIntervals"),
                          QStringLiteral("pomodoroWorkIntervals"), QStringLiteral("startedAt"),
                          QStringLiteral("urlAtEnd"), QStringLiteral("urlAtStart")}));
    // The default of -1 tells a missing or non-numeric field from a real count, which may well be
    // 0.
    QCOMPARE(body.value(QStringLiteral("pomodoroWorkIntervals")).toInt(-1), 2);
    QCOMPARE(body.value(QStringLiteral("pomodoroBreakIntervals")).toInt(-1), 1);
    QCOMPARE(body.value(QStringLiteral("focusLostCount")).toInt(-1), 4);
    QCOMPARE(body.value(QStringLiteral("startedAt")).toString(),
             window.sessionEnd().record().sessionStartedAt.toString(Qt::ISODateWithMs));
    QVERIFY(body.value(QStringLiteral("startedAt")).toString().endsWith(QLatin1Char('Z')));
    const QDateTime ended =
        QDateTime::fromString(body.value(QStringLiteral("endedAt")).toString(), Qt::ISODateWithMs);
    // An end stamped one millisecond before the first reading still passes; the upper bound has no
    // such slack.
    QVERIFY(ended >= before.addMSecs(-1) && ended <= after);
    QVERIFY(body.value(QStringLiteral("durationSeconds")).isDouble());
    // secsTo() drops the fraction, so a session of 1999 ms counts as 1 second. Working from the
    // parsed endedAt ties the duration to the two times in the same body.
    QCOMPARE(body.value(QStringLiteral("durationSeconds")).toInteger(-1),
             window.sessionEnd().record().sessionStartedAt.secsTo(ended));
    QCOMPARE(body.value(QStringLiteral("urlAtStart")).toString(), window.sessionEnd().record().urlAtStart);
    QCOMPARE(body.value(QStringLiteral("urlAtEnd")).toString(),
             server->baseUrl().toString() + QStringLiteral("/links"));
}

// An empty endpoint keeps the configured one, a dash clears it, and other text replaces it. The
// status matters only where the request reaches the demo server, which is the first row.
void SessionEndTest::reportFailure_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detailPart");
    QTest::newRow("http error") << QString() << 500 << "Internal Server Error";
    // Nothing listens on this port, so the connection itself fails and no HTTP status is involved.
    QTest::newRow("refused")
        << QStringLiteral("https://localhost:%1/actions/focus-sessions").arg(testsupport::closedPort()) << 200
        << "Connection refused";
    QTest::newRow("plain http remote")
        << "http://tracker.example.invalid/actions/focus-sessions" << 200 << "insecure connection";
    // Each string contains the empty string, so this row asks only that there is some detail.
    QTest::newRow("empty endpoint") << "-" << 200 << "";
}

void SessionEndTest::reportFailure()
{
    QFETCH(QString, endpoint);
    QFETCH(int, status);
    QFETCH(QString, detailPart);
    QJsonObject c = baseConfig();
    c.insert(QStringLiteral("focusSessionToken"), QStringLiteral("focus-tok"));
    c.insert(QStringLiteral("enablePomodoro"), false);
    server->state.insert(QStringLiteral("focusSessionHttpStatus"), status);
    // Set past the loader's checks, which would refuse these endpoints with a token.
    AppConfig windowConfig = configFrom(c);
    // The empty string already means "leave the endpoint alone", hence a marker of its own for
    // clearing it.
    if (endpoint == QLatin1String("-"))
        windowConfig.focusSessionEndpoint = QUrl();
    else if (!endpoint.isEmpty())
        windowConfig.focusSessionEndpoint = QUrl(endpoint);
    MainWindow window(std::move(windowConfig), QStringLiteral("cand"));
    QVERIFY(testsupport::startSession(window));
    testsupport::ModalAnswerer answerer;
    window.sessionEnd().requestEndSession();
    QVERIFY(testsupport::waitFor(
        [] { return testsupport::logTypes().contains(QStringLiteral("focus_session_post_failed")); }, 15000));
    QVERIFY(!testsupport::logTypes().contains(QStringLiteral("focus_session_posted")));
    const QString detail = testsupport::eventOf(QStringLiteral("focus_session_post_failed"))
                               .value(QStringLiteral("detail"))
                               .toString();
    QVERIFY(!detail.isEmpty());
    QVERIFY2(detail.contains(detailPart, Qt::CaseInsensitive), qPrintable(detail));
    // The detail is written to the log, so it must name the cause without repeating the bearer
    // token.
    QVERIFY(!detail.contains(QStringLiteral("focus-tok")));
    // Only the row with status 500 reached the server. For the others the request list is empty,
    // and first() on it would be invalid. With the pomodoro off, both counts are sent as 0 rather
    // than left out.
    if (status != 200) {
        const QJsonObject body =
            QJsonDocument::fromJson(requestsFor(QStringLiteral("/actions/focus-sessions"))
                                        .first()
                                        .value(QStringLiteral("body"))
                                        .toString()
                                        .toUtf8())
                .object();
        QCOMPARE(body.value(QStringLiteral("pomodoroWorkIntervals")).toInt(-1), 0);
        QCOMPARE(body.value(QStringLiteral("pomodoroBreakIntervals")).toInt(-1), 0);
    }
}

// Two ways of having nothing to send: a token without a started session, and a started session
// without a token. The second must not be logged as a failure either.
void SessionEndTest::reportWithoutTokenSendsNothing()
{
    {
        // Never started: no report even with a token.
        AppConfig withToken = configFrom(baseConfig());
        withToken.focusSessionToken = QStringLiteral("tok");
        MainWindow unstarted(std::move(withToken), QStringLiteral("cand"));
        unstarted.sessionEnd().postFocusSession();
        QCOMPARE(testsupport::openRequests(unstarted), 0);
    }
    MainWindow window(configFrom(baseConfig()), QStringLiteral("cand"));
    QVERIFY(testsupport::startSession(window));
    testsupport::ModalAnswerer answerer;
    window.sessionEnd().requestEndSession();
    QVERIFY(!window.isVisible());
    // Checked without waiting: a report just sent would still be open here, while the server's
    // list alone could miss one that is on its way.
    QCOMPARE(testsupport::openRequests(window), 0);
    QVERIFY(requestsFor(QStringLiteral("/actions/focus-sessions")).isEmpty());
    const QStringList types = testsupport::logTypes();
    QVERIFY(!types.contains(QStringLiteral("focus_session_posted")));
    QVERIFY(!types.contains(QStringLiteral("focus_session_post_failed")));
}

// The report outlives the component that sent it, yet stays the window's: the window's requests
// hold it until the tracker answers, and a request of nobody's in the program is not among them.
void SessionEndTest::reportIsTheWindowsRequest()
{
    // The handler only stores each socket and does not answer, so a request stays open until
    // respond() is called. The list is declared before the server because the server's handler
    // refers to it.
    QList<QPointer<QSslSocket>> held;
    RawHttpsServer tracker([&held](QSslSocket *socket, const QByteArray &) { held.append(socket); });
    QJsonObject c = baseConfig();
    c.insert(QStringLiteral("focusSessionToken"), QStringLiteral("focus-tok"));
    c.insert(QStringLiteral("focusSessionEndpoint"),
             tracker.url(QStringLiteral("/actions/focus-sessions")).toString());
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    QVERIFY(testsupport::startAndLoad(window));
    QVERIFY(testsupport::settle(window));
    // Sent by the test and left unanswered throughout. If the window counted requests that are not
    // its own, the count below would be 2 and settling would wait for this one.
    network::Reply *unrelated = network::send(QNetworkRequest(tracker.url(QStringLiteral("/elsewhere"))),
                                              network::policy::installerDownload);
    // Waiting for this arrival fixes the order of the sockets: the first is the unrelated request,
    // so held.last() is the report later on.
    QVERIFY(testsupport::waitFor([&held] { return held.size() == 1; }, 10000));
    const int mark = testsupport::logMark();

    testsupport::ModalAnswerer answerer;
    window.sessionEnd().requestEndSession();
    QVERIFY(!window.isVisible());
    QVERIFY(testsupport::waitFor([&held] { return held.size() == 2; }, 10000));
    QCOMPARE(tracker.requests.last().left(4), QByteArray("POST"));
    QVERIFY(!unrelated->isFinished());
    // The report alone is counted, although two requests are open in the program.
    QCOMPARE(testsupport::openRequests(window), 1);

    RawHttpsServer::respond(held.last(), "200 OK", "Content-Type: application/json\r\n", "{}");
    QVERIFY(testsupport::settle(window));
    QVERIFY(testsupport::typesSince(mark).contains(QStringLiteral("focus_session_posted")));
    QVERIFY(!unrelated->isFinished());
    QCOMPARE(testsupport::openRequests(window), 0);
    // Still unanswered, this reply has to be deleted by hand, and that happens while the server it
    // talks to is alive.
    delete unrelated;
}

VELTRANA_WEBENGINE_TEST_MAIN(SessionEndTest)

#include "tst_sessionend.moc"
