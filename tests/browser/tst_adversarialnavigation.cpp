// Hostile URLs pushed through the real web engine into a SecurePage. Whatever the engine makes of
// the text, a navigation happens only where the host rule admits it; every refusal is reported.
#include "browser/SecurePage.h"
#include "core/HostMatch.h"
#include "DemoServer.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

// Sends awkward URLs through a real web view whose page admits two hosts over https, and checks
// both where the page ends up and what was reported. One server, profile, view and page are set up
// once and shared by all tests, so each test first returns to the links page with loadHome() and
// then empties the list of refusals. Refusals arrive through the PageContext callback, which
// appends them to that list while the event loop runs; the tests therefore trigger a navigation,
// wait, and then read the list. The table runs each URL twice, once through QUrl and once through
// the page's script, because the two parsers can disagree.
class AdversarialNavigationTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void navigation_data();
    void navigation();
    void redirectChainLeavingTheList();
    void formPostToForeignHost();
    void windowOpenToForeignHost();

private:
    bool loadHome();
    QUrl local(const QString &pathAndQuery) const;

    std::unique_ptr<DemoServer> server;
    QWebEngineProfile *profile = nullptr;
    QWebEngineView *view = nullptr;
    SecurePage *page = nullptr;
    QList<QUrl> blocked;
    PageContext *pages = nullptr;
};

QUrl AdversarialNavigationTest::local(const QString &pathAndQuery) const
{
    // Joined as text so that a question mark in the argument starts a query; QUrl::setPath() would
    // encode it as part of the path.
    return QUrl(server->baseUrl().toString() + pathAndQuery);
}

bool AdversarialNavigationTest::loadHome()
{
    // The spy has to exist before the load starts or the signal could be missed. wait() returning
    // true guarantees an entry, so first() is not reached on an empty list after a timeout.
    QSignalSpy finished(page, &QWebEnginePage::loadFinished);
    view->load(local(QStringLiteral("/links")));
    return finished.wait(20000) && finished.first().first().toBool();
}

void AdversarialNavigationTest::initTestCase()
{
    server = testsupport::startDemoServer();
    // One callback receives every event type; the others are dropped here so that counting the
    // list counts refusals alone. The detail text is parsed back into a QUrl for comparison.
    pages = new PageContext(
        [this](EventType type, const QString &detail) {
            if (type == EventType::NavigationBlocked)
                blocked.append(QUrl(detail));
        },
        this);
    // Owned by the test object, while the page belongs to the view. A profile must outlive its
    // pages, and cleanupTestCase() deletes the view first.
    profile = new QWebEngineProfile(QStringLiteral("Adversarial"), this);
    view = new QWebEngineView();
    // navigation() repeats this host list when it applies the rule itself, so both must change
    // together.
    page = new SecurePage(profile, {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}, pages, view);
    view->setPage(page);
    view->resize(800, 600);
    view->show();
}

void AdversarialNavigationTest::cleanupTestCase()
{
    // Views opened as extra windows have no owner here and would keep their pages alive past the
    // profile. The main view is itself top-level, so it is skipped in the loop and deleted last.
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (widget != view && qobject_cast<QWebEngineView *>(widget))
            delete widget;
    }
    delete view;
}

void AdversarialNavigationTest::navigation_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("admitted");
    // A refusal the log must hold exactly once. The engine hands a few schemes to the system
    // instead (ftp:, chrome-devtools:), which opens nothing and leaves nothing to report.
    QTest::addColumn<bool>("reported");
    const QString port = QString::number(server->port());
    const QString p = QStringLiteral(":") + port;
    const QStringList ways{QStringLiteral("load"), QStringLiteral("script")};
    for (const QString &how : ways) {
        // An admitted URL has nothing to report, so the flag is forced to false for it whatever
        // the caller passed.
        auto row = [&](const char *name, const QString &url, bool admitted, bool reported = true) {
            QTest::newRow(qPrintable(how + QStringLiteral(": ") + QLatin1String(name)))
                << how << url << admitted << (reported && !admitted);
        };
        // Everything before the @ is user information, so the host is evil.test. The next row
        // swaps the two names and is admitted.
        row("userinfo names the allowed host", "https://localhost@evil.test/", false);
        row("userinfo on the allowed host", "https://evil.test@localhost" + p + "/?view=notes", true);
        row("backslash authority", "https://evil.test\\localhost/", false);
        // QUrl reads the backslash as part of the user information (host evil.test); the page's own
        // parser reads it as a path separator (host localhost). Each is judged on what it parsed.
        row("backslash after allowed host", "https://localhost" + p + "\\@evil.test/",
            how == QLatin1String("script"));
        // Decoded, the host is localhost.evil.test, which merely starts with a listed name.
        row("percent-encoded dot", "https://localhost%2Eevil.test/", false);
        // The page's parser throws on this one: there is no navigation to refuse.
        row("encoded slash in host", "https://evil.test%2F.localhost/", false, how == QLatin1String("load"));
        row("punycode lookalike", "https://xn--lcalhost-8kg/", false);
        // The first o is the Cyrillic letter, written as an escape because it looks the same as
        // the Latin one in an editor.
        row("cyrillic lookalike", QStringLiteral("https://l\u043Ecalhost/"), false);
        // In DNS the final dot names the same host, but the list is matched by exact name, so this
        // spelling is refused.
        row("trailing dot", "https://localhost." + p + "/", false);
        row("allowed host as a label", "https://localhost.evil.test/", false);
        row("dash lookalike", "https://evil-localhost/", false);
        // Ends in the listed name without a dot before it; a bare endsWith() test would let it in.
        row("suffix without dot", "https://evillocalhost/", false);
        row("mixed case host and scheme", "HtTpS://LocalHost" + p + "/?view=map", true);
        row("explicit port on allowed host", "https://localhost" + p + "/?view=learn", true);
        row("ipv4 literal listed", "https://127.0.0.1" + p + "/?view=exam", true);
        // The URL parser normalises 0x7f to 127, so the rule sees the listed 127.0.0.1.
        row("ipv4 hex form of a listed literal", "https://0x7f.0.0.1" + p + "/?view=revision", true);
        // Also a loopback address and on the server's own port, yet refused: a listed literal
        // stands for itself, not for its range.
        row("ipv4 literal not listed", "https://127.0.0.2" + p + "/", false);
        row("ipv6 loopback not listed", "https://[::1]" + p + "/", false);
        row("plain http", "http://localhost" + p + "/", false);
        row("data", "data:text/html,<h1>x</h1>", false);
        // The text contains an allowed origin, but the outer scheme is blob, not https. The
        // filesystem and view-source rows test the same point.
        row("blob", "blob:https://localhost" + p + "/00000000-0000-0000-0000-000000000000", false);
        row("filesystem", "filesystem:https://localhost" + p + "/temporary/x", false);
        row("view-source", "view-source:https://localhost" + p + "/", false);
        row("file", "file:///etc/hostname", false);
        row("ftp", "ftp://localhost/", false, false);
        row("about:blank", "about:blank", false);
        row("chrome", "chrome://settings/", false);
        row("chrome gpu", "chrome://gpu/", false);
        row("devtools", "devtools://devtools/bundled/inspector.html", false);
        row("chrome-devtools", "chrome-devtools://devtools/bundled/inspector.html", false, false);
        row("view-source of a foreign page", "view-source:https://evil.test/", false);
        row("long data", "data:text/html," + QString(3000, QLatin1Char('x')), false);
    }
}

void AdversarialNavigationTest::navigation()
{
    QFETCH(QString, how);
    QFETCH(QString, url);
    QFETCH(bool, admitted);
    QFETCH(bool, reported);
    QVERIFY(loadHome());
    blocked.clear();
    // Emptied after the home page has loaded, so that later entries belong to the navigation under
    // test.
    server->recorded = QJsonArray();
    const QUrl before = page->url();

    QSignalSpy finished(page, &QWebEnginePage::loadFinished);
    if (how == QLatin1String("load")) {
        view->load(QUrl(url));
    } else {
        // A JSON document needs an array or object at the top, so the URL is wrapped in an array
        // and the brackets are cut off again. What remains is a quoted script string with its
        // backslashes escaped, so `a\b` reaches the parser as `a\b` and not as an escape sequence.
        page->runJavaScript(
            QStringLiteral("location.href = %1;")
                .arg(QString::fromUtf8(QJsonDocument(QJsonArray{url}).toJson(QJsonDocument::Compact))
                         .mid(1)
                         .chopped(1)));
    }
    // Either the filter refuses, or a document loads, or the engine itself drops the request.
    testsupport::waitFor([&] { return !blocked.isEmpty() || !finished.isEmpty(); }, 8000);
    // The wait above stops at the first refusal or load. This pause leaves time for a second
    // report of the same URL, which the count at the end must catch.
    QTest::qWait(300);

    const QUrl now = page->url();
    const bool moved = now != before;
    if (moved) {
        // Whatever the engine made of the text, what it shows must pass the rule.
        QVERIFY2(admitted, qPrintable(now.toString()));
        QVERIFY2(httpsUrlAllowed(now, QStringList{QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}),
                 qPrintable(now.toString()));
        QVERIFY(blocked.isEmpty());
    } else {
        // Fails in one case: an admitted URL where a load finished, the page stayed put and
        // nothing was refused.
        QVERIFY2(!admitted || !blocked.isEmpty() || finished.isEmpty(),
                 "admitted URL neither loaded nor refused");
        // Checks the reports themselves: a refusal that names a URL the rule would admit is an
        // error too.
        if (!admitted && !blocked.isEmpty()) {
            for (const QUrl &refused : std::as_const(blocked))
                QVERIFY2(!httpsUrlAllowed(
                             refused, QStringList{QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}),
                         qPrintable(refused.toString()));
        }
        QCOMPARE(now, before);
    }
    if (!admitted && moved == false && !blocked.isEmpty())
        QVERIFY(testsupport::waitFor([&] { return page->url() == before; }, 5000));
    if (!admitted) {
        // Nothing but the page we started from (restored after a refused commit) reached the
        // server; view-source fetches the allowed document it wraps.
        for (const QJsonValue &value : std::as_const(server->recorded)) {
            const QString path = value.toObject().value(QStringLiteral("path")).toString();
            QVERIFY2(path == QLatin1String("/beacon") || path == QLatin1String("/favicon.ico") ||
                         path == QLatin1String("/links") ||
                         (url.startsWith(QLatin1String("view-source:")) && path == QLatin1String("/")),
                     qPrintable(path));
        }
    }
    // A URL that QUrl cannot parse never reaches the engine as such.
    if (admitted && how == QLatin1String("load") && QUrl(url).isValid())
        QVERIFY2(moved, "admitted URL did not load");
    // Once, however many of the engine's paths saw it.
    if (reported)
        QCOMPARE(blocked.size(), 1);
}

void AdversarialNavigationTest::redirectChainLeavingTheList()
{
    QVERIFY(loadHome());
    blocked.clear();
    QUrl inner = local(QStringLiteral("/redirect"));
    inner.setQuery(QUrlQuery{{QStringLiteral("to"), QStringLiteral("https://evil.test/end")}});
    QUrl outer = local(QStringLiteral("/redirect"));
    QUrlQuery query;
    // The inner URL goes in encoded form into a single parameter, giving two hops on the allowed
    // host before the third leaves it.
    query.addQueryItem(QStringLiteral("to"), QString::fromUtf8(inner.toEncoded()));
    outer.setQuery(query);
    view->load(outer);
    QVERIFY(testsupport::waitFor(
        [&] { return blocked.contains(QUrl(QStringLiteral("https://evil.test/end"))); }, 15000));
    // The two local hops must not be reported; the foreign target must be, once.
    QCOMPARE(blocked.size(), 1);
    // Both local hops have to reach the server, which proves that the chain was followed and
    // refused at its last step rather than at the start.
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/redirect")).size() >= 2, true);
}

void AdversarialNavigationTest::formPostToForeignHost()
{
    QVERIFY(loadHome());
    blocked.clear();
    page->runJavaScript(QStringLiteral("document.getElementById('foreignForm').submit()"));
    QVERIFY(testsupport::waitFor([&] { return !blocked.isEmpty(); }, 10000));
    QCOMPARE(blocked.first(), QUrl(QStringLiteral("https://evil.test/collect")));
    // The refusal is reported before the engine has necessarily settled, so the address is read
    // after a short delay.
    QTest::qWait(300);
    QCOMPARE(page->url().path(), QStringLiteral("/links"));
}

void AdversarialNavigationTest::windowOpenToForeignHost()
{
    QVERIFY(loadHome());
    blocked.clear();
    page->runJavaScript(QStringLiteral("window.open('https://evil.test/opened', 'x')"));
    QVERIFY(testsupport::waitFor([&] { return !blocked.isEmpty(); }, 10000));
    // A new window is no way round the rule: its target is reported like a navigation of the page
    // itself.
    QCOMPARE(blocked.first(), QUrl(QStringLiteral("https://evil.test/opened")));
}

VELTRANA_WEBENGINE_TEST_MAIN(AdversarialNavigationTest)

#include "tst_adversarialnavigation.moc"
