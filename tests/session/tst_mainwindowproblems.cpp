/*
 * Drives a real main window against the demo server and checks how a problem chosen in the page
 * reaches the info panel, where that panel sits, and how the palette opens problems in a popup
 * window. A click in the page changes nothing in the panel until a poll reads the current slug;
 * the open panel then requests its data from the server. The server's list of recorded requests is
 * the main evidence, and it grows during a test, so the order of steps and the exact counts belong
 * together. The palette's cache file outlives a window and is therefore deleted before each test.
 */
#include "browser/SecurePage.h"
#include "browser/ToolbarOverlay.h"
#include "core/ConfigLoader.h"
#include "core/NetworkRequest.h"
#include "core/TlsTrust.h"
#include "DemoServer.h"
#include "PageScript.h"
#include "ProblemRoutes.h"
#include "problems/InfoOverlay.h"
#include "problems/LeetCodePalette.h"
#include "ProblemsTestAccess.h"
#include "session/MainWindow.h"
#include "session/ProblemWindows.h"
#include "session/SessionToolbar.h"
#include "SessionFixture.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>
#include <QWebEngineView>

namespace {

// Used both in the configuration and in the check of the recorded headers, so the two cannot drift
// apart.
const QString token = QStringLiteral("main-window-token");

QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    return testsupport::evaluateJavaScript(page, script, 15000);
}

} // namespace

class MainWindowProblemsTest : public testsupport::SessionFixture
{
    Q_OBJECT
private slots:
    void init();
    void practiceProblemReachesThePanelThroughThePoll();
    void panelSitsUnderTheToolbar();
    void paletteOpensProblemsInTheReusedWindow();
    void problemSlugStaysInThePath();

private:
    AppConfig config() const;
    void pollOnce(MainWindow &window);
    QStringList actionRequests() const;
    void roundTrip();
    void closePopup(MainWindow &window);
};

// Qt Test calls init() before each test function. This one hides the fixture's, so the fixture's
// has to be called explicitly. Without the removal a cached problem list from an earlier run would
// spare the palette the request that is counted below. Removing a file that does not exist does no
// harm.
void MainWindowProblemsTest::init()
{
    SessionFixture::init();
    QFile::remove(LeetCodePalette::cachePath());
}

AppConfig MainWindowProblemsTest::config() const
{
    QJsonObject c = testsupport::baseConfig(*server);
    const QString base = server->baseUrl().toString();
    c.insert(QStringLiteral("startUrl"), base + QStringLiteral("/?view=practice"));
    // The panel's base is this endpoint without its path and query.
    c.insert(QStringLiteral("focusSessionEndpoint"),
             base + QStringLiteral("/actions/focus-sessions?source=test"));
    c.insert(QStringLiteral("trackerApiToken"), token);
    c.insert(QStringLiteral("enablePomodoro"), false);
    c.insert(QStringLiteral("rememberLastUrl"), false);
    return configFrom(c);
}

// One tick of the problem poll, then one more script through the same page so that the poll's
// answer has certainly been handed to the panel.
void MainWindowProblemsTest::pollOnce(MainWindow &window)
{
    // Calling the poll directly spares the test the wait for the timer.
    window.problemWindows().pollCurrentProblem();
    evaluate(testsupport::sessionView(window)->page(), QStringLiteral("1"));
}

// Lists the recorded requests under /actions/ in order of arrival, leaving out the focus session
// endpoint. A request without the right bearer token adds an extra line: /actions/profile would
// appear once as "without token: /actions/profile" and once plainly. Comparisons of the whole list
// or its size therefore check the token too.
QStringList MainWindowProblemsTest::actionRequests() const
{
    QStringList requests;
    for (const QJsonValue &value : std::as_const(server->recorded)) {
        const QJsonObject entry = value.toObject();
        const QString path = entry.value(QStringLiteral("path")).toString();
        if (!path.startsWith(QLatin1String("/actions/")) || path == QLatin1String("/actions/focus-sessions"))
            continue;
        if (entry.value(QStringLiteral("authorization")).toString() != QStringLiteral("Bearer ") + token)
            requests.append(QStringLiteral("without token: ") + path);
        requests.append(path);
    }
    return requests;
}

// Called before checks that nothing more was sent. A failing QVERIFY here leaves only this helper,
// not the test that called it.
void MainWindowProblemsTest::roundTrip()
{
    QVERIFY(testsupport::roundTrip(*server));
}

// Closes the popup and waits until it is really deleted, which the QPointer shows by turning null.
// Until then the window could still be found and reused. Without a popup there is nothing to do.
void MainWindowProblemsTest::closePopup(MainWindow &window)
{
    QPointer<QWebEngineView> popup = window.problemWindows().problemWindow();
    if (!popup)
        return;
    popup->close();
    QVERIFY(QTest::qWaitFor([&] { return popup.isNull(); }, 10000));
}

void MainWindowProblemsTest::practiceProblemReachesThePanelThroughThePoll()
{
    MainWindow window(config(), QStringLiteral("cand-problems"));
    QVERIFY(testsupport::startSession(window));
    // The timer itself keeps running at four seconds and may tick during the waits below. That
    // does not disturb the counts, since a repeated slug sends nothing.
    const QTimer &poll = window.problemWindows().pollTimer();
    QVERIFY(poll.isActive());
    QCOMPARE(poll.interval(), 4000);

    QWebEnginePage *page = testsupport::sessionView(window)->page();
    // The page builds its problem list by script, so the element is awaited before it is clicked.
    // The double negation turns the element or null into a plain boolean.
    QVERIFY(testsupport::waitFor(
        [&] {
            return evaluate(page, QStringLiteral("!!document.getElementById('problem-two-sum')")).toBool();
        },
        20000));
    InfoOverlay *overlay = testsupport::sessionInfoOverlay(window);
    using O = InfoOverlayTestAccess;

    // Practice view, nothing open yet.
    pollOnce(window);
    QCOMPARE(O::currentSlug(*overlay), QString());

    // The trailing true gives the script a simple result, since click() itself returns nothing.
    evaluate(page, QStringLiteral("document.getElementById('problem-two-sum').click(); true"));
    pollOnce(window);
    QCOMPARE(O::currentSlug(*overlay), QStringLiteral("two-sum"));
    roundTrip();
    QVERIFY(actionRequests().isEmpty()); // the panel is closed

    // What Ctrl+Alt+I does.
    overlay->toggle();
    QVERIFY(overlay->isVisible());
    // The three tabs are filled by separate replies, so the wait ends only when all of them show
    // their content.
    QVERIFY(testsupport::waitFor(
        [&] {
            return O::tab(*overlay, 0)->text().contains(QLatin1String("Elo rating")) &&
                   O::tab(*overlay, 1)->text().contains(QLatin1String("&bull;")) &&
                   O::tab(*overlay, 2)->text().startsWith(QLatin1String("<b>Hash Map Lookup</b>"));
        },
        20000));
    // The tabs hold rich text, so the ampersand in the cluster name must arrive escaped as &amp;.
    QVERIFY(O::tab(*overlay, 1)->text().startsWith(QLatin1String("<b>Cluster: Hashing &amp; Lookup</b>")));
    QStringList requests = actionRequests();
    // Sorted because the order in which the requests arrive is not part of the rule. The full
    // comparison also rules out duplicates and requests without the token.
    requests.sort();
    QCOMPARE(requests, (QStringList{"/actions/cluster-for-problem", "/actions/my-coverage-summary",
                                    "/actions/pattern-fit/two-sum", "/actions/profile", "/actions/series"}));

    // Every poll re-reads the page; the same slug sends nothing.
    pollOnce(window);
    pollOnce(window);
    roundTrip();
    QCOMPARE(actionRequests().size(), 5);

    // Another problem while open: both problem tabs refetch, the Status tab does not.
    evaluate(page, QStringLiteral("document.getElementById('problem-course-schedule').click(); true"));
    pollOnce(window);
    QCOMPARE(O::currentSlug(*overlay), QStringLiteral("course-schedule"));
    QVERIFY(testsupport::waitFor(
        [&] { return O::tab(*overlay, 2)->text().startsWith(QLatin1String("<b>Topological Sort</b>")); },
        20000));
    QVERIFY(testsupport::waitFor(
        [&] { return O::tab(*overlay, 1)->text().startsWith(QLatin1String("<b>Cluster: Graphs</b>")); },
        20000));
    // Still one profile request, from the moment the panel was opened: the change of problem did
    // not load it again.
    QCOMPARE(actionRequests().count(QStringLiteral("/actions/profile")), 1);

    // Leaving Practice closes the problem.
    evaluate(page, QStringLiteral("window.__trackerNav.switchView('dashboard'); true"));
    // The slug and the hints are compared without waiting, since clearing the problem takes no
    // answer from the server.
    pollOnce(window);
    QCOMPARE(O::currentSlug(*overlay), QString());
    QCOMPARE(O::tab(*overlay, 1)->text(),
             QStringLiteral("Open a problem in Practice to see similar questions."));
    QCOMPARE(O::tab(*overlay, 2)->text(),
             QStringLiteral("Open a problem in Practice to see its prerequisites."));

    // Back to a problem, then a page without the tracker app: undefined gives no problem.
    evaluate(page, QStringLiteral("window.__trackerNav.openProblem('coin-change'); true"));
    pollOnce(window);
    QCOMPARE(O::currentSlug(*overlay), QStringLiteral("coin-change"));
    // The spy is created before load(), so the end of this load cannot be missed.
    QSignalSpy loaded(testsupport::sessionView(window), &QWebEngineView::loadFinished);
    QUrl links = server->baseUrl();
    links.setPath(QStringLiteral("/links"));
    testsupport::sessionView(window)->load(links);
    QVERIFY(loaded.wait(20000));
    pollOnce(window);
    QCOMPARE(O::currentSlug(*overlay), QString());
    // Requests for the last problem may still be under way. They are allowed to finish before the
    // window and its panel are destroyed.
    QVERIFY(QTest::qWaitFor([overlay] { return network::repliesOf(overlay).isEmpty(); }, 20000));
}

void MainWindowProblemsTest::panelSitsUnderTheToolbar()
{
    MainWindow window(config(), QStringLiteral("cand-layout"));
    window.resize(1300, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A second size shows that the panel is placed anew when the window changes, not just once
    // when it is created.
    window.resize(1000, 700);
    QVERIFY(QTest::qWaitFor([&] { return testsupport::sessionView(window)->width() == 1000; }, 5000));
    InfoOverlay *overlay = testsupport::sessionInfoOverlay(window);
    QCOMPARE(overlay->parentWidget(), testsupport::sessionView(window));
    const int toolbarHeight = window.toolbar().overlay() ? window.toolbar().overlay()->height() : 0;
    // The position is relative to the web view: 1000 - 380 - 16 gives x = 604, and y is 16 below
    // the toolbar, or 16 if there is no toolbar overlay. It already holds while the panel is
    // hidden, so the panel opens in the right place.
    QCOMPARE(overlay->pos(), QPoint(1000 - 380 - 16, toolbarHeight + 16));
    QVERIFY(overlay->isHidden());
}

void MainWindowProblemsTest::paletteOpensProblemsInTheReusedWindow()
{
    MainWindow window(config(), QStringLiteral("cand-palette"));
    window.show();

    window.problemWindows().openLeetCodePalette();
    QList<LeetCodePalette *> palettes = window.findChildren<LeetCodePalette *>();
    QCOMPARE(palettes.size(), 1);
    // The dialog deletes itself on closing, so it is held in a QPointer. That pointer turning null
    // is how the test sees that a choice has closed the palette.
    QPointer<LeetCodePalette> palette = palettes.first();
    using P = LeetCodePaletteTestAccess;
    QVERIFY(palette->isVisible());
    QVERIFY(!palette->isModal());
    QVERIFY(palette->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(P::status(*palette)->text(), QStringLiteral("Loading problem list..."));
    QVERIFY(testsupport::waitFor(
        [&] { return P::status(*palette)->text() == QStringLiteral("%1 problems").arg(demoProblemCount()); },
        20000));

    // A number finds the problem with that number first, and Return opens it without the list
    // being touched.
    QTest::keyClicks(P::search(*palette), QStringLiteral("20"));
    QCOMPARE(P::list(*palette)->item(0)->text(), QStringLiteral("20. Valid Parentheses"));
    QTest::keyClick(P::search(*palette), Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return palette.isNull(); }, 5000));

    // Also held weakly: the same pointer is compared with the popup after the second choice.
    QPointer<QWebEngineView> popup = window.problemWindows().problemWindow();
    QVERIFY(popup);
    QVERIFY(qobject_cast<SecurePage *>(popup->page()));
    QVERIFY(popup->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QUrl expected = server->baseUrl();
    expected.setPath(QStringLiteral("/problems/valid-parentheses/"));
    QVERIFY(testsupport::waitFor([&] { return popup->url() == expected; }, 20000));
    QVERIFY(testsupport::waitFor(
        [&] { return popup->title() == QStringLiteral("Valid Parentheses - LeetCode"); }, 20000));

    // A second palette finds the cache, sends nothing and reuses the same window.
    window.problemWindows().openLeetCodePalette();
    // findChild() can find only the new palette here, because the test waited for the first to be
    // deleted.
    palette = window.findChild<LeetCodePalette *>();
    QVERIFY(palette);
    QCOMPARE(P::status(*palette)->text(), QStringLiteral("%1 problems (cached)").arg(demoProblemCount()));
    // Blanks around the number must not spoil the match. Key_Enter below is the keypad key, which
    // has to work like Key_Return.
    QTest::keyClicks(P::search(*palette), QStringLiteral(" 1 "));
    QCOMPARE(P::list(*palette)->item(0)->text(), QStringLiteral("1. Two Sum"));
    QTest::keyClick(P::search(*palette), Qt::Key_Enter);
    QVERIFY(QTest::qWaitFor([&] { return palette.isNull(); }, 5000));
    // The same view now shows another title, so the popup was navigated and not replaced. The
    // single list request confirms that the second palette lived on the cache.
    QCOMPARE(window.problemWindows().problemWindow(), popup.data());
    QVERIFY(
        testsupport::waitFor([&] { return popup->title() == QStringLiteral("Two Sum - LeetCode"); }, 20000));
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/api/problems/all/")).size(), 1);

    // Several palettes may be open at once; each is its own dialog.
    window.problemWindows().openLeetCodePalette();
    window.problemWindows().openLeetCodePalette();
    palettes = window.findChildren<LeetCodePalette *>();
    QCOMPARE(palettes.size(), 2);
    // The loop goes over a list fetched beforehand, so closing the dialogs does not change what it
    // walks through.
    for (LeetCodePalette *open : palettes)
        open->close();

    // Once the window is closed its geometry is kept under its name and the next choice opens a new one.
    closePopup(window);
    QVERIFY(QSettings().contains(QStringLiteral("popupGeometry/leetcodeDirect")));
    window.problemWindows().openProblem(QStringLiteral("coin-change"));
    QVERIFY(window.problemWindows().problemWindow());
    QVERIFY(testsupport::waitFor(
        [&] {
            return window.problemWindows().problemWindow()->title() ==
                   QStringLiteral("Coin Change - LeetCode");
        },
        20000));
    closePopup(window);
}

// Passes a slug with characters that would otherwise begin a query and a fragment. They must be
// escaped into the path: ? becomes %3F and # becomes %23, while = may stay as it is. So
// two-sum?x=1#frag ends up as /problems/two-sum%3Fx=1%23frag/, with the server's host and port
// unchanged.
void MainWindowProblemsTest::problemSlugStaysInThePath()
{
    MainWindow window(config(), QStringLiteral("cand-slug"));
    window.problemWindows().openProblem(QStringLiteral("two-sum?x=1#frag"));
    QWebEngineView *popup = window.problemWindows().problemWindow();
    QVERIFY(popup);
    // The address is set only once the navigation has begun, so the test waits for a valid one
    // before taking it apart.
    QVERIFY(testsupport::waitFor([&] { return popup->url().isValid(); }, 20000));
    const QUrl url = popup->url();
    QCOMPARE(url.host(), server->baseUrl().host());
    QCOMPARE(url.port(), server->baseUrl().port());
    QVERIFY(!url.hasQuery());
    QVERIFY(!url.hasFragment());
    QCOMPARE(url.path(QUrl::FullyEncoded), QStringLiteral("/problems/two-sum%3Fx=1%23frag/"));
    closePopup(window);
}

VELTRANA_WEBENGINE_TEST_MAIN(MainWindowProblemsTest)

#include "tst_mainwindowproblems.moc"
