/*
 * Drives the main window of an exam session against a local test server and judges it by what it
 * leaves behind: log lines, requests the server received, stored settings, window state and the
 * kept state file. A typical test takes a base JSON config, changes a few keys, builds the window
 * from it, starts the session, waits for a sign of progress and then ends the session. Page loads
 * and reports arrive asynchronously, so expected results are polled for, while the absence of a
 * result is checked after a short fixed wait. Modal boxes need an answerer created before the step
 * that opens them.
 */
#include "browser/SecurePage.h"
#include "core/ConfigLoader.h"
#include "core/SessionState.h"
#include "core/StoredSettings.h"
#include "core/TlsTrust.h"
#include "DemoServer.h"
#include "session/CompanionLauncher.h"
#include "session/EnvironmentGuard.h"
#include "session/ExamLock.h"
#include "session/MainWindow.h"
#include "session/ProblemWindows.h"
#include "session/SessionContext.h"
#include "session/SessionEnd.h"
#include "session/UpdateFlow.h"
#include "SessionFixture.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>

// Qt Test runs the private slots as tests; a slot whose name ends in _data instead fills the rows
// for the slot of the same name without the suffix. The two private functions below are helpers
// and are not run as tests.
class MainWindowTest : public testsupport::SessionFixture
{
    Q_OBJECT
private slots:
    void constructionWithOptionalPartsOff();
    void constructionKeepsWindowHidden();
    void startLogsAndLoadsStartPage();
    void firstPageRule_data();
    void firstPageRule();
    void pageChangesStoreLastUrl();
    void rememberOffLeavesStoredValue();
    void navigationBlockedIsLogged();
    void rendererRefusalsAreLoggedOnce();
    void downloadsAreRefused();
    void closeIsRefusedUntilGranted();
    void grantedCloseEndsSession_data();
    void grantedCloseEndsSession();
    void installerCloseShowsNoSummary();
    void terminationEndsSession_data();
    void terminationEndsSession();
    void leavingFullScreenIsUndone();
    void focusLossIsCounted();
    void timersFollowConfiguration();
    void sessionEndClosesPagePopupsOnly();
    void everyWindowOnTheSessionProfile_data();
    void everyWindowOnTheSessionProfile();
    void keptStateIsResumed_data();
    void keptStateIsResumed();

private:
    AppConfig linksPageConfig() const;
    bool startAndClick(MainWindow &window, const QString &elementId);
};

// The session starts on the tracker's page of links.
AppConfig MainWindowTest::linksPageConfig() const
{
    // Inserting a key that the base config already has replaces its value, so a test names just
    // the settings it depends on.
    QJsonObject c = testsupport::baseConfig(*server);
    c.insert(QStringLiteral("startUrl"), server->baseUrl().toString() + QStringLiteral("/links"));
    return configFrom(c);
}

// Starts the session and, once its page has loaded, clicks the page's element of that id.
bool MainWindowTest::startAndClick(MainWindow &window, const QString &elementId)
{
    // The links page's own load beacon: a window of an earlier row may still be loading and
    // send one of its own, and a click before this page is there opens nothing.
    const auto linksLoaded = [&] {
        // The whole list is searched, not its first entry, because other pages and other events
        // also report to this address. The query must match in full.
        const QList<QJsonObject> beacons = requestsFor(QStringLiteral("/beacon"));
        return std::any_of(beacons.begin(), beacons.end(), [](const QJsonObject &beacon) {
            return beacon.value(QStringLiteral("query")).toString() ==
                   QLatin1String("event=load&path=/links");
        });
    };
    // If the session does not start, the wait is skipped and the caller fails at once instead of
    // after the timeout.
    if (!testsupport::startSession(window) || !testsupport::waitFor(linksLoaded, 20000))
        return false;
    // The id goes into a JavaScript string in single quotes without escaping, so it must contain
    // no quote or backslash.
    testsupport::sessionPage(window)->runJavaScript(
        QStringLiteral("document.getElementById('%1').click()").arg(elementId));
    // True means the click was sent, not that it has taken effect: runJavaScript returns before
    // the script has run. Callers wait for the result themselves.
    return true;
}

// Looks at construction alone; the session is never started. A part that is switched off shows up
// as a null pointer, not as a hidden or idle object.
void MainWindowTest::constructionWithOptionalPartsOff()
{
    QJsonObject c = testsupport::baseConfig(*server);
    c.insert(QStringLiteral("enableWatermark"), false);
    c.insert(QStringLiteral("enablePomodoro"), false);
    c.insert(QStringLiteral("checkForUpdates"), false);
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    QVERIFY(!(testsupport::sessionWatermark(window) != nullptr));
    QVERIFY(!(testsupport::sessionFocusOverlay(window) != nullptr));
    QVERIFY(!(window.updateFlow().checker() != nullptr));
    // The info overlay is there even with the three optional parts off.
    QVERIFY((testsupport::sessionInfoOverlay(window) != nullptr));
    QCOMPARE(window.windowTitle(), QStringLiteral("Secure Assessment"));
    QCOMPARE(window.contextMenuPolicy(), Qt::NoContextMenu);
    QCOMPARE(testsupport::sessionView(window)->contextMenuPolicy(), Qt::NoContextMenu);
    // The same name is expected for the "persistent" row of everyWindowOnTheSessionProfile_data,
    // so a changed name has to be changed in both places.
    QCOMPARE(testsupport::sessionProfile(window)->storageName(), QStringLiteral("Veltrana"));
    QVERIFY(!testsupport::sessionProfile(window)->isOffTheRecord());
    // This policy also saves cookies that carry no expiry date, which a browser would otherwise
    // drop when it closes.
    QCOMPARE(testsupport::sessionProfile(window)->persistentCookiesPolicy(),
             QWebEngineProfile::ForcePersistentCookies);
    QCOMPARE(testsupport::sessionProfile(window)->httpCacheType(), QWebEngineProfile::DiskHttpCache);
    QWebEngineSettings *settings = testsupport::sessionPage(window)->settings();
    // With this off, a page cannot take over full screen through its own script.
    QVERIFY(!settings->testAttribute(QWebEngineSettings::FullScreenSupportEnabled));
    QVERIFY(!settings->testAttribute(QWebEngineSettings::PluginsEnabled));
    QVERIFY(!settings->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
    // This one has to stay on: sessionEndClosesPagePopupsOnly calls window.open from a script,
    // with no click behind it.
    QVERIFY(settings->testAttribute(QWebEngineSettings::JavascriptCanOpenWindows));
}

void MainWindowTest::constructionKeepsWindowHidden()
{
    // Construction creates the parts but sets nothing going: no visible window, no scan, no log
    // line. focusLossIsCounted relies on the empty log when it expects exactly two events.
    MainWindow window(configFrom(testsupport::baseConfig(*server)), QStringLiteral("cand"));
    QVERIFY(!window.isVisible());
    QVERIFY((testsupport::sessionWatermark(window) != nullptr));
    QVERIFY((testsupport::sessionFocusOverlay(window) != nullptr));
    QVERIFY(!window.environmentGuard().isScanning());
    QVERIFY(testsupport::logTypes().isEmpty());
}

void MainWindowTest::startLogsAndLoadsStartPage()
{
    MainWindow window(configFrom(testsupport::baseConfig(*server)), QStringLiteral("cand-7"));
    QVERIFY(testsupport::startSession(window));
    QVERIFY(window.isFullScreen());
    const QStringList types = testsupport::logTypes();
    // Guards the at(1) further down, which must not be called on a shorter list; a failed QVERIFY
    // returns from the test.
    QVERIFY(types.size() >= 2);
    // Just the first two lines are fixed, in this order. Whatever the running session logs after
    // them does not matter here.
    QCOMPARE(types.mid(0, 2), (QStringList{QStringLiteral("capture_protection_disabled"),
                                           QStringLiteral("secure_session_started")}));
    QCOMPARE(testsupport::readLogEvents().at(1).value(QStringLiteral("candidateId")).toString(),
             QStringLiteral("cand-7"));
    QVERIFY(window.sessionEnd().record().sessionStartedAt.isValid());
    // The recorded address carries the trailing slash of the root path.
    QCOMPARE(window.sessionEnd().record().urlAtStart, server->baseUrl().toString() + QStringLiteral("/"));
    // The session is ended only after a page has reported to the server, which shows that loading
    // got that far.
    QVERIFY(testsupport::waitFor([&] { return !requestsFor(QStringLiteral("/beacon")).isEmpty(); }, 20000));
    testsupport::endSession(window);
}

void MainWindowTest::firstPageRule_data()
{
    QTest::addColumn<QString>("startQuery");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expectedHost");
    QTest::addColumn<QString>("expectedQuery");
    // The port is known only once the server runs, so the addresses in the rows are put together
    // here.
    const QString port = QString::number(server->port());
    // The stored address wins over the start address, and its query is sent unchanged: embedded=0
    // stays although the start address says embedded=1.
    QTest::newRow("stored subdomain keeps its query")
        << "embedded=1"
        << "https://app.localhost:" + port + "/?view=profile&embedded=0"
        << "app.localhost:" + port << "view=profile&embedded=0";
    // "badlocalhost" ends in "localhost" but is not a subdomain of it. A plain comparison of
    // endings would let it through; the host has to match at a dot, as app.localhost does.
    QTest::newRow("lookalike host not restored") << ""
                                                 << "https://badlocalhost:" + port + "/?view=profile"
                                                 << "localhost:" + port << "";
    // With nothing stored the start address is used, and its embedded=1 reaches the server as
    // embedded=true.
    QTest::newRow("embedded=1 loads as true") << "embedded=1"
                                              << ""
                                              << "localhost:" + port << "embedded=true";
    // The stored address is on the start host and the start address has no embedded, so the stored
    // one is dropped: "embedded=true&view=notes" is sent as "view=notes".
    QTest::newRow("stored on start host loses embedded")
        << ""
        << "https://localhost:" + port + "/?embedded=true&view=notes"
        << "localhost:" + port << "view=notes";
}

void MainWindowTest::firstPageRule()
{
    QFETCH(QString, startQuery);
    QFETCH(QString, stored);
    QFETCH(QString, expectedHost);
    QFETCH(QString, expectedQuery);
    // Written before the window exists, so the value is in place whenever the window reads it. An
    // empty column leaves the setting untouched.
    if (!stored.isEmpty())
        QSettings().setValue(QStringLiteral("lastUrl"), stored);
    QJsonObject c = testsupport::baseConfig(*server);
    QUrl start(server->baseUrl().toString() + QStringLiteral("/"));
    // Setting an empty query would still add a bare "?" to the address, so the call is skipped for
    // rows without one.
    if (!startQuery.isEmpty())
        start.setQuery(startQuery);
    c.insert(QStringLiteral("startUrl"), start.toString());
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    QVERIFY(testsupport::startSession(window));
    // Besides giving the page time, this makes sure the list is not empty when first() is called
    // on it.
    QVERIFY(testsupport::waitFor([&] { return !requestsFor(QStringLiteral("/")).isEmpty(); }, 20000));
    // The first request for the root path shows which address the session chose; later ones are
    // ignored.
    const QJsonObject first = requestsFor(QStringLiteral("/")).first();
    // The host header includes the port, as in "app.localhost:" followed by the number, which is
    // why the rows carry it too.
    QCOMPARE(first.value(QStringLiteral("host")).toString(), expectedHost);
    QCOMPARE(first.value(QStringLiteral("query")).toString(), expectedQuery);
    testsupport::endSession(window);
}

void MainWindowTest::pageChangesStoreLastUrl()
{
    MainWindow window(configFrom(testsupport::baseConfig(*server)), QStringLiteral("cand"));
    QVERIFY(testsupport::startSession(window));
    const QUrl target(server->baseUrl().toString() + QStringLiteral("/?view=notes"));
    // Loads through the view itself, so the test needs no link on the start page.
    testsupport::sessionView(window)->load(target);
    // The setting is compared as text with the full address, query included, and polled because it
    // changes only as the page does.
    QVERIFY(testsupport::waitFor(
        [&] { return QSettings().value(QStringLiteral("lastUrl")).toString() == target.toString(); }, 20000));
    testsupport::endSession(window);
}

void MainWindowTest::rememberOffLeavesStoredValue()
{
    const QString stored = server->baseUrl().toString() + QStringLiteral("/?view=map");
    // This address is on the start host, so with remembering on it could be restored, as
    // firstPageRule shows. Here it must be neither loaded nor overwritten.
    QSettings().setValue(QStringLiteral("lastUrl"), stored);
    QJsonObject c = testsupport::baseConfig(*server);
    c.insert(QStringLiteral("rememberLastUrl"), false);
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    QVERIFY(testsupport::startSession(window));
    // A beacon of the previous test's page can still arrive: wait for this page's own request too.
    QVERIFY(testsupport::waitFor(
        [&] {
            return !requestsFor(QStringLiteral("/beacon")).isEmpty() &&
                   !requestsFor(QStringLiteral("/")).isEmpty();
        },
        20000));
    // An empty query shows that the plain start page was asked for and not the stored ?view=map.
    QCOMPARE(requestsFor(QStringLiteral("/")).first().value(QStringLiteral("query")).toString(), QString());
    // Read after the page has been requested, so that a wrong write during the page change has had
    // a chance to happen.
    QCOMPARE(QSettings().value(QStringLiteral("lastUrl")).toString(), stored);
    testsupport::endSession(window);
}

void MainWindowTest::navigationBlockedIsLogged()
{
    MainWindow window(linksPageConfig(), QStringLiteral("cand"));
    QVERIFY(startAndClick(window, QStringLiteral("foreign")));
    QVERIFY(testsupport::waitFor(
        [&] { return testsupport::logTypes().contains(QStringLiteral("navigation_blocked")); }, 10000));
    const auto events = testsupport::readLogEvents();
    // Counted as well as compared: the loop alone would also pass with two equal lines for one
    // click.
    int blocked = 0;
    for (const QJsonObject &event : events) {
        if (event.value(QStringLiteral("type")).toString() == QLatin1String("navigation_blocked")) {
            ++blocked;
            QCOMPARE(event.value(QStringLiteral("detail")).toString(),
                     QStringLiteral("https://evil.test/steal"));
        }
    }
    QCOMPARE(blocked, 1);
    // The refused navigation must leave the page where it was, not on an empty or error page.
    QCOMPARE(testsupport::sessionView(window)->url().path(), QStringLiteral("/links"));
    testsupport::endSession(window);
}

// The renderer refuses these schemes itself when a page asks for them; the log still has one line
// for each, naming what was asked for.
void MainWindowTest::rendererRefusalsAreLoggedOnce()
{
    MainWindow window(linksPageConfig(), QStringLiteral("cand"));
    QVERIFY(testsupport::startSession(window));
    QVERIFY(testsupport::waitFor([&] { return !requestsFor(QStringLiteral("/beacon")).isEmpty(); }, 20000));
    const QString base = server->baseUrl().toString();
    // The prefix has 15 characters, so this address is 5015 long and is expected to be shortened
    // in the log.
    const QString longData = QStringLiteral("data:text/html,") + QString(5000, QLatin1Char('x'));
    // Each entry pairs the address the page asks for with the text expected in the log. They
    // differ where the address is normalised, as in "<h1>" becoming "%3Ch1%3E", and where a long
    // data address is cut and ends in three dots.
    const struct
    {
        QString url;
        QString detail;
    } refusals[] = {
        {QStringLiteral("view-source:") + base + QStringLiteral("/links"),
         QStringLiteral("view-source:") + base + QStringLiteral("/links")},
        {QStringLiteral("chrome://settings/"), QStringLiteral("chrome://settings/")},
        {QStringLiteral("devtools://devtools/bundled/inspector.html"),
         QStringLiteral("devtools://devtools/bundled/inspector.html")},
        {QStringLiteral("data:text/html,<h1>answer</h1>"),
         QStringLiteral("data:text/html,%3Ch1%3Eanswer%3C/h1%3E")},
        {longData, longData.left(blockedDataUrlDetailLength) + QStringLiteral("...")},
    };
    QStringList expected;
    for (const auto &refusal : refusals) {
        expected.append(refusal.detail);
        testsupport::sessionPage(window)->runJavaScript(
            QStringLiteral("location.href = %1;")
                .arg(QString::fromUtf8(QJsonDocument(QJsonArray{refusal.url}).toJson(QJsonDocument::Compact))
                         .mid(1)
                         .chopped(1)));
        // One refusal is waited for before the next is asked for, which fixes the order of the log
        // lines. The test is "at least", so a duplicate does not cause a timeout here but shows up
        // in the comparison at the end.
        QVERIFY2(testsupport::waitFor(
                     [&] {
                         return testsupport::logDetails(QStringLiteral("navigation_blocked")).size() >=
                                expected.size();
                     },
                     10000),
                 qPrintable(refusal.url.left(80)));
    }
    // Nothing reports the same refusal a second time, and the page stayed where it was.
    QVERIFY(testsupport::roundTrip(*server));
    QTest::qWait(500);
    // Comparing the whole list checks the number, the order and the text of the lines together.
    QCOMPARE(testsupport::logDetails(QStringLiteral("navigation_blocked")), expected);
    QCOMPARE(testsupport::sessionView(window)->url().path(), QStringLiteral("/links"));
    testsupport::endSession(window);
}

void MainWindowTest::downloadsAreRefused()
{
    MainWindow window(linksPageConfig(), QStringLiteral("cand"));
    QVERIFY(startAndClick(window, QStringLiteral("download")));
    QVERIFY(testsupport::waitFor(
        [&] { return testsupport::logTypes().contains(QStringLiteral("download_blocked")); }, 15000));
    const auto events = testsupport::readLogEvents();
    // The detail must be the full address of the file, not just its name.
    for (const QJsonObject &event : events) {
        if (event.value(QStringLiteral("type")).toString() == QLatin1String("download_blocked"))
            QCOMPARE(event.value(QStringLiteral("detail")).toString(),
                     server->baseUrl().toString() + QStringLiteral("/download/notes.bin"));
    }
    // A file that was saved in spite of the refusal may appear a little after the log line, so the
    // disk is looked at only after a pause.
    QTest::qWait(500);
    QVERIFY(!QFile::exists(QDir::homePath() + QStringLiteral("/Downloads/notes.bin")));
    // The profile's own download folder can differ from the one in the home directory, so both are
    // checked.
    QVERIFY(
        !QFile::exists(testsupport::sessionProfile(window)->downloadPath() + QStringLiteral("/notes.bin")));
    testsupport::endSession(window);
}

void MainWindowTest::closeIsRefusedUntilGranted()
{
    MainWindow window(configFrom(testsupport::baseConfig(*server)), QStringLiteral("cand"));
    QVERIFY(testsupport::startSession(window));
    // close() returns false when the window refuses the close event, which it does until the
    // session end has been granted.
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    // Read with no wait: the line must have been written by the time close() returns.
    QCOMPARE(testsupport::logTypes().last(), QStringLiteral("close_blocked"));
    QVERIFY(testsupport::endSession(window));
}

// The summary counts whole minutes and drops the rest: 59 s gives 0, 60 s and 119 s give 1, and 42
// * 60 + 5 = 2525 s gives 42. Only exactly one minute uses the singular.
void MainWindowTest::grantedCloseEndsSession_data()
{
    QTest::addColumn<int>("secondsAgo");
    QTest::addColumn<QString>("text");
    QTest::newRow("59 s") << 59 << "You focused for 0 minutes this session.";
    QTest::newRow("60 s") << 60 << "You focused for 1 minute this session.";
    QTest::newRow("119 s") << 119 << "You focused for 1 minute this session.";
    QTest::newRow("42 min") << 42 * 60 + 5 << "You focused for 42 minutes this session.";
}

void MainWindowTest::grantedCloseEndsSession()
{
    QFETCH(int, secondsAgo);
    QFETCH(QString, text);
    MainWindow window(configFrom(testsupport::baseConfig(*server)), QStringLiteral("cand"));
    QVERIFY(testsupport::startSession(window));
    // Moves the start back instead of waiting. The 59 s and 119 s rows are less than a second or
    // so from the next minute, so nothing slow may come between this line and close().
    window.sessionEnd().record().sessionStartedAt = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo);
    window.sessionEnd().allowClose();
    // Must exist before close(): the summary is modal, and without something to answer it the test
    // would hang there.
    testsupport::ModalAnswerer answerer;
    QVERIFY(window.close());
    QCOMPARE(answerer.titles, QStringList{QStringLiteral("Session ended")});
    QCOMPARE(answerer.texts, QStringList{text});
    QVERIFY(testsupport::logTypes().contains(QStringLiteral("secure_session_ended")));
}

void MainWindowTest::installerCloseShowsNoSummary()
{
    MainWindow window(configFrom(testsupport::baseConfig(*server)), QStringLiteral("cand"));
    QVERIFY(testsupport::startSession(window));
    // Like allowClose() this lets the window close, but the summary is left out so that no box
    // holds up the installer.
    window.sessionEnd().allowCloseForInstaller();
    // No box is expected, yet the answerer is still needed: an unexpected one is then recorded and
    // fails the test instead of blocking it.
    testsupport::ModalAnswerer answerer;
    QVERIFY(window.close());
    QVERIFY(answerer.titles.isEmpty());
    QCOMPARE(testsupport::logTypes().last(), QStringLiteral("secure_session_ended"));
}

void MainWindowTest::terminationEndsSession_data()
{
    QTest::addColumn<bool>("examRunning");
    QTest::addColumn<bool>("endedBefore");
    QTest::addColumn<QString>("reportFault");
    QTest::addColumn<QStringList>("lastTypes");
    // The end is logged first and the report's answer after it, so these two are the tail of the
    // log in this order.
    const QStringList answered{QStringLiteral("secure_session_ended"),
                               QStringLiteral("focus_session_posted")};
    QTest::newRow("running session") << false << false << QString() << answered;
    // A shutdown cannot wait for the exam to end.
    QTest::newRow("during a timed exam") << true << false << QString() << answered;
    QTest::newRow("already ended: not ended twice") << false << true << QString() << answered;
    // The wait is bounded: a report that gets no answer is left behind.
    QTest::newRow("report never answered")
        << false << false << QStringLiteral("stall") << QStringList{QStringLiteral("secure_session_ended")};
}

void MainWindowTest::terminationEndsSession()
{
    QFETCH(bool, examRunning);
    QFETCH(bool, endedBefore);
    QFETCH(QString, reportFault);
    QFETCH(QStringList, lastTypes);

    // Set before the session ends, because the report is sent as part of the end.
    if (!reportFault.isEmpty())
        server->state.insert(QStringLiteral("fault:/actions/focus-sessions"), reportFault);
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("focusSessionToken"), QStringLiteral("report-token"));
    MainWindow window(configFrom(config), QStringLiteral("cand"));
    QVERIFY(testsupport::startSession(window));
    // Sets the lock directly, so the row does not depend on an exam status from the server.
    ExamLockTestAccess::setLocked(window.examLock(), examRunning);
    testsupport::ModalAnswerer answerer;
    // The session ends the ordinary way first. Waiting for the posted report makes sure it is
    // finished, so the later call meets a session with nothing left to do.
    if (endedBefore) {
        window.sessionEnd().allowClose();
        QVERIFY(window.close());
        QVERIFY(testsupport::waitFor(
            [] { return testsupport::logTypes().last() == QLatin1String("focus_session_posted"); }, 10000));
        QCOMPARE(answerer.titles, QStringList{QStringLiteral("Session ended")});
        // Forgets the summary of the ordinary close, so the check below covers only the
        // termination.
        answerer.titles.clear();
    }

    // What follows is read without polling, so this call must itself finish the end, including its
    // limited wait for the report, before it returns.
    window.endSessionForTermination(1500);
    server->state.remove(QStringLiteral("fault:/actions/focus-sessions"));
    QVERIFY(!window.isVisible());
    // A termination shows no box in any row, since nobody may be there to answer it.
    QVERIFY(answerer.titles.isEmpty());
    const QStringList types = testsupport::logTypes();
    // Compares just the end of the log: with 6 lines and 2 expected it starts at index 4. In the
    // stalled row the last line has to be the session end, which also rules out a line for a
    // posted report.
    QCOMPARE(types.mid(types.size() - lastTypes.size()), lastTypes);
    // One end and one report hold for all rows: the row that ended before must not repeat them,
    // and the stalled report still counts as a request because the server received it.
    QCOMPARE(types.count(QStringLiteral("secure_session_ended")), 1);
    QCOMPARE(requestsFor(QStringLiteral("/actions/focus-sessions")).size(), 1);
}

void MainWindowTest::leavingFullScreenIsUndone()
{
    MainWindow window(configFrom(testsupport::baseConfig(*server)), QStringLiteral("cand"));
    QVERIFY(testsupport::startSession(window));
    QVERIFY(window.isFullScreen());
    // Created before the window leaves full screen, since that brings up a modal message.
    testsupport::ModalAnswerer answerer;
    window.showNormal();
    // Waits for both effects, the return to full screen and the message, because they need not
    // come at the same moment.
    QVERIFY(testsupport::waitFor([&] { return window.isFullScreen() && !answerer.titles.isEmpty(); }, 5000));
    window.showMaximized();
    QVERIFY(testsupport::waitFor([&] { return window.isFullScreen(); }, 5000));
    // Looks again after a pause, so that a window which returns to full screen and then drops out
    // once more is noticed.
    QTest::qWait(300);
    QVERIFY(window.isFullScreen());
    // The offscreen platform confirms each state change once more, asynchronously; every
    // confirmation that says "not full screen" is an exit of its own.
    const int exits = int(testsupport::logTypes().count(QStringLiteral("fullscreen_exit_blocked")));
    QVERIFY2(exits >= 2, qPrintable(QString::number(exits)));
    // Exits are logged each time, but the message appears once for the two of them.
    QCOMPARE(answerer.titles, QStringList{QStringLiteral("Full screen required")});
    QCOMPARE(answerer.texts.first(),
             QStringLiteral("Exiting full screen isn't allowed during this session. The "
                            "window has been returned to full screen."));

    // Once the end is granted, leaving full screen is allowed.
    window.sessionEnd().allowClose();
    window.showNormal();
    // Gives a wrong return to full screen time to happen before its absence is checked.
    QTest::qWait(200);
    QVERIFY(!window.isFullScreen());
    // Compared with the earlier count and not with a number, as the count before the grant can
    // vary.
    QCOMPARE(int(testsupport::logTypes().count(QStringLiteral("fullscreen_exit_blocked"))), exits);
    window.close();
}

void MainWindowTest::focusLossIsCounted()
{
    MainWindow window(configFrom(testsupport::baseConfig(*server)), QStringLiteral("cand"));
    // Emits the application's signal directly, so no real change of focus is needed and the result
    // does not depend on the platform. The session does not have to be started for losses to
    // count.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    emit qApp->applicationStateChanged(Qt::ApplicationHidden);
    // Inactive and hidden each count as a loss; becoming active does not.
    QCOMPARE(window.sessionEnd().record().focusLostCount, 2);
    const auto events = testsupport::readLogEvents();
    QCOMPARE(events.size(), 2);
    // The detail is the number of the Qt application state, not a running count: inactive is 2 and
    // hidden is 1.
    QCOMPARE(events[0].value(QStringLiteral("detail")).toString(), QStringLiteral("2"));
    QCOMPARE(events[1].value(QStringLiteral("detail")).toString(), QStringLiteral("1"));
}

void MainWindowTest::timersFollowConfiguration()
{
    QJsonObject c = testsupport::baseConfig(*server);
    c.insert(QStringLiteral("enableWatermark"), false);
    c.insert(QStringLiteral("enableExamLockdown"), true);
    // Lockdown is switched on but both tokens are empty, and the poll timers below must then stay
    // off.
    c.insert(QStringLiteral("examStatusToken"), QString());
    c.insert(QStringLiteral("trackerApiToken"), QString());
    c.insert(QStringLiteral("checkForUpdates"), false);
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    QVERIFY(testsupport::startSession(window));
    QVERIFY(window.environmentGuard().isScanning());
    QVERIFY(!window.watermarkRefreshTimer().isActive());
    QVERIFY(!window.examLock().pollTimer().isActive());
    QVERIFY(!window.problemWindows().pollTimer().isActive());
    QVERIFY(!window.updateFlow().timer().isActive());
    // An inactive timer does not rule out a single request at the start, so the server is checked
    // as well after a pause.
    QTest::qWait(300);
    QVERIFY(requestsFor(QStringLiteral("/actions/exam-status")).isEmpty());
    testsupport::endSession(window);
}

void MainWindowTest::sessionEndClosesPagePopupsOnly()
{
    QJsonObject c = testsupport::baseConfig(*server);
    c.insert(QStringLiteral("startUrl"), server->baseUrl().toString() + QStringLiteral("/links"));
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    QVERIFY(testsupport::startSession(window));
    QVERIFY(testsupport::waitFor([&] { return !requestsFor(QStringLiteral("/beacon")).isEmpty(); }, 20000));

    // Collects the visible top-level web views that are neither the session's own view nor one of
    // the two windows opened through the window's helpers. QPointer entries turn null when their
    // widget is deleted, which the end of the test depends on.
    auto pagePopups = [&] {
        QList<QPointer<QWidget>> result;
        const auto widgets = QApplication::topLevelWidgets();
        for (QWidget *widget : widgets) {
            if (qobject_cast<QWebEngineView *>(widget) && widget != testsupport::sessionView(window) &&
                widget != window.companions().playlistWindow() &&
                widget != window.problemWindows().problemWindow() && widget->isVisible())
                result.append(widget);
        }
        return result;
    };
    // The loop runs to and including the limit, so it asks for one window too many. That last one
    // must be refused and logged exactly once.
    testsupport::sessionPage(window)->runJavaScript(
        QStringLiteral("for (let i = 0; i <= %1; ++i) window.open('/?view=learn');")
            .arg(SecurePage::maxOpenPopups));
    // Eight engine pages loading at once: under the sanitizers beside other tests that takes a while.
    const bool allShown =
        testsupport::waitFor([&] { return pagePopups().size() == SecurePage::maxOpenPopups; }, 60000);
    // Gives both the visible and the counted windows, which tells a page that was slow to show
    // from one that was never opened.
    QVERIFY2(allShown, qPrintable(QStringLiteral("%1 page windows shown, %2 open")
                                      .arg(pagePopups().size())
                                      .arg(window.sessionContext().pages().pageOpenedPopupCount())));
    QVERIFY(testsupport::waitFor(
        [&] { return testsupport::logTypes().count(QStringLiteral("popup_blocked")) == 1; }, 10000));
    // Opened while the page's windows are already at their limit, and both must still appear: the
    // limit does not apply to them.
    window.companions().openPlaylist();
    window.problemWindows().openProblem(QStringLiteral("two-sum"));
    const QPointer<QWidget> playlist(window.companions().playlistWindow());
    const QPointer<QWidget> problem(window.problemWindows().problemWindow());
    QVERIFY(playlist && problem);
    // Taken before the end, because the lambda skips hidden windows and could not tell a hidden
    // one from a deleted one afterwards.
    const QList<QPointer<QWidget>> opened = pagePopups();

    window.sessionEnd().allowClose();
    {
        testsupport::ModalAnswerer answerer;
        QVERIFY(window.close());
    }
    // A null pointer means the window was deleted, not merely closed. It is polled because
    // deletion may wait for the event loop.
    QVERIFY(testsupport::waitFor(
        [&] {
            return problem.isNull() && std::all_of(opened.cbegin(), opened.cend(),
                                                   [](const QPointer<QWidget> &p) { return p.isNull(); });
        },
        5000));
    // The companion window stays until the candidate closes it.
    QVERIFY(playlist && playlist->isVisible());
    // The session end leaves this window open, so the test removes it to keep it out of later
    // tests.
    delete playlist.data();
}

namespace {

// The supervisor's record before the session starts: `kind` picks the case.
QString keptState(const QString &kind)
{
    // Returns the path of the file, which the caller has to remove. A kind that matches none of
    // the comparisons below would give a valid, started and unlocked record.
    SessionState state;
    state.candidateId = QStringLiteral("cand");
    QString error;
    // A failure becomes an empty path and ends the program, as a test macro in this helper could
    // not stop the calling test.
    const QString path = sessionstate::createFile(state, &error).value_or(QString());
    if (path.isEmpty())
        qFatal("%s", qPrintable(error));
    if (kind == QLatin1String("fresh"))
        return path;
    // Ten minutes back, so a resumed start time cannot be mistaken for one set by the test run.
    state.sessionStartedAt = QDateTime::currentDateTimeUtc().addSecs(-600);
    state.urlAtStart = QStringLiteral("https://first.example/");
    state.pomodoroWorkIntervals = 3;
    state.pomodoroBreakIntervals = 2;
    state.focusLostCount = 4;
    state.examLocked = kind == QLatin1String("exam");
    // The proctor's code lifted the lock after two wrong ones.
    state.examLockOverridden = kind == QLatin1String("overridden");
    state.proctorCodeFailures = state.examLockOverridden ? 2 : 0;
    state.sessionLocked = kind == QLatin1String("locked");
    state.lockReason =
        state.sessionLocked ? QStringLiteral("Restricted application running: obs") : QString();
    // Changed only after the file has been created for "cand", so just the written record names
    // someone else.
    if (kind == QLatin1String("other candidate"))
        state.candidateId = QStringLiteral("someone else");
    sessionstate::writeFile(path, state, &error);
    // The complete record is written first and then replaced by its first 30 bytes, which no
    // longer parse as a JSON object.
    if (kind == QLatin1String("damaged")) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(sessionstate::serialize(state).left(30));
    }
    return path;
}

} // namespace

// A restarted session resumes what the supervisor kept: the record, the exam lock as last seen,
// a scan lock on its box without a new line; a record it cannot trust locks it. Each change is
// written back before it shows.
void MainWindowTest::keptStateIsResumed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("resumed");
    QTest::addColumn<bool>("examLocked");
    QTest::addColumn<QString>("lockReason");
    QTest::addColumn<int>("locksLogged");
    QTest::newRow("first start") << "fresh" << false << false << "" << 0;
    QTest::newRow("exam engaged") << "exam" << true << true << "" << 0;
    QTest::newRow("exam lock overridden") << "overridden" << true << false << "" << 0;
    QTest::newRow("scan lock") << "locked" << true << false << "Restricted application running: obs" << 0;
    // The %1 stands for the path of the state file, which exists only once the test runs;
    // keptStateIsResumed fills it in.
    QTest::newRow("damaged record") << "damaged" << false << false
                                    << "The session's saved state could not be read: %1: not a JSON object"
                                    << 1;
    // The two records that are not accepted lock the session now and log it once. The resumed scan
    // lock was logged when it began, so its row expects 0.
    QTest::newRow("another candidate's record")
        << "other candidate" << false << false
        << "The session's saved state could not be read: it belongs to another candidate" << 1;
}

void MainWindowTest::keptStateIsResumed()
{
    QFETCH(QString, kind);
    QFETCH(bool, resumed);
    QFETCH(bool, examLocked);
    QFETCH(QString, lockReason);
    QFETCH(int, locksLogged);
    const QString path = keptState(kind);
    lockReason = lockReason.arg(path);
    QJsonObject c = testsupport::baseConfig(*server);
    c.insert(QStringLiteral("scanIntervalMs"), 200);
    // Taken before the window exists: a resumed session must have started earlier than this, a new
    // one not.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // Declared outside the block so that it outlives the window and can answer both the lock
    // message and the boxes at the end.
    testsupport::ModalAnswerer answerer;
    {
        MainWindow window(configFrom(c), QStringLiteral("cand"));
        // Comes before the start, so the kept record is known when the session begins.
        window.keepStateIn(path);
        QVERIFY(testsupport::startSession(window));
        // A reference to the live record: its values change as the session goes on.
        const SessionRecord &record = window.sessionEnd().record();
        if (resumed) {
            QVERIFY(record.sessionStartedAt < before);
            QCOMPARE(record.urlAtStart, QStringLiteral("https://first.example/"));
            QCOMPARE(record.pomodoroWorkIntervals, 3);
            QCOMPARE(record.pomodoroBreakIntervals, 2);
            QCOMPARE(record.focusLostCount, 4);
        } else {
            // A new session takes its own start time, with one millisecond of allowance, and does
            // not take over the four focus losses from a record it refused.
            QVERIFY(record.sessionStartedAt >= before.addMSecs(-1));
            QCOMPARE(record.focusLostCount, 0);
        }
        QCOMPARE(window.examLock().isLocked(), examLocked);
        const bool overridden = kind == QLatin1String("overridden");
        QCOMPARE(window.examLock().isOverridden(), overridden);
        // The two wrong codes entered before the restart still count, so restarting does not give
        // a fresh set of attempts.
        QCOMPARE(window.examLock().proctorCodeBackoff().failures(), overridden ? 2 : 0);
        // An empty reason stands for "not locked" throughout. A locked session has stopped
        // scanning and its page is disabled; an unlocked one is the reverse.
        QCOMPARE(window.environmentGuard().isLocked(), !lockReason.isEmpty());
        QCOMPARE(window.environmentGuard().lockReason(), lockReason);
        QCOMPARE(window.environmentGuard().isScanning(), lockReason.isEmpty());
        QCOMPARE(testsupport::sessionView(window)->isEnabled(), lockReason.isEmpty());
        if (!lockReason.isEmpty()) {
            QVERIFY(testsupport::waitFor(
                [&] { return answerer.titles.contains(QStringLiteral("Assessment locked")); }, 10000));
            // Titles and texts are recorded side by side, so the index of the title finds the text
            // of the same box.
            QCOMPARE(answerer.texts.value(answerer.titles.indexOf(QStringLiteral("Assessment locked"))),
                     lockReason);
        }
        QCOMPARE(testsupport::logCount(QStringLiteral("session_locked")), locksLogged);

        // What the file says now is what the session is.
        std::optional<SessionState> kept = sessionstate::readFile(path, nullptr);
        // This also covers the damaged row: the file must be readable again, so the session has
        // replaced the broken record with its own.
        QVERIFY(kept);
        QCOMPARE(kept->sessionStartedAt, record.sessionStartedAt);
        QCOMPARE(kept->examLocked, examLocked);
        QCOMPARE(kept->examLockOverridden, overridden);
        QCOMPARE(kept->proctorCodeFailures, overridden ? 2 : 0);
        QCOMPARE(kept->lockReason, lockReason);
        QVERIFY(!kept->sessionEnded);
        // Copied before the signal, because the record itself goes up by one with it.
        const int lost = record.focusLostCount;
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        // Read straight after the signal with no wait, so the change must be in the file by the
        // time the signal's handlers return.
        kept = sessionstate::readFile(path, nullptr);
        QVERIFY(kept);
        QCOMPARE(kept->focusLostCount, lost + 1);
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(testsupport::endSession(window));
    }
    // Read after the block has destroyed the window, so it shows what a supervisor would find once
    // the session is gone.
    const std::optional<SessionState> ended = sessionstate::readFile(path, nullptr);
    QVERIFY(ended);
    QVERIFY(ended->sessionEnded);
    QFile::remove(path);
}

// The two functions below may follow this line because the class already declares them.
VELTRANA_WEBENGINE_TEST_MAIN(MainWindowTest)

void MainWindowTest::everyWindowOnTheSessionProfile_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("offTheRecord");
    QTest::addColumn<QString>("storageName");
    QTest::newRow("persistent") << "persistent" << false << "Veltrana";
    // The expected name comes from the function in the settings code and is not spelled out, so
    // the row follows the rule for building it.
    QTest::newRow("per candidate") << "perCandidate" << false
                                   << storedsettings::profileStorageName(ProfileMode::PerCandidate,
                                                                         QStringLiteral("cand"));
    // An off-the-record profile keeps nothing on disk and has no storage name.
    QTest::newRow("off the record") << "offTheRecord" << true << QString();
}

// A window a page opens, the companions and the problem window keep to the session's profile mode.
void MainWindowTest::everyWindowOnTheSessionProfile()
{
    QFETCH(QString, mode);
    QFETCH(bool, offTheRecord);
    QFETCH(QString, storageName);
    QJsonObject c = testsupport::baseConfig(*server);
    c.insert(QStringLiteral("startUrl"), server->baseUrl().toString() + QStringLiteral("/links"));
    c.insert(QStringLiteral("profileMode"), mode);
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    const auto webViews = [] {
        QList<QWebEngineView *> views;
        const auto widgets = QApplication::topLevelWidgets();
        for (QWidget *widget : widgets) {
            if (auto *view = qobject_cast<QWebEngineView *>(widget))
                views.append(view);
        }
        return views;
    };
    // Views left over from earlier tests may still be open; they are noted here so they are not
    // counted as opened by this session.
    const QList<QWebEngineView *> before = webViews();
    QVERIFY(startAndClick(window, QStringLiteral("popup")));
    QWebEngineProfile *profile = testsupport::sessionPage(window)->profile();
    QCOMPARE(profile->isOffTheRecord(), offTheRecord);
    QCOMPARE(profile->storageName(), storageName);

    window.companions().openChatGpt();
    window.companions().openPlaylist();
    window.problemWindows().openProblem(QStringLiteral("two-sum"));
    // Declared outside the wait, as the views found in the last round are checked after it.
    QList<QWebEngineView *> opened;
    // The page's new window, ChatGPT, the playlist and the problem.
    QVERIFY(testsupport::waitFor(
        [&] {
            // Started afresh in each round; otherwise views found earlier would be counted again.
            opened.clear();
            for (QWebEngineView *view : webViews()) {
                if (!before.contains(view) && view != testsupport::sessionView(window))
                    opened.append(view);
            }
            return opened.size() == 4;
        },
        60000));
    // Compares pointers: the windows must share the very same profile object. A second profile
    // with equal settings would not share its cookies when off the record.
    for (QWebEngineView *view : std::as_const(opened))
        QCOMPARE(view->page()->profile(), profile);
    window.sessionEnd().allowClose();
    {
        testsupport::ModalAnswerer answerer;
        QVERIFY(window.close());
    }
    // These two windows are not left to the session end, so the test deletes them. Deleting a null
    // pointer does nothing, so this holds even if one is already gone.
    delete window.companions().chatGptWindow();
    delete window.companions().playlistWindow();
}

#include "tst_mainwindow.moc"
