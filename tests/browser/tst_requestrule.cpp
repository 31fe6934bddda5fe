// Every request a page makes, not only its navigations, goes through the host rule: through the
// real web engine, a page on an allowed host reaches for a loopback server under a name the
// configuration does not admit (and a plain-http one), in every way a page can.
#include "browser/RequestAttestation.h"
#include "core/ConfigLoader.h"
#include "DemoServer.h"
#include "ManualClock.h"
#include "PageScript.h"
#include "RawHttpsServer.h"
#include "session/MainWindow.h"
#include "SessionFixture.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {

using RT = QWebEngineUrlRequestInfo;

// The web engine resolves names under .localhost to the loopback interface, so one local server
// can play both the page's host and the resource host.
const QString allowedName = QStringLiteral("app.localhost");
const QString resourceName = QStringLiteral("practice.localhost");
// The same loopback machine, under a name no entry admits.
const QString foreignName = QStringLiteral("127.0.0.1");

// One pixel wide, which the page later reports as "loaded 1" when the resource host delivers it.
QByteArray pixelPng()
{
    return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8Dw"
                                  "HwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
}

// Without this font on the machine the result is empty, and the font that should load from the
// resource host fails for lack of data, not because of the host rule.
QByteArray fontBytes()
{
    QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The parts of a raw request that the tests look at; a part that is missing stays empty.
struct Request
{
    QByteArray method;
    QString path;
    QString host;
};

// From "GET /answer?k=own HTTP/1.1" and "Host: app.localhost:4433" this makes GET, /answer?k=own
// and app.localhost: the path keeps its query, the host loses its port. value() yields an empty
// string for a missing word, so a cut-off request does not crash the parser.
Request parse(const QByteArray &raw)
{
    Request request;
    const QList<QByteArray> lines = raw.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = QString::fromLatin1(first.value(1));
    for (const QByteArray &line : lines) {
        if (line.toLower().startsWith("host:"))
            request.host = QString::fromLatin1(line.mid(5).trimmed()).section(QLatin1Char(':'), 0, 0);
    }
    return request;
}

// What the pages may ask for: the probe page, a pixel, a font, a script, a style sheet, a JSON
// answer any origin may read, an event stream and a redirect to wherever `to` says.
void answer(QSslSocket *socket, const QByteArray &raw)
{
    const Request request = parse(raw);
    // The request line holds just path and query; a made-up scheme and host turn it into a full
    // URL that QUrl can take apart.
    const QUrl url(QStringLiteral("https://x") + request.path);
    const QString path = url.path();
    // Any origin may read these answers, so a "failed" in the page cannot come from the engine's
    // cross-origin check. no-store makes a repeated request go to the server again and not to the
    // cache.
    const QByteArray open = "Access-Control-Allow-Origin: *\r\nCache-Control: no-store\r\n";
    if (path == QLatin1String("/probe")) {
        RawHttpsServer::respond(socket, "200 OK", open + "Content-Type: text/html\r\n",
                                "<!doctype html><html><head><title>Probe</title></head><body>"
                                "<script>window.results = {};</script></body></html>");
    } else if (path == QLatin1String("/pixel.png")) {
        RawHttpsServer::respond(socket, "200 OK", open + "Content-Type: image/png\r\n", pixelPng());
    } else if (path == QLatin1String("/font.ttf")) {
        RawHttpsServer::respond(socket, "200 OK", open + "Content-Type: font/ttf\r\n", fontBytes());
    } else if (path == QLatin1String("/script.js")) {
        RawHttpsServer::respond(socket, "200 OK", open + "Content-Type: text/javascript\r\n",
                                "window.foreignScriptRan = true;");
    } else if (path == QLatin1String("/style.css")) {
        RawHttpsServer::respond(socket, "200 OK", open + "Content-Type: text/css\r\n",
                                "body { color: red; }");
    } else if (path == QLatin1String("/events")) {
        RawHttpsServer::respond(socket, "200 OK", open + "Content-Type: text/event-stream\r\n",
                                "data: {\"answer\":42}\n\n");
    } else if (path == QLatin1String("/redirect")) {
        const QByteArray to =
            QUrlQuery(url).queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded).toUtf8();
        RawHttpsServer::respond(socket, "302 Found", open + "Location: " + to + "\r\n", QByteArray());
    } else {
        // Any other path gets the JSON answer, /framed and /landing included, so a navigation that
        // slipped through would succeed and be recorded.
        RawHttpsServer::respond(socket, "200 OK", open + "Content-Type: application/json\r\n",
                                "{\"answer\":42}");
    }
}

// A plain-http listener that only counts who came.
class PlainListener : public QObject
{
public:
    PlainListener()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                // Counts the connection itself, before any data: merely connecting is already more
                // than the page may do.
                ++accepted;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    received += socket->readAll();
                    // A readable answer with the cross-origin header, so a fetch that got through
                    // would say "read 42" and not fail for another reason. {"answer":42} is 13
                    // bytes long, as the length says.
                    socket->write("HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: "
                                  "13\r\n\r\n{\"answer\":42}");
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system choose a free one. If listening fails, port() stays 0, which
        // initTestCase checks.
        server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server.serverPort(); }
    int accepted = 0;
    QByteArray received;

private:
    QTcpServer server;
};

QString origin(const QString &scheme, const QString &host, quint16 port)
{
    return QStringLiteral("%1://%2:%3").arg(scheme, host).arg(port);
}

} // namespace

class RequestRuleTest : public testsupport::SessionFixture
{
    Q_OBJECT
private slots:
    // Builds the servers and the one window that all rows share, and runs the fixture's own set-up
    // once; the init() below replaces the fixture's for each test.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void requestAllowed_data();
    void requestAllowed();
    void blockedDetail_data();
    void blockedDetail();
    void everyKindOfRequestIsRefused_data();
    void everyKindOfRequestIsRefused();
    void refusalsAreLoggedOncePerMinute();
    void resourceHostsServeButAreNotVisited();
    void nothingReachedTheForeignHost();

private:
    // Runs `body` in the probe page with done(value) and the origins as F (foreign https), W
    // (foreign wss), H (plain http to the foreign name), P (plain http to the page's own name), A
    // (the page's own origin), R (the resource host) and T (the redirect target, foreign too);
    // returns what it passed to done().
    QString runInPage(const QString &key, const QString &body);
    // `before` is the count taken ahead of the request. The log keeps growing from test to test,
    // so an older line with the same detail must not count as the new one.
    bool waitForLogLine(const QString &detail, int before);
    int logLines(const QString &detail) const;
    QString foreignRequestPaths() const;

    // Moved by hand, so the tests can step over the limiter's minute without waiting for it.
    std::unique_ptr<ManualClock> clock;
    // Serves the allowed name and the resource name alike; which one the page used can be told
    // from the Host header.
    std::unique_ptr<RawHttpsServer> allowedServer;
    // Could answer every request properly, yet must not see so much as a connection.
    std::unique_ptr<RawHttpsServer> foreignServer;
    // Where the page's own host redirects to: Qt WebEngine 6.4 lets the network stack start on a
    // redirect before it asks the interceptor, so a connection may open there, but no request
    // may arrive.
    std::unique_ptr<RawHttpsServer> redirectTarget;
    std::unique_ptr<PlainListener> plain;
    // Declared last and therefore destroyed first, while the servers and the clock are still
    // there; cleanupTestCase normally resets it before that.
    std::unique_ptr<MainWindow> window;
};

void RequestRuleTest::initTestCase()
{
    // Both calls name the fixture, because the methods of this class hide them; a plain init()
    // would run the empty one.
    SessionFixture::initTestCase();
    SessionFixture::init();
    clock = std::make_unique<ManualClock>();
    // The three servers share one answer function. What differs is the name and port the page uses
    // for them, so a refusal cannot be down to a server that is unable to answer.
    allowedServer = std::make_unique<RawHttpsServer>(answer);
    foreignServer = std::make_unique<RawHttpsServer>(answer);
    redirectTarget = std::make_unique<RawHttpsServer>(answer);
    plain = std::make_unique<PlainListener>();
    QVERIFY(plain->port() > 0);

    QJsonObject object = baseConfig();
    object.insert(QStringLiteral("startUrl"),
                  allowedServer->url(QStringLiteral("/probe"), allowedName).toString());
    object.insert(QStringLiteral("allowedHosts"), QJsonArray{allowedName});
    object.insert(QStringLiteral("resourceHosts"), QJsonArray{resourceName});
    object.insert(QStringLiteral("enableWatermark"), false);
    object.insert(QStringLiteral("enablePomodoro"), false);
    window = std::make_unique<MainWindow>(configFrom(object), QStringLiteral("cand"));
    QWebEngineView *view = testsupport::sessionView(*window);
    view->resize(800, 600);
    view->load(allowedServer->url(QStringLiteral("/probe"), allowedName));
    // The title comes from the /probe answer. The tests need that document loaded, since its
    // script creates the window.results object in which runInPage leaves its values.
    QVERIFY(testsupport::waitFor([&] { return view->title() == QLatin1String("Probe"); }, 30000));
}

// One window serves every test: its log and the tracker's record carry on from one test to the next.
void RequestRuleTest::init() {}

void RequestRuleTest::cleanupTestCase()
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    // Popups left open by a test are top-level web views; they are closed before the window goes.
    for (QWidget *widget : windows) {
        if (qobject_cast<QWebEngineView *>(widget))
            widget->close();
    }
    // Finishes deletions that close() has merely scheduled, so no popup outlives the window
    // destroyed next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window.reset();
}

// The rule in short: an allowed host may be asked for anything over https or wss, a resource host
// for parts of a page but not for a document, and everything else is refused. data: URLs pass, and
// a blob is judged by the origin inside it.
void RequestRuleTest::requestAllowed_data()
{
    QTest::addColumn<QString>("url");
    // The resource type is carried as an int, which needs no registration as a metatype, and is
    // cast back in the test.
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("allowed host") << "https://app.test/a" << int(RT::ResourceTypeXhr) << true;
    QTest::newRow("subdomain of an allowed host")
        << "https://x.app.test/" << int(RT::ResourceTypeImage) << true;
    QTest::newRow("scheme and host in capitals")
        << "HTTPS://APP.TEST/" << int(RT::ResourceTypeScript) << true;
    QTest::newRow("secure socket") << "wss://app.test/s" << int(RT::ResourceTypeWebSocket) << true;
    QTest::newRow("plain socket") << "ws://app.test/s" << int(RT::ResourceTypeWebSocket) << false;
    QTest::newRow("plain http to an allowed host") << "http://app.test/" << int(RT::ResourceTypeXhr) << false;
    QTest::newRow("foreign host") << "https://evil.test/" << int(RT::ResourceTypeXhr) << false;
    // Here the allowed name is merely the beginning of a longer host, so the comparison has to
    // work from the end of the name.
    QTest::newRow("allowed name as a prefix")
        << "https://app.test.evil.test/" << int(RT::ResourceTypeImage) << false;
    QTest::newRow("address not listed") << "https://127.0.0.1/" << int(RT::ResourceTypeImage) << false;
    QTest::newRow("file") << "file:///etc/passwd" << int(RT::ResourceTypeSubResource) << false;
    QTest::newRow("ftp") << "ftp://app.test/x" << int(RT::ResourceTypeSubResource) << false;
    // The same host is accepted as the source of an image and refused below as a page, a frame or
    // an object: the type decides.
    QTest::newRow("resource host, image") << "https://cdn.test/a.png" << int(RT::ResourceTypeImage) << true;
    QTest::newRow("resource host, font")
        << "https://fonts.cdn.test/a.woff2" << int(RT::ResourceTypeFontResource) << true;
    QTest::newRow("resource host, page") << "https://cdn.test/" << int(RT::ResourceTypeMainFrame) << false;
    QTest::newRow("resource host, frame") << "https://cdn.test/" << int(RT::ResourceTypeSubFrame) << false;
    QTest::newRow("resource host, object") << "https://cdn.test/" << int(RT::ResourceTypeObject) << false;
    QTest::newRow("allowed host, frame") << "https://app.test/" << int(RT::ResourceTypeSubFrame) << true;
    // The scheme is checked for navigations too; an allowed name does not make up for plain http.
    QTest::newRow("plain http frame") << "http://app.test/" << int(RT::ResourceTypeMainFrame) << false;
    QTest::newRow("data") << "data:text/plain,hello" << int(RT::ResourceTypeImage) << true;
    // blob: URLs have no host of their own. The address after the prefix is checked for scheme and
    // host, as the two rows below show with a foreign origin and a plain one.
    QTest::newRow("blob of an allowed origin")
        << "blob:https://app.test/0b1e" << int(RT::ResourceTypeXhr) << true;
    QTest::newRow("blob of a foreign origin")
        << "blob:https://evil.test/0b1e" << int(RT::ResourceTypeXhr) << false;
    QTest::newRow("blob of a plain origin")
        << "blob:http://app.test/0b1e" << int(RT::ResourceTypeXhr) << false;
}

void RequestRuleTest::requestAllowed()
{
    QFETCH(QString, url);
    QFETCH(int, type);
    QFETCH(bool, allowed);
    QCOMPARE(requestrule::requestAllowed(QUrl(url), RT::ResourceType(type), {QStringLiteral("app.test")},
                                         {QStringLiteral("cdn.test")}),
             allowed);
}

// The detail names host and type, and the scheme as well when it is not a secure one. Path, query
// and port are left out, so refusals of many addresses on one host share a single text.
void RequestRuleTest::blockedDetail_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("detail");
    // Evil.Test:8443/a?b shrinks to evil.test: lower case, without port, path or query.
    QTest::newRow("foreign xhr") << "https://Evil.Test:8443/a?b" << int(RT::ResourceTypeXhr)
                                 << "host=evil.test type=xhr";
    QTest::newRow("plain http") << "http://app.test/" << int(RT::ResourceTypeImage)
                                << "host=app.test type=image scheme=http";
    QTest::newRow("plain socket") << "ws://evil.test/" << int(RT::ResourceTypeWebSocket)
                                  << "host=evil.test type=websocket scheme=ws";
    // The host is taken from the origin inside the blob's address, as the URL itself has none.
    QTest::newRow("foreign blob") << "blob:https://evil.test/0b1e" << int(RT::ResourceTypeXhr)
                                  << "host=evil.test type=xhr";
    QTest::newRow("other sub-resource")
        << "https://evil.test/" << int(RT::ResourceTypeSubResource) << "host=evil.test type=other";
    QTest::newRow("beacon") << "https://evil.test/" << int(RT::ResourceTypePing)
                            << "host=evil.test type=ping";
}

void RequestRuleTest::blockedDetail()
{
    QFETCH(QString, url);
    QFETCH(int, type);
    QFETCH(QString, detail);
    QCOMPARE(requestrule::blockedDetail(QUrl(url), RT::ResourceType(type)), detail);
}

// The page's work is asynchronous, while a script's value is returned at once. So the script
// stores its outcome under window.results[key] when done() is called, and this method polls that
// entry. The result is an empty string if done() is not called in time, and "threw ..." if `body`
// throws straight away.
QString RequestRuleTest::runInPage(const QString &key, const QString &body)
{
    QWebEnginePage *page = testsupport::sessionView(*window)->page();
    // All nine values are filled in by a single arg() call, which does not look again at inserted
    // text, so a percent sign in `body` does no harm. `key` lands between single quotes and must
    // not contain one. An old result under the same key is deleted first, or the polling below
    // would return it.
    const QString script =
        QStringLiteral(
            "(function () {"
            "  const F = '%1', W = '%2', H = '%3', P = '%4', A = '%5', R = '%6', key = '%7', T = '%9';"
            "  const done = (value) => { window.results[key] = String(value); };"
            "  delete window.results[key];"
            "  try { %8 } catch (e) { done('threw ' + e); }"
            "})(); 'started'")
            .arg(origin(QStringLiteral("https"), foreignName, foreignServer->port()),
                 origin(QStringLiteral("wss"), foreignName, foreignServer->port()),
                 origin(QStringLiteral("http"), foreignName, plain->port()),
                 origin(QStringLiteral("http"), allowedName, plain->port()),
                 origin(QStringLiteral("https"), allowedName, allowedServer->port()),
                 origin(QStringLiteral("https"), resourceName, allowedServer->port()), key, body,
                 origin(QStringLiteral("https"), foreignName, redirectTarget->port()));
    // The script's last expression. Anything else means that it did not run to its end, for
    // example because `body` has a syntax error, and polling would be pointless.
    if (testsupport::evaluateJavaScript(page, script, 10000).toString() != QLatin1String("started"))
        return QStringLiteral("script did not run");
    QString result;
    testsupport::waitFor(
        [&] {
            // undefined is turned into null, so that a result not yet there can be told from an
            // empty string, which is a valid one.
            const QVariant value = testsupport::evaluateJavaScript(
                page,
                QStringLiteral("window.results['%1'] === undefined ? null : window.results['%1']").arg(key),
                5000);
            result = value.toString();
            return !value.isNull() && value.isValid();
        },
        20000);
    return result;
}

// Counts whole details, not parts of them: a line ending in "type=xhr scheme=http" does not count
// towards one ending in "type=xhr".
int RequestRuleTest::logLines(const QString &detail) const
{
    return int(testsupport::logDetails(QStringLiteral("request_blocked")).count(detail));
}

bool RequestRuleTest::waitForLogLine(const QString &detail, int before)
{
    return testsupport::waitFor([&] { return logLines(detail) > before; }, 20000);
}

// Used in failure messages: the k= in each path tells which row's request got through.
QString RequestRuleTest::foreignRequestPaths() const
{
    QStringList paths;
    for (const QByteArray &raw : foreignServer->requests)
        paths.append(parse(raw).path);
    return paths.join(QLatin1Char(' '));
}

// Each row reaches for a forbidden address in another way and reports through done(). A request
// that got through would show as "read", "open" or "loaded" instead of "failed".
void RequestRuleTest::everyKindOfRequestIsRefused_data()
{
    // What the page is told ("" where it cannot tell) and the refusal's detail (%1: the foreign
    // name, %2: the page's own name).
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("pageSees");
    QTest::addColumn<QString>("detail");

    // Shared ending for the fetch rows: the JSON value on success, "failed" when the fetch or the
    // parsing is rejected.
    const QString readJson = QStringLiteral(".then(r => r.json()).then(j => done('read ' + j.answer), () => "
                                            "done('failed'))");
    QTest::newRow("fetch over https") << QStringLiteral("fetch(F + '/answer?k=fetch')") + readJson << "failed"
                                      << "host=%1 type=xhr";
    QTest::newRow("fetch over http") << QStringLiteral("fetch(H + '/answer?k=fetch-http')") + readJson
                                     << "failed"
                                     << "host=%1 type=xhr scheme=http";
    // The name is allowed and the scheme is not, which is why the expected detail carries the
    // page's own name and scheme=http.
    QTest::newRow("fetch over http to the page's own host")
        << QStringLiteral("fetch(P + '/answer?k=fetch-own')") + readJson << "failed"
        << "host=%2 type=xhr scheme=http";
    // The %1 is replaced by a JavaScript expression such as F + '/answer?k=xhr'; the page joins
    // the address itself.
    const QString xhr = QStringLiteral("const x = new XMLHttpRequest(); x.open('GET', %1);"
                                       "x.onload = () => done('read ' + JSON.parse(x.responseText).answer);"
                                       "x.onerror = () => done('failed'); x.send();");
    QTest::newRow("xhr over https") << xhr.arg(QStringLiteral("F + '/answer?k=xhr'")) << "failed"
                                    << "host=%1 type=xhr";
    QTest::newRow("xhr over http") << xhr.arg(QStringLiteral("H + '/answer?k=xhr-http'")) << "failed"
                                   << "host=%1 type=xhr scheme=http";
    // close() comes first in both handlers because an EventSource reconnects by itself, and its
    // retries would run on into the rows that follow. The engine reports this request as an xhr.
    QTest::newRow("event source") << QStringLiteral(
                                         "const s = new EventSource(F + '/events?k=sse');"
                                         "s.onmessage = (e) => { s.close(); done('read ' + e.data); };"
                                         "s.onerror = () => { s.close(); done('failed'); };")
                                  << "failed"
                                  << "host=%1 type=xhr";
    // sendBeacon gives the page no outcome, so the page's answer is not compared and the log line
    // has to prove the refusal.
    QTest::newRow("beacon") << QStringLiteral("navigator.sendBeacon(F + '/beacon?k=beacon', 'answer=42');"
                                              "done('sent');")
                            << ""
                            << "host=%1 type=ping";
    QTest::newRow("secure websocket") << QStringLiteral("const s = new WebSocket(W + '/socket?k=wss');"
                                                        "s.onopen = () => done('open');"
                                                        "s.onerror = () => done('failed');")
                                      << "failed"
                                      << "host=%1 type=websocket";
    QTest::newRow("plain websocket") << QStringLiteral("const s = new WebSocket(H.replace('http', 'ws') + "
                                                       "'/socket?k=ws');"
                                                       "s.onopen = () => done('open');"
                                                       "s.onerror = () => done('failed');")
                                     << "failed"
                                     << "host=%1 type=websocket scheme=ws";
    // %1 is the tag and %2 the statements that set its address. Setting the handlers after the
    // address is in time, since load and error events are not delivered before the running script
    // has finished.
    const QString element =
        QStringLiteral("const e = document.createElement('%1'); %2;"
                       "e.onload = () => done('loaded'); e.onerror = () => done('failed');"
                       "document.head.appendChild(e);");
    QTest::newRow("image") << element.arg(QStringLiteral("img"),
                                          QStringLiteral("e.src = F + '/pixel.png?k=img'"))
                           << "failed"
                           << "host=%1 type=image";
    QTest::newRow("script") << element.arg(QStringLiteral("script"),
                                           QStringLiteral("e.src = F + '/script.js?k=script'"))
                            << "failed"
                            << "host=%1 type=script";
    QTest::newRow("stylesheet") << element.arg(QStringLiteral("link"),
                                               QStringLiteral(
                                                   "e.rel = 'stylesheet'; e.href = F + '/style.css?k=css'"))
                                << "failed"
                                << "host=%1 type=stylesheet";
    // The page reports as soon as it has asked, since a prefetch is a mere hint; the refusal is
    // read from the log.
    QTest::newRow("prefetch") << QStringLiteral(
                                     "const e = document.createElement('link'); e.rel = 'prefetch';"
                                     "e.href = F + '/answer?k=prefetch'; document.head.appendChild(e);"
                                     "done('asked');")
                              << ""
                              << "host=%1 type=prefetch";
    QTest::newRow("font") << QStringLiteral("new FontFace('Foreign', 'url(' + F + '/font.ttf?k=font)').load()"
                                            ".then(() => done('loaded'), () => done('failed'));")
                          << "failed"
                          << "host=%1 type=font";
    // The first request goes to the page's own host and is allowed; the address it is redirected
    // to has to be judged again. encodeURIComponent keeps the inner ?k=redirect part of the `to`
    // value instead of starting a query of its own.
    QTest::newRow("image redirected from the page's own host")
        << element.arg(QStringLiteral("img"),
                       QStringLiteral(
                           "e.src = A + '/redirect?to=' + encodeURIComponent(T + '/pixel.png?k=redirect')"))
        << "failed"
        << "host=%1 type=image";
    // The popup comes from the page's own origin, so the page may reach into it and add the image
    // there. This shows that the rule covers windows opened by the page as well.
    QTest::newRow("image in a popup")
        << QStringLiteral("const w = window.open(A + '/probe?popup');"
                          "w.addEventListener('load', () => {"
                          "  const e = w.document.createElement('img');"
                          "  e.onload = () => { w.close(); done('loaded'); };"
                          "  e.onerror = () => { w.close(); done('failed'); };"
                          "  e.src = F + '/pixel.png?k=popup'; w.document.body.appendChild(e); });")
        << "failed"
        << "host=%1 type=image";
}

void RequestRuleTest::everyKindOfRequestIsRefused()
{
    QFETCH(QString, body);
    QFETCH(QString, pageSees);
    QFETCH(QString, detail);
    detail.replace(QLatin1String("%1"), foreignName).replace(QLatin1String("%2"), allowedName);
    // A fresh minute, so this row's refusal is logged whatever the rows before it logged.
    clock->advanceMs(requestrule::ReportLimiter::windowMs + 1000);
    const int before = logLines(detail);
    // The row's name becomes a JavaScript string in single quotes, so the apostrophe in "page's"
    // would end it early and is replaced by a hyphen.
    const QString key =
        QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char('\''), QLatin1Char('-'));
    const QString seen = runInPage(key, body);
    // An empty expectation marks the rows in which the page cannot know the outcome.
    if (!pageSees.isEmpty())
        QCOMPARE(seen, pageSees);
    // The line may arrive after the page has its answer, hence the wait. A failure prints all the
    // details logged so far.
    QVERIFY2(waitForLogLine(detail, before),
             qPrintable(testsupport::logDetails(QStringLiteral("request_blocked")).join(QLatin1Char('|'))));
    // Checks connections and not just requests, so even a handshake without a request fails the
    // row. The redirect target is held to requests alone, as a connection may open there.
    QVERIFY2(foreignServer->accepted == 0, qPrintable(foreignRequestPaths()));
    QVERIFY(redirectTarget->requests.isEmpty());
    QCOMPARE(plain->accepted, 0);
}

// Moves the clock through one window of the limiter: several refusals at its start, more shortly
// before its end, and one when it is over. All are refused, but the first in each window is the
// one that gets a line per detail.
void RequestRuleTest::refusalsAreLoggedOncePerMinute()
{
    const QString detail = QStringLiteral("host=%1 type=xhr").arg(foreignName);
    const QString imageDetail = QStringLiteral("host=%1 type=image").arg(foreignName);
    // Leaves behind any window that an earlier row opened for the same details; otherwise the
    // first refusal here might not be logged.
    clock->advanceMs(requestrule::ReportLimiter::windowMs + 1000);
    const int before = logLines(detail);
    const int imagesBefore = logLines(imageDetail);
    // allSettled waits for all three and reports each outcome, where Promise.all would stop at the
    // first rejection.
    const QString threeFetches =
        QStringLiteral("Promise.allSettled([1, 2, 3].map(n => fetch(F + '/answer?k=again' + n)))"
                       ".then(r => done(r.map(x => x.status).join(',')));");
    QCOMPARE(runInPage(QStringLiteral("three"), threeFetches), QStringLiteral("rejected,rejected,rejected"));
    QVERIFY(waitForLogLine(detail, before));
    // Within the minute: refused as before, logged no more; another type is its own line.
    clock->advanceMs(requestrule::ReportLimiter::windowMs - 2000);
    QCOMPARE(runInPage(QStringLiteral("later"),
                       QStringLiteral("fetch(F + '/answer?k=later')"
                                      ".then(() => done('read'), () => done('failed'));")),
             QStringLiteral("failed"));
    QCOMPARE(runInPage(QStringLiteral("image"),
                       QStringLiteral("const e = new Image(); e.onload = () => done('loaded');"
                                      "e.onerror = () => done('failed'); e.src = F + '/pixel.png?k=limit';")),
             QStringLiteral("failed"));
    // This line also serves as a marker: it belongs to a request made after the repeated fetch, so
    // a second xhr line had its chance to be written before the count below is taken.
    QVERIFY(waitForLogLine(imageDetail, imagesBefore));
    QCOMPARE(logLines(detail), before + 1);
    // A minute after the first line, the same refusal is logged again.
    clock->advanceMs(2000);
    // The clock has now moved by windowMs - 2000 and then 2000, exactly one window since the first
    // line, and that is already enough for a new one.
    QCOMPARE(runInPage(QStringLiteral("next minute"),
                       QStringLiteral("fetch(F + '/answer?k=next')"
                                      ".then(() => done('read'), () => done('failed'));")),
             QStringLiteral("failed"));
    QVERIFY(waitForLogLine(detail, before + 1));
    // Five refused fetches, three, one and one, have left two lines.
    QCOMPARE(logLines(detail), before + 2);
    QCOMPARE(foreignServer->accepted, 0);
}

// Being a resource host covers what a page loads into itself, not going there. The first half
// shows images, fonts and fetches getting through, the second shows a frame and a page load being
// stopped before any request is sent.
void RequestRuleTest::resourceHostsServeButAreNotVisited()
{
    // The server's record carries on from earlier tests, so this marks where the requests of this
    // one begin.
    const int requestsBefore = int(allowedServer->requests.size());
    // An image, a font and an answer from the resource host reach the page.
    QCOMPARE(
        runInPage(QStringLiteral("resource image"),
                  QStringLiteral("const e = new Image(); e.onload = () => done('loaded ' + e.naturalWidth);"
                                 "e.onerror = () => done('failed'); e.src = R + '/pixel.png?k=resource';")),
        QStringLiteral("loaded 1"));
    // The font's own status is returned, so "loaded" means that the data arrived and could be used
    // as a font.
    QCOMPARE(runInPage(QStringLiteral("resource font"),
                       QStringLiteral("new FontFace('Resource', 'url(' + R + '/font.ttf?k=resource)').load()"
                                      ".then(f => done(f.status), () => done('failed'));")),
             QStringLiteral("loaded"));
    QCOMPARE(runInPage(QStringLiteral("resource fetch"),
                       QStringLiteral("fetch(R + '/answer?k=resource')") +
                           QStringLiteral(".then(r => r.json()).then(j => done('read ' + j.answer), () => "
                                          "done('failed'))")),
             QStringLiteral("read 42"));

    // Navigating there is refused, in a frame and as the page itself.
    const QUrl frameTarget = allowedServer->url(QStringLiteral("/probe"), resourceName);
    // Starts from the server's URL for the resource name, so that host and port are spelled as in
    // the address the frame asks for; just the path is swapped.
    QString frameTargetText = frameTarget.toString();
    frameTargetText.replace(QLatin1String("/probe"), QLatin1String("/framed"));
    // "asked" says no more than that the frame was added, so the result is ignored and the log is
    // consulted instead.
    runInPage(QStringLiteral("resource frame"),
              QStringLiteral("const f = document.createElement('iframe'); f.src = R + '/framed';"
                             "document.body.appendChild(f); done('asked');"));
    QVERIFY(testsupport::waitFor(
        [&] {
            // Refused navigations are logged under their own type and with the full address,
            // unlike refused requests, which give host and type.
            return testsupport::logDetails(QStringLiteral("navigation_blocked")).contains(frameTargetText);
        },
        20000));
    QWebEngineView *view = testsupport::sessionView(*window);
    const QUrl before = view->url();
    QUrl pageTarget = frameTarget;
    // A path of its own, so the line for the page cannot be confused with the one already logged
    // for the frame.
    pageTarget.setPath(QStringLiteral("/landing"));
    view->load(pageTarget);
    QVERIFY(testsupport::waitFor(
        [&] {
            return testsupport::logDetails(QStringLiteral("navigation_blocked"))
                .contains(pageTarget.toString());
        },
        20000));
    // The refused load must leave the view where it was; the test after this one still runs its
    // script in the probe page.
    QCOMPARE(view->url(), before);

    QStringList resourceRequests;
    for (qsizetype i = requestsBefore; i < allowedServer->requests.size(); ++i) {
        const Request request = parse(allowedServer->requests.at(i));
        // The page's own host is served by the same server, so the Host header has to sort out
        // which requests were meant for the resource host.
        if (request.host == resourceName)
            resourceRequests.append(QUrl(QStringLiteral("https://x") + request.path).path());
    }
    // These three must be found, or the two absences below would prove nothing about the
    // navigations.
    QVERIFY2(resourceRequests.contains(QStringLiteral("/pixel.png")),
             qPrintable(resourceRequests.join(u' ')));
    QVERIFY(resourceRequests.contains(QStringLiteral("/font.ttf")));
    QVERIFY(resourceRequests.contains(QStringLiteral("/answer")));
    QVERIFY(!resourceRequests.contains(QStringLiteral("/framed")));
    QVERIFY(!resourceRequests.contains(QStringLiteral("/landing")));
}

// Declared last and therefore run last: the counters checked here have been adding up since
// initTestCase, so they cover every row and test before it.
void RequestRuleTest::nothingReachedTheForeignHost()
{
    // A last request of the page's own, so whatever the rows sent before it has arrived.
    QCOMPARE(
        runInPage(QStringLiteral("own"), QStringLiteral("fetch(A + '/answer?k=own')") +
                                             QStringLiteral(".then(r => r.json()).then(j => done('read ' + "
                                                            "j.answer), () => done('failed'))")),
        QStringLiteral("read 42"));
    // Gives a late request half a second more to arrive, because something that does not happen
    // cannot be waited for.
    QTest::qWait(500);
    QVERIFY2(foreignServer->accepted == 0, qPrintable(foreignRequestPaths()));
    // Requests and not connections, for the reason given at the member's declaration.
    QVERIFY(redirectTarget->requests.isEmpty());
    QCOMPARE(plain->accepted, 0);
    QVERIFY(plain->received.isEmpty());
}

VELTRANA_WEBENGINE_TEST_MAIN(RequestRuleTest)

#include "tst_requestrule.moc"
