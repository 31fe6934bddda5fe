#include "core/NetworkAccess.h"
#include "core/NetworkRequest.h"
#include "core/TlsTrust.h"
#include "DemoServer.h"
#include "problems/InfoOverlay.h"
#include "ProblemsTestAccess.h"
#include "TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>
#include <QVBoxLayout>

using Access = InfoOverlayTestAccess;

namespace {

const QString token = QStringLiteral("tracker-token-1");
// Shown by the two problem tabs while no problem is set, and also when no token is configured.
const QString similarPlaceholder = QStringLiteral("Open a problem in Practice to see similar questions.");
const QString prerequisitesPlaceholder =
    QStringLiteral("Open a problem in Practice to see its prerequisites.");
const QString loading = QStringLiteral("Loading\u2026");
// The start of the Status text built from the demo profile alone. Coverage details come after it,
// so tests can check this part whether or not the coverage request succeeds. The &amp; shows that
// reply text is escaped before it goes into the rich-text label.
const QString demoProfileHead = QStringLiteral(
    "<b style='font-size:16px;'>B+</b> &nbsp; <span style='color:#9c9;'>Steady improver</span><br>"
    "<i>Arrays &amp; hashing are solid; graph problems and hard DP still slow you down.</i><br>"
    "<br>Streak: <b>12</b> (best: 31)<br><br>");

} // namespace

// Each test gets its own host widget and an emptied server log, so the request counts inside a
// test start from zero.
class InfoOverlayTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void construction();
    void painting();
    void requestUrl_data();
    void requestUrl();
    void openingWithoutProblemSendsOnlyTheProfileChain();
    void problemChangeWhileClosedSendsNothing();
    void tabsFillFromTheTracker();
    void replyForTheCurrentProblemIsAppliedWhileHidden();
    void staleRepliesAreDropped();
    void problemClosedInFlightShowsPlaceholders();
    void switchingProblemsWhileOpenShowsTheNewOne();
    void sameSlugSendsNothingButCaseCounts();
    void resyncTwiceSendsEverythingTwice();
    void closeButtonCloses();
    void failures_data();
    void failures();
    void wrongTokenShowsFailure();
    void noTokenSendsNothing();
    void unusableBaseShowsFailure_data();
    void unusableBaseShowsFailure();
    void deletedOverlayCancelsItsRequests();

private:
    // A null base means the demo server. The overlay belongs to the host widget, so callers do not
    // delete it.
    InfoOverlay *makeOverlay(const QString &apiToken = token, const QString &base = QString());
    void settle(InfoOverlay &overlay);
    QStringList actionRequests() const;
    void roundTrip();

    // Started once in initTestCase() and kept for all tests; init() resets what it has stored.
    std::unique_ptr<DemoServer> server;
    std::unique_ptr<QWidget> host;
};

// The test certificate authority is installed before any overlay sends a request to the demo
// server.
void InfoOverlayTest::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("YourOrganization"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltrana"));
    installTrustedCaCertificates({testsupport::caCertificatePath()});
    server = testsupport::startDemoServer();
}

// Clearing the state removes failure switches set by an earlier test, and clearing the log
// restarts the counts. The host is shown because a child widget reports itself visible only when
// its parents are visible too.
void InfoOverlayTest::init()
{
    server->state = QJsonObject();
    server->recorded = QJsonArray();
    host = std::make_unique<QWidget>();
    host->resize(1200, 800);
    host->show();
}

// Deleting the host also deletes the overlays created on it, so none is left to send or receive
// during the next test.
void InfoOverlayTest::cleanup()
{
    host.reset();
}

// Tests for isNull() rather than isEmpty(), so that a row can hand the overlay an empty base on
// purpose instead of getting the demo server's address.
InfoOverlay *InfoOverlayTest::makeOverlay(const QString &apiToken, const QString &base)
{
    return new InfoOverlay(host.get(), base.isNull() ? server->baseUrl().toString() : base, apiToken);
}

// Until every request of the panel, including follow-up requests, has been answered and released.
void InfoOverlayTest::settle(InfoOverlay &overlay)
{
    QVERIFY(QTest::qWaitFor(
        [&overlay] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return network::repliesOf(&overlay).isEmpty();
        },
        20000));
}

// "path?query" of every tracker API request, in arrival order; each must carry the bearer token.
QStringList InfoOverlayTest::actionRequests() const
{
    QStringList requests;
    for (const QJsonValue &value : std::as_const(server->recorded)) {
        const QJsonObject entry = value.toObject();
        const QString path = entry.value(QStringLiteral("path")).toString();
        // Other traffic to the demo server is skipped, so the counts in the tests concern the
        // tracker API alone.
        if (!path.startsWith(QLatin1String("/actions/")))
            continue;
        const QString query = entry.value(QStringLiteral("query")).toString();
        // Path /actions/series with query q=like:3sum&pageSize=10 becomes
        // /actions/series?q=like:3sum&pageSize=10; without a query no question mark is added.
        requests.append(query.isEmpty() ? path : path + QLatin1Char('?') + query);
    }
    return requests;
}

// Called ahead of checks that nothing was sent, so that a request sent by mistake has had time to
// reach the log.
void InfoOverlayTest::roundTrip()
{
    QVERIFY(testsupport::roundTrip(*server));
}

void InfoOverlayTest::construction()
{
    InfoOverlay *overlay = makeOverlay();
    QCOMPARE(overlay->parentWidget(), host.get());
    QCOMPARE(overlay->metaObject()->className(), "InfoOverlay");
    QCOMPARE(overlay->size(), QSize(380, 440));
    QCOMPARE(overlay->minimumSize(), QSize(380, 440));
    QCOMPARE(overlay->maximumSize(), QSize(380, 440));
    QVERIFY(overlay->testAttribute(Qt::WA_NoSystemBackground));
    QVERIFY(overlay->testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(overlay->isHidden());
    QVERIFY(!Access::panelOpen(*overlay));
    QVERIFY(Access::currentSlug(*overlay).isEmpty());
    QVERIFY(network::repliesOf(overlay).isEmpty());
    const QString sheet = QStringLiteral(
        "QTabWidget::pane { border: none; background: transparent; }QTabBar::tab { color: #ccc; background: "
        "rgba(255,255,255,20); padding: 6px 12px;   margin-right: 2px; border-top-left-radius: 5px; "
        "border-top-right-radius: 5px; }QTabBar::tab:selected { background: rgba(255,255,255,45); color: "
        "#fff; }"
        "QTabBar { outline: none; }QTabBar::tab:focus { border: 2px solid #4da3ff; padding: 4px 10px; }"
        "QScrollArea { border: none; background: transparent; }");
    QCOMPARE(overlay->styleSheet(), sheet);

    auto *layout = qobject_cast<QVBoxLayout *>(overlay->layout());
    QVERIFY(layout);
    QCOMPARE(layout->contentsMargins(), QMargins(14, 14, 14, 14));
    QCOMPARE(layout->count(), 1);
    QCOMPARE(layout->itemAt(0)->widget(), Access::tabs(*overlay));

    const QString buttonSheet = QStringLiteral(
        "QPushButton { color: #eee; background: rgba(255,255,255,25); border: 2px solid transparent; "
        "border-radius: 12px; outline: none; }QPushButton:hover { background: rgba(255,255,255,50); }"
        "QPushButton:focus { border-color: #4da3ff; }");
    QPushButton *close = Access::closeButton(*overlay);
    QPushButton *resync = Access::resyncButton(*overlay);
    QCOMPARE(close->text(), QString(QChar(0x2715)));
    QCOMPARE(resync->text(), QString(QChar(0x27F3)));
    QCOMPARE(resync->toolTip(), QStringLiteral("Resync"));
    // A screen reader names the two symbols.
    QCOMPARE(close->accessibleName(), QStringLiteral("Close panel"));
    QCOMPARE(resync->accessibleName(), QStringLiteral("Resync"));
    QCOMPARE(overlay->accessibleName(), QStringLiteral("Information panel"));
    for (QPushButton *button : {close, resync}) {
        QCOMPARE(button->parentWidget(), overlay);
        QCOMPARE(button->size(), QSize(24, 24));
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(button->styleSheet(), buttonSheet);
        QCOMPARE(layout->indexOf(button), -1);
    }
    QCOMPARE(close->pos(), QPoint(342, 14));
    QCOMPARE(resync->pos(), QPoint(312, 14));
    // Above the tab widget among the overlay's children.
    const QObjectList children = overlay->children();
    QVERIFY(children.indexOf(close) > children.indexOf(Access::tabs(*overlay)));
    QVERIFY(children.indexOf(resync) > children.indexOf(Access::tabs(*overlay)));

    QTabWidget *tabs = Access::tabs(*overlay);
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Status"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Similar"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Prerequisites"));
    QCOMPARE(tabs->widget(0), Access::status(*overlay));
    QCOMPARE(tabs->widget(1), Access::similar(*overlay));
    QCOMPARE(tabs->widget(2), Access::prerequisites(*overlay));
    for (QLabel *label :
         {Access::status(*overlay), Access::similar(*overlay), Access::prerequisites(*overlay)}) {
        QVERIFY(label->wordWrap());
        QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
        QCOMPARE(label->textFormat(), Qt::RichText);
        QCOMPARE(label->styleSheet(), QStringLiteral("color: #ddd; font-size: 12px; padding: 8px;"));
    }
    QCOMPARE(Access::status(*overlay)->text(), QString());
    QCOMPARE(Access::similar(*overlay)->text(), similarPlaceholder);
    QCOMPARE(Access::prerequisites(*overlay)->text(), prerequisitesPlaceholder);
}

void InfoOverlayTest::painting()
{
    InfoOverlay *overlay = makeOverlay();
    QImage image(overlay->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    overlay->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    const QColor centre = image.pixelColor(190, 300);
    QCOMPARE(centre.alpha(), 255);
    QVERIFY(qAbs(centre.red() - 20) <= 1 && qAbs(centre.green() - 20) <= 1 && qAbs(centre.blue() - 22) <= 1);
    // Rounded corners: the very corner stays transparent, the edge midpoints do not.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(image.pixelColor(379, 439).alpha(), 0);
    QCOMPARE(image.pixelColor(0, 220).alpha(), 255);
    QCOMPARE(image.pixelColor(190, 0).alpha(), 255);
}

// Each row gives a base address, a path template with %1 where the slug goes, the slug, and the
// complete encoded address expected.
void InfoOverlayTest::requestUrl_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("slug");
    QTest::addColumn<QString>("url");
    QTest::newRow("profile") << "https://tracker.example"
                             << "/actions/profile" << QString() << "https://tracker.example/actions/profile";
    QTest::newRow("port kept") << "https://tracker.example:8443"
                               << "/actions/pattern-fit/%1"
                               << "two-sum"
                               << "https://tracker.example:8443/actions/pattern-fit/two-sum";
    QTest::newRow("cluster query")
        << "https://t.example"
        << "/actions/cluster-for-problem?titleSlug=%1&space=statement"
        << "3sum"
        << "https://t.example/actions/cluster-for-problem?titleSlug=3sum&space=statement";
    QTest::newRow("series query") << "https://t.example"
                                  << "/actions/series?q=like:%1&pageSize=10"
                                  << "lru-cache"
                                  << "https://t.example/actions/series?q=like:lru-cache&pageSize=10";
    // The slash, space, question mark and hash are encoded as %2F, %20, %3F and %23. The two dots
    // stay, but with the slash encoded they are part of one segment and do not climb to the parent
    // path.
    QTest::newRow("slug cannot leave its segment")
        << "https://t.example"
        << "/actions/pattern-fit/%1"
        << "../a b?c#d"
        << "https://t.example/actions/pattern-fit/..%2Fa%20b%3Fc%23d";
    // The ampersand and equals sign become %26 and %3D, so the whole slug remains the value of
    // titleSlug, and the template's own space parameter is the one that counts.
    QTest::newRow("slug cannot add query items")
        << "https://t.example"
        << "/actions/cluster-for-problem?titleSlug=%1&space=statement"
        << "x&space=other"
        << "https://t.example/actions/cluster-for-problem?titleSlug=x%26space%3Dother&space=statement";
    // The percent sign is encoded as %25 and followed by the slug's 2, which gives %252 rather
    // than a placeholder waiting for another argument.
    QTest::newRow("placeholders in slug stay") << "https://t.example"
                                               << "/actions/pattern-fit/%1"
                                               << "%2"
                                               << "https://t.example/actions/pattern-fit/%252";
}

void InfoOverlayTest::requestUrl()
{
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QString, slug);
    QFETCH(QString, url);
    // Needs neither overlay nor server. FullyEncoded keeps the escapes in the text; the default
    // form would turn some of them, such as %20, back into characters.
    QCOMPARE(InfoOverlay::trackerRequestUrl(base, path, slug).toString(QUrl::FullyEncoded), url);
}

void InfoOverlayTest::openingWithoutProblemSendsOnlyTheProfileChain()
{
    InfoOverlay *overlay = makeOverlay();
    overlay->toggle();
    QVERIFY(overlay->isVisible());
    QVERIFY(Access::panelOpen(*overlay));
    // Set within toggle() itself, before the event loop has run and any reply could have arrived.
    QCOMPARE(Access::status(*overlay)->text(), loading);
    settle(*overlay);
    // Compared unsorted, because the coverage request is sent after the profile reply and the
    // order is therefore fixed. Without a problem the other three requests are not sent.
    QCOMPARE(actionRequests(), (QStringList{"/actions/profile", "/actions/my-coverage-summary"}));
    const QString status = Access::status(*overlay)->text();
    QVERIFY2(status.startsWith(demoProfileHead), qPrintable(status));
    QVERIFY(status.contains(
        QLatin1String("Elo rating: <b>1684</b> <span style='color:#999;'>(47 games)</span><br>")));
    QVERIFY(status.contains(
        QLatin1String("SCR score: <b>72.4</b> <span style='color:#999;'>(medium confidence)</span>")));
    QVERIFY(status.contains(
        QLatin1String("<span style='color:#c96;'>Weakest:</span> Graphs &amp; Topological Sort (38%), ")));
    QCOMPARE(Access::similar(*overlay)->text(), similarPlaceholder);
    QCOMPARE(Access::prerequisites(*overlay)->text(), prerequisitesPlaceholder);
    for (const QJsonValue &value : std::as_const(server->recorded))
        QCOMPARE(value.toObject().value(QStringLiteral("authorization")).toString(),
                 QStringLiteral("Bearer ") + token);

    // Closing sends nothing.
    overlay->toggle();
    QVERIFY(overlay->isHidden());
    QVERIFY(!Access::panelOpen(*overlay));
    roundTrip();
    QCOMPARE(actionRequests().size(), 2);
}

void InfoOverlayTest::problemChangeWhileClosedSendsNothing()
{
    InfoOverlay *overlay = makeOverlay();
    overlay->setCurrentProblem(QStringLiteral("two-sum"));
    QCOMPARE(Access::currentSlug(*overlay), QStringLiteral("two-sum"));
    QVERIFY(network::repliesOf(overlay).isEmpty());
    roundTrip();
    QVERIFY(actionRequests().isEmpty());
    QCOMPARE(Access::similar(*overlay)->text(), similarPlaceholder);

    overlay->toggle();
    QCOMPARE(Access::similar(*overlay)->text(), loading);
    QCOMPARE(Access::prerequisites(*overlay)->text(), loading);
    settle(*overlay);
    QStringList requests = actionRequests();
    requests.sort();
    QCOMPARE(requests, (QStringList{"/actions/cluster-for-problem?titleSlug=two-sum&space=statement",
                                    "/actions/my-coverage-summary", "/actions/pattern-fit/two-sum",
                                    "/actions/profile", "/actions/series?q=like:two-sum&pageSize=10"}));
}

// Checks the finished HTML of both problem tabs, first for a problem the tracker knows and then,
// on the same open panel, for an unknown one whose texts must replace the first.
void InfoOverlayTest::tabsFillFromTheTracker()
{
    InfoOverlay *overlay = makeOverlay();
    overlay->setCurrentProblem(QStringLiteral("two-sum"));
    overlay->toggle();
    settle(*overlay);
    const QString similar = Access::similar(*overlay)->text();
    QVERIFY2(similar.startsWith(
                 QLatin1String("<b>Cluster: Hashing &amp; Lookup</b><br><span style='color:#999;'>")),
             qPrintable(similar));
    QVERIFY(similar.contains(
        QLatin1String("&bull; <b>Top K Frequent Elements</b> <span style='color:#999;'>(Medium)</span> "
                      "<span style='color:#6c9;'>")));
    // More than one bullet shows that the list holds several problems and does not stop at the
    // first.
    QVERIFY(similar.count(QLatin1String("&bull;")) >= 2);
    QCOMPARE(
        Access::prerequisites(*overlay)->text(),
        QStringLiteral(
            "<b>Hash Map Lookup</b> <span style='color:#999;'>(fit 92%)</span><br><span style='color:#999;'>"
            "Each element's complement is looked up in constant time while the array is scanned once."
            "</span><br>Needs: Arrays, Hash Tables<br><br>"));

    // A problem the tracker knows nothing about.
    overlay->setCurrentProblem(QStringLiteral("count-balanced-gardens"));
    settle(*overlay);
    QCOMPARE(Access::similar(*overlay)->text(), QStringLiteral("No similar problems found."));
    QCOMPARE(Access::prerequisites(*overlay)->text(),
             QStringLiteral("No matching pattern found for this problem."));
}

// The first toggle sends the requests and the second hides the panel with no event loop in
// between, so all replies arrive while it is hidden. Hiding must neither cancel them nor discard
// their content.
void InfoOverlayTest::replyForTheCurrentProblemIsAppliedWhileHidden()
{
    InfoOverlay *overlay = makeOverlay();
    overlay->setCurrentProblem(QStringLiteral("valid-parentheses"));
    overlay->toggle();
    overlay->toggle();
    QVERIFY(overlay->isHidden());
    settle(*overlay);
    QVERIFY(Access::prerequisites(*overlay)->text().startsWith(QLatin1String("<b>Stack Matching</b>")));
    QVERIFY(Access::similar(*overlay)->text().startsWith(QLatin1String("<b>Cluster: Stack</b>")));
    QVERIFY(Access::status(*overlay)->text().startsWith(demoProfileHead));
}

void InfoOverlayTest::staleRepliesAreDropped()
{
    // Requests for two-sum are in flight when the problem changes; the new one is not fetched
    // because the panel is closed, so anything the labels show after this came from stale replies.
    InfoOverlay *overlay = makeOverlay();
    // Both toggles and the new slug happen before the event loop runs, so no two-sum reply can be
    // handled until 3sum is already current.
    overlay->setCurrentProblem(QStringLiteral("two-sum"));
    overlay->toggle();
    overlay->toggle();
    overlay->setCurrentProblem(QStringLiteral("3sum"));
    settle(*overlay);
    // The loading text left from the opening is still there: the two-sum replies were dropped and
    // nothing was fetched for 3sum.
    QCOMPARE(Access::similar(*overlay)->text(), loading);
    QCOMPARE(Access::prerequisites(*overlay)->text(), loading);
    // The stale cluster reply sent no search either; the Status replies carry no such check.
    QVERIFY(!actionRequests().join(QLatin1Char(' ')).contains(QLatin1String("/actions/series")));
    // The profile does not depend on the problem, so its reply is shown even though the problem
    // has changed.
    QVERIFY(Access::status(*overlay)->text().startsWith(demoProfileHead));
}

// Clearing the slug puts the placeholders back at once. They are checked again after settle() to
// show that the late two-sum replies do not overwrite them, and that the stale cluster reply
// starts no search.
void InfoOverlayTest::problemClosedInFlightShowsPlaceholders()
{
    InfoOverlay *overlay = makeOverlay();
    overlay->setCurrentProblem(QStringLiteral("two-sum"));
    overlay->toggle();
    overlay->setCurrentProblem(QString());
    QCOMPARE(Access::similar(*overlay)->text(), similarPlaceholder);
    QCOMPARE(Access::prerequisites(*overlay)->text(), prerequisitesPlaceholder);
    settle(*overlay);
    QCOMPARE(Access::similar(*overlay)->text(), similarPlaceholder);
    QCOMPARE(Access::prerequisites(*overlay)->text(), prerequisitesPlaceholder);
    QVERIFY(!actionRequests().join(QLatin1Char(' ')).contains(QLatin1String("/actions/series")));
}

// With the panel open, a new slug is fetched immediately while the old requests are still running.
// The labels must end up with 3sum, whichever replies come in last.
void InfoOverlayTest::switchingProblemsWhileOpenShowsTheNewOne()
{
    InfoOverlay *overlay = makeOverlay();
    overlay->setCurrentProblem(QStringLiteral("two-sum"));
    overlay->toggle();
    overlay->setCurrentProblem(QStringLiteral("3sum"));
    settle(*overlay);
    QVERIFY(Access::prerequisites(*overlay)->text().startsWith(
        QLatin1String("<b>Two Pointers</b> <span style='color:#999;'>(fit 89%)</span>")));
    QVERIFY(Access::similar(*overlay)->text().startsWith(QLatin1String("<b>Cluster: Two Pointers</b>")));
    const QStringList requests = actionRequests();
    QCOMPARE(requests.count(QStringLiteral("/actions/series?q=like:3sum&pageSize=10")), 1);
    // The two-sum cluster reply arrives after the change and is dropped, so its search is not
    // sent. The two-sum pattern fit had already gone out when the panel opened, hence its count of
    // one below.
    QCOMPARE(requests.count(QStringLiteral("/actions/series?q=like:two-sum&pageSize=10")), 0);
    QCOMPARE(requests.count(QStringLiteral("/actions/pattern-fit/two-sum")), 1);
}

void InfoOverlayTest::sameSlugSendsNothingButCaseCounts()
{
    InfoOverlay *overlay = makeOverlay();
    overlay->toggle();
    overlay->setCurrentProblem(QStringLiteral("coin-change"));
    settle(*overlay);
    const int before = int(actionRequests().size());
    QCOMPARE(before, 5);
    for (int poll = 0; poll < 3; ++poll)
        overlay->setCurrentProblem(QStringLiteral("coin-change"));
    QVERIFY(network::repliesOf(overlay).isEmpty());
    roundTrip();
    QCOMPARE(int(actionRequests().size()), before);

    overlay->setCurrentProblem(QStringLiteral("Coin-Change"));
    QCOMPARE(Access::similar(*overlay)->text(), loading);
    settle(*overlay);
    QCOMPARE(actionRequests().count(QStringLiteral("/actions/pattern-fit/Coin-Change")), 1);
}

// A second click while the first round is still running neither cancels nor merges anything, so
// five requests become ten.
void InfoOverlayTest::resyncTwiceSendsEverythingTwice()
{
    InfoOverlay *overlay = makeOverlay();
    overlay->setCurrentProblem(QStringLiteral("lru-cache"));
    // Resync does not look at whether the panel is open.
    QTest::mouseClick(Access::resyncButton(*overlay), Qt::LeftButton);
    QTest::mouseClick(Access::resyncButton(*overlay), Qt::LeftButton);
    settle(*overlay);
    QStringList requests = actionRequests();
    requests.sort();
    // Listed in sorted order. Doubling each entry in place keeps that order, so the result can be
    // compared with the sorted log directly.
    const QStringList once = {"/actions/cluster-for-problem?titleSlug=lru-cache&space=statement",
                              "/actions/my-coverage-summary", "/actions/pattern-fit/lru-cache",
                              "/actions/profile", "/actions/series?q=like:lru-cache&pageSize=10"};
    QStringList twice;
    for (const QString &request : once)
        twice << request << request;
    QCOMPARE(requests, twice);
    QVERIFY(Access::prerequisites(*overlay)->text().startsWith(
        QLatin1String("<b>Hash Map + Doubly Linked List</b>")));
    // Resync fetches but does not open the panel.
    QVERIFY(overlay->isHidden());
}

// The close button must reset panelOpen as well as hide the widget; otherwise the next toggle
// would close the panel again instead of opening it.
void InfoOverlayTest::closeButtonCloses()
{
    InfoOverlay *overlay = makeOverlay();
    overlay->toggle();
    QTest::mouseClick(Access::closeButton(*overlay), Qt::LeftButton);
    QVERIFY(overlay->isHidden());
    QVERIFY(!Access::panelOpen(*overlay));
    settle(*overlay);
    // The next toggle opens again and fetches again.
    overlay->toggle();
    QVERIFY(overlay->isVisible());
    settle(*overlay);
    // One profile request for each opening: the earlier reply is not reused.
    QCOMPARE(actionRequests().count(QStringLiteral("/actions/profile")), 2);
}

// The columns are the server switch that makes one request fail, the index of the tab to look at,
// the start of its text, and requests that must not be sent.
void InfoOverlayTest::failures_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("absent");
    // The coverage request depends on the profile reply, so when the profile fails it is left out.
    QTest::newRow("profile") << "profileFail" << 0
                             << "Couldn't load stats: " << QStringList{"/actions/my-coverage-summary"};
    // The profile part stays on screen and the error is added after it.
    QTest::newRow("coverage") << "coverageFail" << 0
                              << QString(demoProfileHead +
                                         "<span style='color:#c96;'>Couldn't load detailed coverage: ")
                              << QStringList();
    // The cluster header comes from the first reply of the chain and is kept, with the search
    // error below it.
    QTest::newRow("series")
        << "seriesFail" << 1
        << "<b>Cluster: Graphs</b><br><span style='color:#999;'>Connectivity, ordering and "
           "reachability on explicit and implicit graphs.</span><br><br>Couldn't load similar problems: "
        << QStringList();
    // The search does not need the cluster's data, so it still runs and the text begins directly
    // with the first bullet.
    QTest::newRow("cluster: search still shown, no header")
        << "clusterFail" << 1 << "&bull; <b>" << QStringList();
    QTest::newRow("pattern fit") << "patternFitFail" << 2 << "Couldn't load prerequisites: " << QStringList();
}

void InfoOverlayTest::failures()
{
    QFETCH(QString, failing);
    QFETCH(int, tab);
    QFETCH(QString, prefix);
    QFETCH(QStringList, absent);
    // Set before the panel opens, so that the first request already meets the failure.
    server->state.insert(failing, true);
    InfoOverlay *overlay = makeOverlay();
    overlay->setCurrentProblem(QStringLiteral("course-schedule"));
    overlay->toggle();
    settle(*overlay);
    const auto *label = qobject_cast<QLabel *>(Access::tabs(*overlay)->widget(tab));
    QVERIFY2(label->text().startsWith(prefix), qPrintable(label->text()));
    // For prefixes ending in a colon and a space, some reason must follow. The cluster row ends in
    // an opening tag and is not concerned.
    if (prefix.endsWith(QLatin1String(": ")))
        QVERIFY(label->text().size() > prefix.size()); // the network library's error text follows
    for (const QString &path : absent)
        QVERIFY(!actionRequests().contains(path));
    // Holds for all rows, including the failed cluster request: a failure elsewhere does not stop
    // the search.
    QCOMPARE(actionRequests().count(QStringLiteral("/actions/series?q=like:course-schedule&pageSize=10")), 1);
}

void InfoOverlayTest::wrongTokenShowsFailure()
{
    // Makes the demo server expect a token other than the one the overlay is given.
    server->state.insert(QStringLiteral("trackerApiToken"), QStringLiteral("the-right-one"));
    InfoOverlay *overlay = makeOverlay(QStringLiteral("a wrong one"));
    overlay->setCurrentProblem(QStringLiteral("two-sum"));
    overlay->toggle();
    settle(*overlay);
    QVERIFY(Access::status(*overlay)->text().startsWith(QLatin1String("Couldn't load stats: ")));
    // Here both the cluster request and the search are refused, so the tab shows the error, unlike
    // the cluster row in failures_data(), where the search still succeeds.
    QVERIFY(Access::similar(*overlay)->text().startsWith(QLatin1String("Couldn't load similar problems: ")));
    QVERIFY(
        Access::prerequisites(*overlay)->text().startsWith(QLatin1String("Couldn't load prerequisites: ")));
    for (const QJsonValue &value : std::as_const(server->recorded))
        QCOMPARE(value.toObject().value(QStringLiteral("authorization")).toString(),
                 QStringLiteral("Bearer a wrong one"));
}

void InfoOverlayTest::noTokenSendsNothing()
{
    InfoOverlay *overlay = makeOverlay(QString());
    overlay->toggle();
    QCOMPARE(Access::status(*overlay)->text(), QStringLiteral("No tracker API token configured."));
    overlay->setCurrentProblem(QStringLiteral("two-sum"));
    overlay->refreshProblemTabs();
    QCOMPARE(Access::similar(*overlay)->text(), similarPlaceholder);
    QCOMPARE(Access::prerequisites(*overlay)->text(), prerequisitesPlaceholder);
    Access::status(*overlay)->clear();
    QTest::mouseClick(Access::resyncButton(*overlay), Qt::LeftButton);
    QCOMPARE(Access::status(*overlay)->text(), QStringLiteral("No tracker API token configured."));
    QVERIFY(network::repliesOf(overlay).isEmpty());
    roundTrip();
    QVERIFY(actionRequests().isEmpty());
}

// An empty reason means that just the start of the message is checked; the remote http row also
// fixes the complete text.
void InfoOverlayTest::unusableBaseShowsFailure_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty base") << QString(QLatin1String("")) << QString();
    QTest::newRow("no scheme") << QStringLiteral("tracker.example") << QString();
    QTest::newRow("plain http to a remote host")
        << QStringLiteral("http://tracker.example")
        << QStringLiteral("Refusing to send credentials over an insecure connection");
}

// A base that cannot be used must show up as an error in all three tabs rather than leave them on
// the loading text.
void InfoOverlayTest::unusableBaseShowsFailure()
{
    QFETCH(QString, base);
    QFETCH(QString, reason);
    InfoOverlay *overlay = makeOverlay(token, base);
    overlay->setCurrentProblem(QStringLiteral("two-sum"));
    overlay->toggle();
    settle(*overlay);
    const QString status = Access::status(*overlay)->text();
    QVERIFY2(status.startsWith(QLatin1String("Couldn't load stats: ")), qPrintable(status));
    QVERIFY(Access::similar(*overlay)->text().startsWith(QLatin1String("Couldn't load similar problems: ")));
    QVERIFY(
        Access::prerequisites(*overlay)->text().startsWith(QLatin1String("Couldn't load prerequisites: ")));
    if (!reason.isEmpty())
        QCOMPARE(status, QStringLiteral("Couldn't load stats: ") + reason);
    QVERIFY(actionRequests().isEmpty());
}

// The panel's requests live in the program's manager, which outlives the panel: requests still
// waiting when it goes are cancelled with it instead of waiting there for the server.
void InfoOverlayTest::deletedOverlayCancelsItsRequests()
{
    // Stalls the three requests that go out first. Coverage and series wait for replies that do
    // not come, so exactly three are open when the overlay is deleted.
    server->state.insert(QStringLiteral("fault:/actions/profile"), QStringLiteral("stall"));
    server->state.insert(QStringLiteral("fault:/actions/pattern-fit/two-sum"), QStringLiteral("stall"));
    server->state.insert(QStringLiteral("fault:/actions/cluster-for-problem"), QStringLiteral("stall"));
    InfoOverlay *overlay = makeOverlay();
    overlay->setCurrentProblem(QStringLiteral("two-sum"));
    overlay->toggle();
    QVERIFY(testsupport::waitFor([&] { return actionRequests().size() == 3; }, 10000));
    // QPointer turns null when its object is destroyed, so the replies can be checked after the
    // deletion without touching freed memory.
    QList<QPointer<QNetworkReply>> replies;
    // Collected before the deletion, because the overlay is needed to look up its replies.
    const QList<QNetworkReply *> sent = network::repliesOf(overlay);
    for (QNetworkReply *reply : sent)
        replies.append(reply);
    QCOMPARE(replies.size(), 3);
    // No event loop runs between this and the checks, so the replies have to be destroyed within
    // the overlay's destructor; a deferred deletion would still leave them alive here.
    delete overlay;
    for (const QPointer<QNetworkReply> &reply : std::as_const(replies))
        QVERIFY(!reply);
    // The shared manager holds no reply at all, which also covers any that were not in the list.
    QVERIFY(network::manager().findChildren<QNetworkReply *>().isEmpty());
}

QTEST_MAIN(InfoOverlayTest)
#include "tst_infooverlay.moc"
