/*
 * Runs SecurePage and the popup windows it opens in a real web engine against a local demo server,
 * and checks which navigations are admitted, which windows may open and what is reported. One
 * profile, one main view and one PageContext are shared by the whole run; the context's callback
 * sorts reports into two lists, blocked addresses and other events. A typical test loads the
 * /links page, clears the lists, triggers something by script or synthetic mouse input, waits for
 * the report and compares the list exactly. The lists and leftover popups are cleared before each
 * test row, so a row depends on its own actions. The renderer tests add a hand-moved clock and
 * kill the renderer process, while the admission and console message tests call the rules directly
 * without loading anything.
 */
#include "browser/SecurePage.h"
#include "browser/SecurePopup.h"
#include "DemoServer.h"
#include "ManualClock.h"
#include "PageScript.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/types.h>
#endif

namespace {

// 1100 x 800 where the screen holds it; on a smaller screen (the offscreen platform's) the window
// is kept inside the available area.
bool hasDefaultPopupSize(const QWidget *popup)
{
    // The exact size is demanded only when the available area is at least 1200 x 900, which leaves
    // room around an 1100 x 800 window for its frame.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    if (area.width() >= 1200 && area.height() >= 900)
        return popup->size() == QSize(1100, 800);
    // The frame, once the platform reports it, takes a few pixels more.
    const QSize most = QSize(1100, 800).boundedTo(area.size());
    // The tolerance allows for a frame of up to 16 pixels in width and 40 in height. With an
    // available area of 800 x 800, most is 800 x 800 and least is 784 x 760, so a popup of 790 x
    // 770 passes and one of 700 x 770 does not.
    const QSize least = most - QSize(16, 40);
    return popup->width() <= most.width() && popup->height() <= most.height() &&
           popup->width() >= least.width() && popup->height() >= least.height();
}

} // namespace

namespace {

// Lists the visible top-level web views other than the given one. A view that exists but is still
// hidden is left out, so a test that needs such a window has to search the widgets itself.
// topLevelWidgets promises no order, so callers that take the first entry either expect a single
// window or can work with whichever comes.
QList<QWebEngineView *> popups(QWebEngineView *except)
{
    QList<QWebEngineView *> result;
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        auto *view = qobject_cast<QWebEngineView *>(widget);
        if (view && view != except && view->isVisible())
            result.append(view);
    }
    return result;
}

// Runs the script in the page and waits for its value, with a limit of 10000 ms.
QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    return testsupport::evaluateJavaScript(page, script, 10000);
}

// Ends the process by force, so the renderer gets no chance to shut down in order and the engine
// sees it as killed. Returns true when the system accepted the request, which is not yet proof
// that the process is gone; the caller waits for the termination signal.
bool killProcess(qint64 pid)
{
#ifdef Q_OS_WIN
    return QProcess::execute(QStringLiteral("taskkill"),
                             {QStringLiteral("/F"), QStringLiteral("/PID"), QString::number(pid)}) == 0;
#else
    return ::kill(pid_t(pid), SIGKILL) == 0;
#endif
}

// A real right-click on the middle of a web view, as the window system delivers it.
void rightClick(QWebEngineView *target)
{
    // The web view hands its input to an inner widget that it names as its focus proxy, so events
    // sent to the view itself would not reach the page. The view is the fallback while there is no
    // proxy.
    QWidget *surface = target->focusProxy() ? target->focusProxy() : target;
    const QPoint at = surface->rect().center();
    QTest::mousePress(surface, Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(surface, Qt::RightButton, Qt::NoModifier, at);
    // QTest delivers the press and release straight to the widget, and no context menu request
    // follows from them. It is therefore sent by hand, with the same point in both local and
    // global coordinates.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, surface->mapToGlobal(at));
    QCoreApplication::sendEvent(surface, &menuEvent);
}

// Every visible top-level widget that is not one of the given web views.
QStringList otherWindows(const QList<QWidget *> &known)
{
    // Holds class names instead of pointers, so that a failed comparison prints what kind of
    // window appeared and nothing dangles once that window closes.
    QStringList result;
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (widget->isVisible() && !known.contains(widget) && !qobject_cast<QWebEngineView *>(widget))
            result.append(QString::fromLatin1(widget->metaObject()->className()));
    }
    return result;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order of their
// declaration. A slot whose name ends in _data fills the table for the slot without that ending,
// which then runs once for each row. The order matters for the tests that look at the stored popup
// geometry.
class SecurePageTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void admission_data();
    void admission();
    void emptySetRefusesEverything();
    void rendererRefusals_data();
    void rendererRefusals();
    void addressEntries_data();
    void addressEntries();
    void addressEntryNavigation_data();
    void addressEntryNavigation();
    void foreignAndPlainLinksAreRefusedAndPageStays_data();
    void foreignAndPlainLinksAreRefusedAndPageStays();
    void redirectLeavingTheListIsRefused();
    void subFrameToForeignHostIsRefused();
    void newWindowOpensFilteredPopup();
    void newWindowToForeignHostStaysEmpty();
    void refusedPopupNavigationIsReportedOnce_data();
    void refusedPopupNavigationIsReportedOnce();
    void popupStormIsBounded();
    void popupsShowNoContextMenu_data();
    void popupsShowNoContextMenu();
    void fileChooserIsRefused_data();
    void fileChooserIsRefused();
    void rendererDeathReloadsOnce_data();
    void rendererDeathReloadsOnce();
    void blankPopupWrittenByOpener_data();
    void blankPopupWrittenByOpener();
    void namedPopupRestoresGeometry();
    void unnamedPopupNeverTouchesSettings();

private:
    QUrl serverUrl(const QString &path) const;
    // Loads the address in the main view and returns the result the engine reports; false also
    // stands for a load that did not finish in time.
    bool loadAndWait(const QUrl &url);

    // Has to be running before a test asks serverUrl for an address, because that reads the
    // server's base URL.
    std::unique_ptr<DemoServer> server;
    QWebEngineProfile *profile = nullptr;
    QWebEngineView *view = nullptr;
    // The page shown in the main view and owned by it, so it lives exactly as long as that view.
    SecurePage *page = nullptr;
    // Addresses reported as blocked, in order of arrival and with repeats kept, so that comparing
    // the whole list also proves how often each was reported.
    QList<QUrl> blocked;
    // Every other report, as the event's type name, a space and its detail, for example
    // "popup_blocked " followed by the address of the opening page.
    QStringList events;
    PageContext *pages = nullptr;
    // The page's steady clock for the whole run; the renderer tests move it by hand.
    ManualClock clock;
};

QUrl SecurePageTest::serverUrl(const QString &path) const
{
    // Keeps the server's scheme, host and port and replaces just the path. A query has to be added
    // with setQuery, because a question mark in the path would be encoded.
    QUrl url = server->baseUrl();
    url.setPath(path);
    return url;
}

bool SecurePageTest::loadAndWait(const QUrl &url)
{
    // The spy is connected before the load starts, so a load that ends quickly is not missed.
    QSignalSpy finished(page, &QWebEnginePage::loadFinished);
    view->load(url);
    if (!finished.wait(20000))
        return false;
    // The signal's single argument says whether the load succeeded; the first signal is the one
    // that counts.
    return finished.first().first().toBool();
}

void SecurePageTest::initTestCase()
{
    server = testsupport::startDemoServer();
    // The context comes before the page, whose constructor takes it. The callback writes to the
    // lists of this object, so popups and extra pages that share the context report to the same
    // place as the main page.
    pages = new PageContext(
        [this](EventType type, const QString &detail) {
            // The detail is turned back into a QUrl, so the tests compare addresses and not their
            // spelling.
            if (type == EventType::NavigationBlocked)
                blocked.append(QUrl(detail));
            else
                events.append(eventTypeName(type) + QLatin1Char(' ') + detail);
        },
        this);
    profile = new QWebEngineProfile(QStringLiteral("SecurePageTest"), this);
    view = new QWebEngineView();
    // The list names localhost alone, so every other host the tests navigate to has to be refused.
    page = new SecurePage(profile, {QStringLiteral("localhost")}, pages, view);
    view->setPage(page);
    view->resize(800, 600);
    view->show();
}

void SecurePageTest::cleanupTestCase()
{
    // Popups use the shared profile and go first. The main view then takes its page with it while
    // the profile, a child of the test object, still exists; Qt requires a profile to outlive its
    // pages.
    const auto leftovers = popups(view);
    for (QWebEngineView *popup : leftovers)
        delete popup;
    delete view;
}

// Qt Test calls this before every test and every data row. Deleting the leftovers here keeps a
// test that failed halfway from passing its windows on to the next one, where they would upset the
// popup counts.
void SecurePageTest::init()
{
    blocked.clear();
    events.clear();
    const auto leftovers = popups(view);
    for (QWebEngineView *popup : leftovers)
        delete popup;
}

void SecurePageTest::admission_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("plain") << "https://example.org/path" << true;
    QTest::newRow("caps scheme and host") << "HTTPS://Example.ORG/path" << true;
    // Admission looks at the host and scheme; a different port does not change the answer.
    QTest::newRow("port ignored") << "https://example.org:8443/" << true;
    QTest::newRow("subdomain") << "https://app.example.org/" << true;
    QTest::newRow("deep subdomain") << "https://a.b.example.org/" << true;
    QTest::newRow("other entry") << "https://b.test/x" << true;
    // The host is listed, but the scheme is not https, and that alone is enough for a refusal.
    QTest::newRow("http") << "http://example.org/" << false;
    // The host ends with the text example.org, but no dot stands before it. A subdomain has to
    // match at a label boundary, so app.example.org passes and badexample.org does not.
    QTest::newRow("label tail") << "https://badexample.org/" << false;
    QTest::newRow("suffix lookalike") << "https://example.org.evil.test/" << false;
    // What stands before the @ is user information, so the host here is evil.test. The next row is
    // the reverse: evil.test is the user name and example.org the host, so it is admitted.
    QTest::newRow("userinfo trick") << "https://example.org@evil.test/" << false;
    QTest::newRow("userinfo allowed host") << "https://evil.test@example.org/" << true;
    QTest::newRow("about:blank") << "about:blank" << false;
    QTest::newRow("data") << "data:text/html,hi" << false;
    // The address inside a blob URL is on the list, but the URL's own scheme is blob, and that
    // decides.
    QTest::newRow("blob") << "blob:https://example.org/uuid" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("ipv4 not listed") << "https://127.0.0.1/" << false;
}

void SecurePageTest::admission()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    // The list names example.org twice on purpose: a duplicate must neither fail nor change an
    // answer. The page has no view, since the rule can be asked without loading anything.
    SecurePage filter(
        profile, {QStringLiteral("example.org"), QStringLiteral("b.test"), QStringLiteral("example.org")},
        pages);
    QCOMPARE(filter.isUrlAllowed(QUrl(url)), allowed);
}

void SecurePageTest::emptySetRefusesEverything()
{
    // An empty list means that nothing is admitted, not that filtering is off.
    SecurePage filter(profile, {}, pages);
    QVERIFY(!filter.isUrlAllowed(QUrl(QStringLiteral("https://example.org/"))));
}

// Address entries must match as whole addresses. The subdomain rule for names would be wrong for
// them, because the tail of an address is a different address and not a parent of it.
void SecurePageTest::addressEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("ipv4 exact") << "127.0.0.1"
                                << "https://127.0.0.1:8443/x" << true;
    QTest::newRow("ipv4 tail 0.1") << "0.1"
                                   << "https://127.0.0.1/" << false;
    QTest::newRow("ipv4 tail 0.0.1") << "0.0.1"
                                     << "https://127.0.0.1/" << false;
    // The same mistake from the other side: an entry that is an address has no subdomains, so a
    // host that merely ends with .1.2.3.4 is refused.
    QTest::newRow("ipv4 entry, name host") << "1.2.3.4"
                                           << "https://x.1.2.3.4/" << false;
    // The entry is written without the brackets that a URL needs around an IPv6 address.
    QTest::newRow("ipv6 exact") << "::1"
                                << "https://[::1]:8443/" << true;
    // Both spellings name one address, so the entry has to match although its text differs from
    // the host in the URL.
    QTest::newRow("ipv6 long form") << "0:0:0:0:0:0:0:1"
                                    << "https://[::1]/" << true;
    QTest::newRow("ipv4-mapped tail") << "0.0.1"
                                      << "https://[::ffff:127.0.0.1]/" << false;
    // Names are not resolved: listing localhost does not admit the loopback address it usually
    // stands for.
    QTest::newRow("name entry") << "localhost"
                                << "https://127.0.0.1/" << false;
}

void SecurePageTest::addressEntries()
{
    QFETCH(QString, entry);
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    SecurePage filter(profile, {entry}, pages);
    QCOMPARE(filter.isUrlAllowed(QUrl(url)), allowed);
}

void SecurePageTest::addressEntryNavigation_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("loads");
    QTest::newRow("exact address") << "127.0.0.1" << true;
    QTest::newRow("address tail") << "0.1" << false;
}

// The web engine's own navigation to the loopback server by address, decided by the entry alone.
void SecurePageTest::addressEntryNavigation()
{
    QFETCH(QString, entry);
    QFETCH(bool, loads);
    // The view owns its page, so both are gone at the end of the row, before the next one builds a
    // page with another entry.
    QWebEngineView addressView;
    auto *addressPage = new SecurePage(profile, {entry}, pages, &addressView);
    addressView.setPage(addressPage);
    addressView.resize(400, 300);
    addressView.show();
    QUrl url = serverUrl(QStringLiteral("/links"));
    // The server is the same; just the host in the address changes, so the entry is what decides
    // the outcome.
    url.setHost(QStringLiteral("127.0.0.1"));
    QSignalSpy finished(addressPage, &QWebEnginePage::loadFinished);
    addressView.load(url);
    QVERIFY(finished.wait(20000));
    QCOMPARE(blocked.contains(url), !loads);
    QCOMPARE(finished.first().first().toBool(), loads);
    if (loads)
        QCOMPARE(evaluate(addressPage, QStringLiteral("document.title")).toString(), QStringLiteral("Links"));
}

void SecurePageTest::foreignAndPlainLinksAreRefusedAndPageStays_data()
{
    QTest::addColumn<QString>("linkId");
    QTest::addColumn<QString>("expected");
    QTest::newRow("foreign host") << "foreign"
                                  << "https://evil.test/steal";
    QTest::newRow("plain http") << "plain"
                                << "http://localhost/plain";
}

void SecurePageTest::foreignAndPlainLinksAreRefusedAndPageStays()
{
    QFETCH(QString, linkId);
    QFETCH(QString, expected);
    QVERIFY(loadAndWait(serverUrl(QStringLiteral("/links"))));
    // Drops whatever the load itself reported, so the list holds nothing but the consequences of
    // the click.
    blocked.clear();
    evaluate(page, QStringLiteral("document.getElementById('%1').click()").arg(linkId));
    QVERIFY(testsupport::waitFor([&] { return !blocked.isEmpty(); }, 10000));
    // Comparing the whole list shows that the refusal names the link's target and was reported
    // once.
    QCOMPARE(blocked, QList<QUrl>{QUrl(expected)});
    // Gives a navigation that slipped through time to replace the page before the address and
    // title are checked.
    QTest::qWait(300);
    QCOMPARE(page->url().path(), QStringLiteral("/links"));
    QCOMPARE(evaluate(page, QStringLiteral("document.title")).toString(), QStringLiteral("Links"));
}

void SecurePageTest::redirectLeavingTheListIsRefused()
{
    QVERIFY(loadAndWait(serverUrl(QStringLiteral("/links"))));
    blocked.clear();
    // The first request goes to the admitted host and passes. The filter has to act a second time,
    // on the address the server redirects to, and report that one.
    QUrl redirect = serverUrl(QStringLiteral("/redirect"));
    redirect.setQuery(QStringLiteral("to=https://evil.test/landed"));
    view->load(redirect);
    QVERIFY(testsupport::waitFor(
        [&] { return blocked.contains(QUrl(QStringLiteral("https://evil.test/landed"))); }, 15000));
}

void SecurePageTest::subFrameToForeignHostIsRefused()
{
    QVERIFY(loadAndWait(serverUrl(QStringLiteral("/links"))));
    blocked.clear();
    // The frame is added by script to a page that is already admitted, so the filter has to judge
    // frames as well as the main document.
    evaluate(page, QStringLiteral("var f=document.createElement('iframe');f.src='https://evil.test/frame';"
                                  "document.body.appendChild(f);"));
    QVERIFY(testsupport::waitFor(
        [&] { return blocked.contains(QUrl(QStringLiteral("https://evil.test/frame"))); }, 10000));
    // Refusing the frame must leave the main document where it was.
    QCOMPARE(page->url().path(), QStringLiteral("/links"));
}

void SecurePageTest::newWindowOpensFilteredPopup()
{
    QVERIFY(loadAndWait(serverUrl(QStringLiteral("/links"))));
    evaluate(page, QStringLiteral("document.getElementById('popup').click()"));
    QVERIFY(testsupport::waitFor([&] { return !popups(view).isEmpty(); }, 10000));
    QWebEngineView *popup = popups(view).first();
    QVERIFY2(hasDefaultPopupSize(popup),
             qPrintable(QStringLiteral("%1x%2").arg(popup->width()).arg(popup->height())));
    QVERIFY(popup->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(popup->testAttribute(Qt::WA_DeleteOnClose));
    auto *popupPage = qobject_cast<SecurePage *>(popup->page());
    QVERIFY(popupPage);
    // The window exists before its navigation has been carried out, so the address is waited for
    // and not read at once.
    QVERIFY(testsupport::waitFor([&] { return popup->url().path() == QLatin1String("/"); }, 15000));
    QCOMPARE(QUrlQuery(popup->url()).queryItemValue(QStringLiteral("view")), QStringLiteral("learn"));

    // The popup filters by the same rule.
    blocked.clear();
    popup->load(QUrl(QStringLiteral("https://evil.test/from-popup")));
    QVERIFY(testsupport::waitFor([&] { return !blocked.isEmpty(); }, 10000));
    QCOMPARE(blocked.first(), QUrl(QStringLiteral("https://evil.test/from-popup")));

    // The window is set to delete itself when closed, and that happens later from the event loop.
    // The guarded pointer turns null at that moment, which lets the test wait for it.
    QPointer<QWebEngineView> guard(popup);
    popup->close();
    QVERIFY(testsupport::waitFor([&] { return guard.isNull(); }, 5000));
    // A window opened by a page has no name to store a geometry under. This check has to run
    // before namedPopupRestoresGeometry, which leaves an entry in that group.
    QVERIFY(!QSettings().childGroups().contains(QStringLiteral("popupGeometry")));
}

void SecurePageTest::newWindowToForeignHostStaysEmpty()
{
    QVERIFY(loadAndWait(serverUrl(QStringLiteral("/links"))));
    blocked.clear();
    evaluate(page, QStringLiteral("document.getElementById('foreignPopup').click()"));
    QVERIFY(testsupport::waitFor([&] { return !blocked.isEmpty(); }, 10000));
    QCOMPARE(blocked.first(), QUrl(QStringLiteral("https://evil.test/popup")));
    // The window itself is still created, since the refusal concerns its navigation; it stays open
    // and must not have reached the foreign host.
    const auto open = popups(view);
    QCOMPARE(open.size(), 1);
    QVERIFY(open.first()->url().isEmpty() || open.first()->url().host() != QLatin1String("evil.test"));
    delete open.first();
}

// Two routes lead to a refused popup navigation, a script call and a click on a link that opens a
// new window. Both must end in one report.
void SecurePageTest::refusedPopupNavigationIsReportedOnce_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("refused");
    QTest::newRow("window.open") << "window.open('https://evil.test/opened', 'x')"
                                 << "https://evil.test/opened";
    QTest::newRow("new-window link") << "document.getElementById('foreignPopup').click()"
                                     << "https://evil.test/popup";
}

void SecurePageTest::refusedPopupNavigationIsReportedOnce()
{
    QFETCH(QString, script);
    QFETCH(QString, refused);
    QVERIFY(loadAndWait(serverUrl(QStringLiteral("/links"))));
    blocked.clear();
    evaluate(page, script);
    QVERIFY(testsupport::waitFor([&] { return !blocked.isEmpty(); }, 10000));
    // Whatever else the engine reports about that popup arrives well within this.
    QTest::qWait(1500);
    // An exact comparison after the wait: a second report of the same address would make the list
    // longer and fail the row.
    QCOMPARE(blocked, QList<QUrl>{QUrl(refused)});
}

void SecurePageTest::popupStormIsBounded()
{
    QVERIFY(loadAndWait(serverUrl(QStringLiteral("/links"))));
    // Five more than the limit, so the number of refusals is known in advance whatever the limit
    // is.
    const int attempts = SecurePage::maxOpenPopups + 5;
    evaluate(
        page,
        QStringLiteral("for (let i = 0; i < %1; ++i) window.open('/?view=learn&n=' + i);").arg(attempts));
    QVERIFY(testsupport::waitFor([&] { return popups(view).size() == SecurePage::maxOpenPopups; }, 15000));
    const QString refusal = QStringLiteral("popup_blocked ") + serverUrl(QStringLiteral("/links")).toString();
    // One report is expected for each attempt above the limit, thus five equal entries, and each
    // names the page that tried to open the window and not the address it asked for.
    QCOMPARE(events, QStringList(attempts - SecurePage::maxOpenPopups, refusal));
    // Reaching the limit is not enough: a window that arrives late would push the count above it.
    QTest::qWait(300);
    QCOMPARE(popups(view).size(), SecurePage::maxOpenPopups);

    // A closed window makes room for one more.
    QPointer<QWebEngineView> first(popups(view).first());
    first->close();
    QVERIFY(testsupport::waitFor([&] { return first.isNull(); }, 5000));
    // The five refusals are still in the list and would hide whether the next attempt was refused.
    events.clear();
    evaluate(page, QStringLiteral("window.open('/?view=learn')"));
    QVERIFY(testsupport::waitFor([&] { return popups(view).size() == SecurePage::maxOpenPopups; }, 10000));
    QVERIFY(events.isEmpty());

    // Closing the page-opened windows leaves the program's own named ones alone.
    QWebEngineView *named =
        openSecurePopup(*pages, profile, {QStringLiteral("localhost")}, QUrl(), QStringLiteral("playlist"));
    // The named window was opened by a direct call to openSecurePopup and not by a page, so it
    // neither counts as page-opened nor is closed here.
    pages->closePageOpenedPopups();
    QVERIFY(testsupport::waitFor([&] { return popups(view) == QList<QWebEngineView *>{named}; }, 5000));
    // The context's own count is checked apart from the visible windows, because it is what has to
    // reach zero for new popups to be admitted again.
    QVERIFY(testsupport::waitFor([&] { return pages->pageOpenedPopupCount() == 0; }, 5000));
    delete named;
}

// Popups come about in two ways, through a page's request and through openSecurePopup, and both
// must set the same menu policy.
void SecurePageTest::popupsShowNoContextMenu_data()
{
    QTest::addColumn<bool>("openedByPage");
    QTest::newRow("opened by the page") << true;
    QTest::newRow("companion window") << false;
}

void SecurePageTest::popupsShowNoContextMenu()
{
    QFETCH(bool, openedByPage);
    QWebEngineView *popup = nullptr;
    if (openedByPage) {
        QVERIFY(loadAndWait(serverUrl(QStringLiteral("/links"))));
        evaluate(page, QStringLiteral("window.open('/links')"));
        QVERIFY(testsupport::waitFor([&] { return !popups(view).isEmpty(); }, 10000));
        popup = popups(view).first();
    } else {
        popup = openSecurePopup(*pages, profile, {QStringLiteral("localhost")},
                                serverUrl(QStringLiteral("/links")), QStringLiteral("chatgpt"));
    }
    // The script below replaces the document's body, so the page has to be loaded first; otherwise
    // the load would overwrite the link again.
    QVERIFY(testsupport::waitFor([&] { return popup->title() == QLatin1String("Links"); }, 15000));
    QCOMPARE(popup->contextMenuPolicy(), Qt::NoContextMenu);
    // A link under the pointer is what makes the engine offer "Save link".
    evaluate(popup->page(), QStringLiteral("document.body.innerHTML = '<a href=\"/download/notes.bin\" "
                                           "style=\"position:fixed;inset:0;display:block\">save me</a>';"));
    // Forgets the requests made while loading, so a request for the file can come only from the
    // click.
    server->recorded = QJsonArray();
    rightClick(popup);
    // A menu or a download would need a moment to appear, and their absence can be shown just by
    // waiting.
    QTest::qWait(1000);
    QCOMPARE(otherWindows({view, popup}), QStringList());
    QVERIFY(testsupport::recordedRequests(*server, QStringLiteral("/download/notes.bin")).isEmpty());
    delete popup;
}

void SecurePageTest::fileChooserIsRefused_data()
{
    QTest::addColumn<bool>("inPopup");
    QTest::newRow("main view") << false;
    QTest::newRow("popup") << true;
}

// Clicks a file input in the main view or in a popup and expects a report instead of a dialog. The
// popup row first opens its window through the main page.
void SecurePageTest::fileChooserIsRefused()
{
    QFETCH(bool, inPopup);
    QVERIFY(loadAndWait(serverUrl(QStringLiteral("/links"))));
    QWebEngineView *target = view;
    if (inPopup) {
        evaluate(page, QStringLiteral("window.open('/links')"));
        QVERIFY(testsupport::waitFor([&] { return !popups(view).isEmpty(); }, 10000));
        target = popups(view).first();
        QVERIFY(testsupport::waitFor([&] { return target->title() == QLatin1String("Links"); }, 15000));
    }
    // The input covers the whole view, so a click on the middle is sure to hit it. Its handler
    // counts clicks, which later proves that the click arrived.
    evaluate(target->page(),
             QStringLiteral("const f = document.createElement('input'); f.type = 'file'; f.id = 'pick';"
                            "f.style = 'position:fixed;left:0;top:0;width:100%;height:100%;opacity:1';"
                            "f.onclick = () => { window.__clicked = (window.__clicked || 0) + 1; };"
                            "document.body.appendChild(f);"));
    // Anything that shows up while the engine asks for files is recorded and closed, so a
    // regression fails the test instead of hanging it in a modal dialog.
    QStringList shown;
    // The timer runs in the event loop, and a modal dialog keeps an event loop of its own running,
    // so the watcher still fires while such a dialog blocks the test.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const QStringList others = otherWindows({view, target});
        for (const QString &name : others) {
            if (!shown.contains(name))
                shown.append(name);
        }
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    watcher.start(20);
    QWidget *surface = target->focusProxy() ? target->focusProxy() : target;
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, surface->rect().center());
    QVERIFY(testsupport::waitFor([&] { return !events.isEmpty(); }, 10000));
    // The report may come before a dialog would show, so the watcher keeps looking for a while
    // longer.
    QTest::qWait(800);
    watcher.stop();
    // Without this, a click that missed the input would look the same as a chooser that was
    // refused.
    QCOMPARE(evaluate(target->page(), QStringLiteral("window.__clicked")).toInt(), 1);
    QCOMPARE(shown, QStringList());
    QCOMPARE(events, QStringList{QStringLiteral("file_chooser_blocked ") +
                                 serverUrl(QStringLiteral("/links")).toString()});
    QCOMPARE(evaluate(target->page(), QStringLiteral("document.getElementById('pick').files.length")).toInt(),
             0);
    if (target != view)
        delete target;
}

// The two rows sit on either side of the limit. A second death exactly rendererRetryWindowMs after
// the first is reloaded again; one millisecond less is still within the window and brings the
// notice.
void SecurePageTest::rendererDeathReloadsOnce_data()
{
    QTest::addColumn<qint64>("secondDeathAfterMs");
    QTest::addColumn<bool>("reloadedAgain");
    QTest::newRow("a minute later: reloaded again") << SecurePage::rendererRetryWindowMs << true;
    QTest::newRow("within the minute: notice") << SecurePage::rendererRetryWindowMs - 1 << false;
}

void SecurePageTest::rendererDeathReloadsOnce()
{
    QFETCH(qint64, secondDeathAfterMs);
    QFETCH(bool, reloadedAgain);
    // A page of its own, so an earlier death of the shared one plays no part.
    QWebEngineView own;
    auto *ownPage = new SecurePage(profile, {QStringLiteral("localhost")}, pages, &own);
    own.setPage(ownPage);
    own.resize(800, 600);
    own.show();
    QUrl target = serverUrl(QStringLiteral("/links"));
    // The query marks this page's requests, so ownLoads can tell them from requests for the same
    // path by other pages.
    target.setQuery(QStringLiteral("own=1"));
    // Other pages of the host share the renderer and reload too; only this page's loads count.
    auto ownLoads = [&] {
        int count = 0;
        const auto requests = testsupport::recordedRequests(*server, QStringLiteral("/links"));
        for (const QJsonObject &request : requests)
            count += request.value(QStringLiteral("query")).toString() == QLatin1String("own=1") ? 1 : 0;
        return count;
    };
    QSignalSpy finished(ownPage, &QWebEnginePage::loadFinished);
    own.load(target);
    QVERIFY(finished.wait(20000));
    // The first load is dropped from the record, so ownLoads counts reloads alone: 1 after the
    // first death, 2 if the second is reloaded as well.
    server->recorded = QJsonArray();
    clock.advanceMs(1000000);

    auto killRenderer = [&] {
        // The process id is zero while no renderer is running, and killing needs a real one.
        QVERIFY(testsupport::waitFor([&] { return ownPage->renderProcessPid() > 0; }, 10000));
        const qint64 pid = ownPage->renderProcessPid();
        // Connected before the kill, so the termination signal cannot be missed.
        QSignalSpy died(ownPage, &QWebEnginePage::renderProcessTerminated);
        QVERIFY(killProcess(pid));
        QVERIFY(died.wait(10000));
    };

    // Removes the first load's success, which the search for a finished reload below would
    // otherwise take for the reload.
    finished.clear();
    killRenderer();
    // The list was cleared before this row, so one entry means that the death was reported once.
    QCOMPARE(events.size(), 1);
    QVERIFY2(events.first().startsWith(QLatin1String("render_process_terminated status=killed exitCode=")),
             qPrintable(events.first()));
    QVERIFY(testsupport::waitFor([&] { return ownLoads() == 1; }, 20000));
    QVERIFY(testsupport::waitFor([&] { return ownPage->renderProcessPid() > 0; }, 20000));
    // The reload's own end would take a notice of the second death away again.
    QVERIFY(testsupport::waitFor(
        [&] {
            // Scans all results and not just the first, because a failed load may be reported
            // before the reload succeeds.
            for (const QList<QVariant> &arguments : std::as_const(finished)) {
                if (arguments.at(0).toBool())
                    return true;
            }
            return false;
        },
        20000));
    // A label that was never created and one that is hidden both mean that no notice is shown.
    QVERIFY(!ownPage->rendererNotice() || ownPage->rendererNotice()->isHidden());

    // Time for the page passes by this amount and no more; the real seconds spent waiting for the
    // reload do not count, which is what makes a difference of one millisecond testable.
    clock.advanceMs(secondDeathAfterMs);
    killRenderer();
    QCOMPARE(events.size(), 2);
    // Gives a second reload time to reach the server, so a count of 1 means that it really did not
    // happen.
    QTest::qWait(1500);
    const int loads = ownLoads();
    if (reloadedAgain) {
        QCOMPARE(loads, 2);
        QVERIFY(!ownPage->rendererNotice() || ownPage->rendererNotice()->isHidden());
        return;
    }
    QCOMPARE(loads, 1);
    QLabel *notice = ownPage->rendererNotice();
    QVERIFY(notice && notice->isVisible());
    QCOMPARE(notice->text(), SecurePage::rendererGaveUpText());
    // The notice has to cover the whole view, leaving nothing of the dead page visible.
    QCOMPARE(notice->geometry(), own.rect());
    // What the candidate sees: the notice's light face with dark writing across the view.
    const QImage shot = own.grab().toImage();
    int dark = 0;
    int light = 0;
    // Looks at every second pixel in both directions, a quarter of the image. For a shot of 800 x
    // 600 that is 120000 samples, and the limit of width times height over 8 is 60000, so at least
    // half of the samples have to be light.
    for (int y = 0; y < shot.height(); y += 2) {
        for (int x = 0; x < shot.width(); x += 2) {
            const int grey = qGray(shot.pixel(x, y));
            dark += grey < 100 ? 1 : 0;
            light += grey > 230 ? 1 : 0;
        }
    }
    // A plain light face would pass the other check alone; the dark samples show that text was
    // actually drawn.
    QVERIFY2(dark > 50, qPrintable(QString::number(dark)));
    QVERIFY2(light > shot.width() * shot.height() / 8, qPrintable(QString::number(light)));
}

void SecurePageTest::blankPopupWrittenByOpener_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("document.write")
        << "window.__popup = window.open(''); window.__popup.document.write('<h1 id=w>written</h1>');";
    QTest::newRow("body.innerHTML") << "window.__popup = window.open(''); "
                                       "window.__popup.document.body.innerHTML = '<h1 id=w>written</h1>';";
}

// The opener writes into a popup that has no address of its own. The window has to survive that,
// keep the content, stay scriptable from the opener and later show a real page.
void SecurePageTest::blankPopupWrittenByOpener()
{
    QFETCH(QString, script);
    QVERIFY(loadAndWait(serverUrl(QStringLiteral("/links"))));
    // The new window is found by comparing all top-level widgets before and after, hidden ones
    // included, because popups() would miss it until it is shown.
    const auto before = QApplication::topLevelWidgets();
    evaluate(page, script);
    QWebEngineView *popup = nullptr;
    QVERIFY(testsupport::waitFor(
        [&] {
            const auto widgets = QApplication::topLevelWidgets();
            for (QWidget *widget : widgets) {
                if (!before.contains(widget) && qobject_cast<QWebEngineView *>(widget))
                    popup = static_cast<QWebEngineView *>(widget);
            }
            return popup != nullptr;
        },
        10000));
    QPointer<QWebEngineView> guard(popup);
    // The engine used to fall over within about a second and a half of the write.
    QTest::qWait(3000);
    QVERIFY(guard);
    // Read once from the popup's own page and once through the opener's handle, so both have to
    // see the same document.
    QCOMPARE(evaluate(popup->page(), QStringLiteral("document.getElementById('w').textContent")).toString(),
             QStringLiteral("written"));
    QCOMPARE(
        evaluate(page, QStringLiteral("window.__popup.document.getElementById('w').textContent")).toString(),
        QStringLiteral("written"));

    // Once the opener sends it to an admitted page, the window shows that page.
    evaluate(page, QStringLiteral("window.__popup.location = '/links';"));
    QVERIFY(testsupport::waitFor(
        [&] { return popup->isVisible() && popup->title() == QLatin1String("Links"); }, 15000));
    // The window has to outlive the change from the written document to the loaded page as well.
    QTest::qWait(500);
    QVERIFY(guard);
    delete popup;
}

// Opens, moves and closes a named window, then opens one of the same name and expects the size
// back. The stored entry remains in the settings afterwards.
void SecurePageTest::namedPopupRestoresGeometry()
{
    QWebEngineView *first =
        openSecurePopup(*pages, profile, {QStringLiteral("localhost")}, QUrl(), QStringLiteral("chatgpt"));
    // The first window must open at the default size, so nothing may be stored under this name
    // before this test runs.
    QVERIFY2(hasDefaultPopupSize(first),
             qPrintable(QStringLiteral("%1x%2").arg(first->width()).arg(first->height())));
    // Differs clearly from the default size, so the second window can have it only by restoring
    // it.
    first->setGeometry(40, 50, 640, 480);
    QPointer<QWebEngineView> guard(first);
    first->close();
    QVERIFY(testsupport::waitFor([&] { return guard.isNull(); }, 5000));
    // Checked after the window is gone, when the geometry has to be stored under the group
    // popupGeometry and the window's name.
    QVERIFY(!QSettings().value(QStringLiteral("popupGeometry/chatgpt")).toByteArray().isEmpty());

    QWebEngineView *second = openSecurePopup(*pages, profile, {QStringLiteral("localhost")},
                                             serverUrl(QStringLiteral("/")), QStringLiteral("chatgpt"));
    QCOMPARE(second->size(), QSize(640, 480));
    QVERIFY(second->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(testsupport::waitFor([&] { return second->url().path() == QLatin1String("/"); }, 15000));
    delete second;
}

void SecurePageTest::unnamedPopupNeverTouchesSettings()
{
    // The test before this one leaves popupGeometry/chatgpt behind, so the group is emptied first;
    // otherwise the final check would find that entry.
    QSettings().remove(QStringLiteral("popupGeometry"));
    QWebEngineView *popup =
        openSecurePopup(*pages, profile, {QStringLiteral("localhost")}, QUrl(), QString());
    QPointer<QWebEngineView> guard(popup);
    popup->close();
    QVERIFY(testsupport::waitFor([&] { return guard.isNull(); }, 5000));
    // allKeys returns full paths such as popupGeometry/chatgpt, so filtering by the group's name
    // finds an entry under whatever key it was written.
    QVERIFY(QSettings().allKeys().filter(QStringLiteral("popupGeometry")).isEmpty());
}

void SecurePageTest::rendererRefusals_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail"); // empty: not a refusal
    // Fifteen characters of prefix and 900 of filler make 915, which has to be more than
    // blockedDataUrlDetailLength for the shortening rows to mean anything.
    const QString longData = QStringLiteral("data:text/html,") + QString(900, QLatin1Char('y'));
    QTest::newRow("view-source") << "Not allowed to load local resource: view-source:https://a.example.org/"
                                 << "view-source:https://a.example.org/";
    QTest::newRow("chrome") << "Not allowed to load local resource: chrome://settings/"
                            << "chrome://settings/";
    QTest::newRow("devtools")
        << "Not allowed to load local resource: devtools://devtools/bundled/inspector.html"
        << "devtools://devtools/bundled/inspector.html";
    QTest::newRow("file") << "Not allowed to load local resource: file:///etc/hostname"
                          << "file:///etc/hostname";
    // The address passes through QUrl, so the angle brackets come back percent-encoded: <b>
    // becomes %3Cb%3E.
    QTest::newRow("data") << "Not allowed to navigate top frame to data URL: data:text/html,<b>x</b>"
                          << "data:text/html,%3Cb%3Ex%3C/b%3E";
    // A data address of exactly the permitted length is reported whole. The next row is longer and
    // is cut to that length, with three dots added to show it.
    QTest::newRow("data at the length") << QStringLiteral("Not allowed to navigate top frame to data URL: ") +
                                               longData.left(blockedDataUrlDetailLength)
                                        << longData.left(blockedDataUrlDetailLength);
    QTest::newRow("long data") << QStringLiteral("Not allowed to navigate top frame to data URL: ") + longData
                               << longData.left(blockedDataUrlDetailLength) + QStringLiteral("...");
    QTest::newRow("filesystem")
        << "Not allowed to navigate top frame to filesystem URL: filesystem:https://a.example.org/t/x"
        << "filesystem:https://a.example.org/t/x";
    QTest::newRow("a page's own error") << "Uncaught TypeError: x is not a function" << QString();
    // The known text has to stand at the start of the message. A page can print the same words
    // inside a line of its own, and that is not a refusal.
    QTest::newRow("the text inside another message")
        << "Error: Not allowed to load local resource: chrome://x/" << QString();
    QTest::newRow("nothing after the prefix") << "Not allowed to load local resource: " << QString();
}

// The renderer's console line is the only report of what it refused itself.
void SecurePageTest::rendererRefusals()
{
    QFETCH(QString, message);
    QFETCH(QString, detail);
    const QUrl url = rendererRefusedUrl(message);
    // An empty URL means that the message was not a refusal, so it is compared as an empty detail
    // and the formatting function is left out.
    QCOMPARE(url.isEmpty() ? QString() : blockedNavigationDetail(url), detail);
}

// The class with Q_OBJECT is declared in this source file, so the moc output has to be included
// after it; without that the meta-object, through which Qt Test finds the slots, would not be
// built in.
VELTRANA_WEBENGINE_TEST_MAIN(SecurePageTest)

#include "tst_securepage.moc"
