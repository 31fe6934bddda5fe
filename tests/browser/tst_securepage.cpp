#include "browser/SecurePage.h"
#include "browser/SecurePopup.h"
#include "DemoServer.h"
#include "TestSupport.h"

#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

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

QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, 0, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    testsupport::waitFor([&] { return done; }, 10000);
    return result;
}

} // namespace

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
    void namedPopupRestoresGeometry();
    void unnamedPopupNeverTouchesSettings();

private:
    QUrl serverUrl(const QString &path) const;
    bool loadAndWait(const QUrl &url);

    std::unique_ptr<DemoServer> server;
    QWebEngineProfile *profile = nullptr;
    QWebEngineView *view = nullptr;
    SecurePage *page = nullptr;
    QList<QUrl> blocked;
};

QUrl SecurePageTest::serverUrl(const QString &path) const
{
    QUrl url = server->baseUrl();
    url.setPath(path);
    return url;
}

bool SecurePageTest::loadAndWait(const QUrl &url)
{
    QSignalSpy finished(page, &QWebEnginePage::loadFinished);
    view->load(url);
    if (!finished.wait(20000))
        return false;
    return finished.first().first().toBool();
}

void SecurePageTest::initTestCase()
{
    server = testsupport::startDemoServer();
    setNavigationBlockedHandler([this](const QUrl &url) { blocked.append(url); });
    profile = new QWebEngineProfile(QStringLiteral("SecurePageTest"), this);
    view = new QWebEngineView();
    page = new SecurePage(profile, {QStringLiteral("localhost")}, view);
    view->setPage(page);
    view->resize(800, 600);
    view->show();
}

void SecurePageTest::cleanupTestCase()
{
    const auto leftovers = popups(view);
    for (QWebEngineView *popup : leftovers)
        delete popup;
    delete view;
    setNavigationBlockedHandler({});
}

void SecurePageTest::init()
{
    blocked.clear();
}

void SecurePageTest::admission_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("plain") << "https://example.org/path" << true;
    QTest::newRow("caps scheme and host") << "HTTPS://Example.ORG/path" << true;
    QTest::newRow("port ignored") << "https://example.org:8443/" << true;
    QTest::newRow("subdomain") << "https://app.example.org/" << true;
    QTest::newRow("deep subdomain") << "https://a.b.example.org/" << true;
    QTest::newRow("other entry") << "https://b.test/x" << true;
    QTest::newRow("http") << "http://example.org/" << false;
    QTest::newRow("label tail") << "https://badexample.org/" << false;
    QTest::newRow("suffix lookalike") << "https://example.org.evil.test/" << false;
    QTest::newRow("userinfo trick") << "https://example.org@evil.test/" << false;
    QTest::newRow("userinfo allowed host") << "https://evil.test@example.org/" << true;
    QTest::newRow("about:blank") << "about:blank" << false;
    QTest::newRow("data") << "data:text/html,hi" << false;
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
    SecurePage filter(
        profile, {QStringLiteral("example.org"), QStringLiteral("b.test"), QStringLiteral("example.org")});
    QCOMPARE(filter.isUrlAllowed(QUrl(url)), allowed);
}

void SecurePageTest::emptySetRefusesEverything()
{
    SecurePage filter(profile, {});
    QVERIFY(!filter.isUrlAllowed(QUrl(QStringLiteral("https://example.org/"))));
}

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
    QTest::newRow("ipv4 entry, name host") << "1.2.3.4"
                                           << "https://x.1.2.3.4/" << false;
    QTest::newRow("ipv6 exact") << "::1"
                                << "https://[::1]:8443/" << true;
    QTest::newRow("ipv6 long form") << "0:0:0:0:0:0:0:1"
                                    << "https://[::1]/" << true;
    QTest::newRow("ipv4-mapped tail") << "0.0.1"
                                      << "https://[::ffff:127.0.0.1]/" << false;
    QTest::newRow("name entry") << "localhost"
                                << "https://127.0.0.1/" << false;
}

void SecurePageTest::addressEntries()
{
    QFETCH(QString, entry);
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    SecurePage filter(profile, {entry});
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
    QWebEngineView addressView;
    auto *addressPage = new SecurePage(profile, {entry}, &addressView);
    addressView.setPage(addressPage);
    addressView.resize(400, 300);
    addressView.show();
    QUrl url = serverUrl(QStringLiteral("/links"));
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
    blocked.clear();
    evaluate(page, QStringLiteral("document.getElementById('%1').click()").arg(linkId));
    QVERIFY(testsupport::waitFor([&] { return !blocked.isEmpty(); }, 10000));
    QCOMPARE(blocked, QList<QUrl>{QUrl(expected)});
    QTest::qWait(300);
    QCOMPARE(page->url().path(), QStringLiteral("/links"));
    QCOMPARE(evaluate(page, QStringLiteral("document.title")).toString(), QStringLiteral("Links"));
}

void SecurePageTest::redirectLeavingTheListIsRefused()
{
    QVERIFY(loadAndWait(serverUrl(QStringLiteral("/links"))));
    blocked.clear();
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
    evaluate(page, QStringLiteral("var f=document.createElement('iframe');f.src='https://evil.test/frame';"
                                  "document.body.appendChild(f);"));
    QVERIFY(testsupport::waitFor(
        [&] { return blocked.contains(QUrl(QStringLiteral("https://evil.test/frame"))); }, 10000));
    QCOMPARE(page->url().path(), QStringLiteral("/links"));
}

void SecurePageTest::newWindowOpensFilteredPopup()
{
    QVERIFY(loadAndWait(serverUrl(QStringLiteral("/links"))));
    evaluate(page, QStringLiteral("document.getElementById('popup').click()"));
    QVERIFY(testsupport::waitFor([&] { return !popups(view).isEmpty(); }, 10000));
    QWebEngineView *popup = popups(view).first();
    QCOMPARE(popup->size(), QSize(1100, 800));
    QVERIFY(popup->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(popup->testAttribute(Qt::WA_DeleteOnClose));
    auto *popupPage = qobject_cast<SecurePage *>(popup->page());
    QVERIFY(popupPage);
    QVERIFY(testsupport::waitFor([&] { return popup->url().path() == QLatin1String("/"); }, 15000));
    QCOMPARE(QUrlQuery(popup->url()).queryItemValue(QStringLiteral("view")), QStringLiteral("learn"));

    // The popup filters by the same rule.
    blocked.clear();
    popup->load(QUrl(QStringLiteral("https://evil.test/from-popup")));
    QVERIFY(testsupport::waitFor([&] { return !blocked.isEmpty(); }, 10000));
    QCOMPARE(blocked.first(), QUrl(QStringLiteral("https://evil.test/from-popup")));

    QPointer<QWebEngineView> guard(popup);
    popup->close();
    QVERIFY(testsupport::waitFor([&] { return guard.isNull(); }, 5000));
    QVERIFY(!QSettings().childGroups().contains(QStringLiteral("popupGeometry")));
}

void SecurePageTest::newWindowToForeignHostStaysEmpty()
{
    QVERIFY(loadAndWait(serverUrl(QStringLiteral("/links"))));
    blocked.clear();
    evaluate(page, QStringLiteral("document.getElementById('foreignPopup').click()"));
    QVERIFY(testsupport::waitFor([&] { return !blocked.isEmpty(); }, 10000));
    QCOMPARE(blocked.first(), QUrl(QStringLiteral("https://evil.test/popup")));
    const auto open = popups(view);
    QCOMPARE(open.size(), 1);
    QVERIFY(open.first()->url().isEmpty() || open.first()->url().host() != QLatin1String("evil.test"));
    delete open.first();
}

void SecurePageTest::namedPopupRestoresGeometry()
{
    QWebEngineView *first =
        openSecurePopup(profile, {QStringLiteral("localhost")}, QUrl(), QStringLiteral("chatgpt"));
    QCOMPARE(first->size(), QSize(1100, 800));
    first->setGeometry(40, 50, 640, 480);
    QPointer<QWebEngineView> guard(first);
    first->close();
    QVERIFY(testsupport::waitFor([&] { return guard.isNull(); }, 5000));
    QVERIFY(!QSettings().value(QStringLiteral("popupGeometry/chatgpt")).toByteArray().isEmpty());

    QWebEngineView *second = openSecurePopup(profile, {QStringLiteral("localhost")},
                                             serverUrl(QStringLiteral("/")), QStringLiteral("chatgpt"));
    QCOMPARE(second->size(), QSize(640, 480));
    QVERIFY(second->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(testsupport::waitFor([&] { return second->url().path() == QLatin1String("/"); }, 15000));
    delete second;
}

void SecurePageTest::unnamedPopupNeverTouchesSettings()
{
    QSettings().remove(QStringLiteral("popupGeometry"));
    QWebEngineView *popup = openSecurePopup(profile, {QStringLiteral("localhost")}, QUrl(), QString());
    QPointer<QWebEngineView> guard(popup);
    popup->close();
    QVERIFY(testsupport::waitFor([&] { return guard.isNull(); }, 5000));
    QVERIFY(QSettings().allKeys().filter(QStringLiteral("popupGeometry")).isEmpty());
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("YourOrganization"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltrana"));
    SecurePageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_securepage.moc"
