/*
 * Checks how the program's requests leave and how they end, against servers on this machine. A
 * test builds a request, hands it to network::send() with a policy, waits for the returned reply's
 * finished signal, then compares the reply's error with what the server saw. The demo server is
 * started once and shared, so its record of requests grows from test to test; redirects, slow
 * answers and silent servers are played by raw servers made inside the tests that need them. The
 * test CA is installed before anything else, since later HTTPS connections depend on it.
 */
#include "core/NetworkAccess.h"
#include "core/NetworkRequest.h"
#include "core/TlsTrust.h"
#include "core/TrackerRequest.h"
#include "DemoServer.h"
#include "RawHttpsServer.h"
#include "TestSupport.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtTest>

#include <stdexcept>

// Qt Test calls initTestCase() once, and init() before each test and again before each row of a
// test with a _data slot. Tests run in the order declared here, and bearerReachesLoopbackServer()
// depends on that order for its request count.
class TrackerRequestTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void requestShape();
    void oneManagerLeftAsQtMakesIt();
    void mayCarryCredentials_data();
    void mayCarryCredentials();
    void replyObject_data();
    void replyObject();
    void bearerReachesLoopbackServer();
    void insecureRemoteIsRefusedWithoutNetwork();
    void redirectWithCredentials_data();
    void redirectWithCredentials();
    void trickleEndsAtDeadline_data();
    void trickleEndsAtDeadline();
    void trustFileErrors();
    void policyShapesTheRequest_data();
    void policyShapesTheRequest();
    void trackerBaseUrl_data();
    void trackerBaseUrl();
    void programNamesItself_data();
    void programNamesItself();

private:
    // Shared by all tests, including what it has recorded. A test that counts requests must either
    // clear the record first or use a path no earlier test has asked for.
    std::unique_ptr<DemoServer> server;
};

void TrackerRequestTest::initTestCase()
{
    // Comes first because a TLS handshake with a server whose certificate this CA signed fails
    // until the CA is trusted.
    installTrustedCaCertificates({testsupport::caCertificatePath()});
    server = testsupport::startDemoServer();
}

// Each row's loopback servers may get a port an earlier row's closed server had: a connection the
// shared manager kept for that port would be reused and fail.
void TrackerRequestTest::init()
{
    network::manager().clearConnectionCache();
}

// The request as the tracker policy sends it.
void TrackerRequestTest::requestShape()
{
    QUrl url = server->baseUrl();
    url.setPath(QStringLiteral("/actions/profile"));
    network::Reply *reply =
        network::send(tracker::makeRequest(url, QStringLiteral("tok en")), network::policy::trackerJson);
    const QNetworkRequest request = reply->networkReply()->request();
    // The space in "tok en" shows that the token goes into the header as it is, neither
    // percent-encoded nor cut at the space.
    QCOMPARE(request.rawHeader("Authorization"), QByteArray("Bearer tok en"));
    QCOMPARE(request.transferTimeout(), 8000);
    // The spy is made before the event loop runs again, so the signal cannot be missed. The 10000
    // ms wait is longer than the policy's 8000 ms deadline: the reply ends one way or the other
    // before the wait gives up.
    QSignalSpy finished(reply, &network::Reply::finished);
    QVERIFY(finished.wait(10000));
    delete reply;
}

// Every request of the program shares this manager, so it carries no settings of its own: what a
// request needs is set on the request, and no request's settings leak into another's.
void TrackerRequestTest::oneManagerLeftAsQtMakesIt()
{
    QNetworkAccessManager &manager = network::manager();
    QCOMPARE(manager.redirectPolicy(), QNetworkRequest::NoLessSafeRedirectPolicy);
    // Zero means the manager sets no transfer timeout, so the 8000 ms seen in requestShape() can
    // only have come from the request.
    QCOMPARE(manager.transferTimeout(), 0);
    QVERIFY(!manager.cache());
    QVERIFY(!manager.isStrictTransportSecurityEnabled());
    QCOMPARE(manager.proxy().type(), QNetworkProxy::DefaultProxy);
    // With automatic deletion on, Qt would destroy a reply once control is back in the event loop
    // after it finished, while its owner may still read the error or the body. Whoever sends
    // therefore has to delete the reply.
    QVERIFY(!manager.autoDeleteReplies());
}

// The rule behind the rows: https may carry credentials to any host, http only to this machine,
// and other schemes not at all.
void TrackerRequestTest::mayCarryCredentials_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://t.example.org/a" << true;
    // QUrl lowers the scheme's case when it parses, so this must come out like the row above.
    QTest::newRow("HTTPS caps") << "HTTPS://t.example.org/a" << true;
    QTest::newRow("http remote") << "http://t.example.org/a" << false;
    QTest::newRow("http localhost") << "http://localhost:8080/a" << true;
    QTest::newRow("http 127.0.0.1") << "http://127.0.0.1/a" << true;
    QTest::newRow("http 127.5.6.7") << "http://127.5.6.7/a" << true;
    QTest::newRow("http ::1") << "http://[::1]:9/a" << true;
    // Begins with "localhost" but is a different host: a prefix comparison would let the token out
    // here.
    QTest::newRow("http lookalike") << "http://localhost.evil.test/a" << false;
    QTest::newRow("http 128.0.0.1") << "http://128.0.0.1/a" << false;
    QTest::newRow("ftp") << "ftp://t.example.org/a" << false;
}

void TrackerRequestTest::mayCarryCredentials()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(network::mayCarryCredentials(QUrl(url)), allowed);
}

// Whatever is not a complete JSON object comes back as an object with no keys rather than as an
// error, so a caller that looks up a value gets its own default.
void TrackerRequestTest::replyObject_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("keys");
    QTest::newRow("object") << QByteArray(R"({"a":1,"b":[2]})") << 2;
    QTest::newRow("array") << QByteArray("[1,2]") << 0;
    QTest::newRow("html") << QByteArray("<html>500</html>") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("truncated") << QByteArray(R"({"a":)") << 0;
    QTest::newRow("string") << QByteArray("\"x\"") << 0;
}

void TrackerRequestTest::replyObject()
{
    QFETCH(QByteArray, body);
    QFETCH(int, keys);
    QCOMPARE(tracker::replyObject(body).size(), keys);
}

void TrackerRequestTest::bearerReachesLoopbackServer()
{
    QUrl url = server->baseUrl();
    url.setPath(QStringLiteral("/actions/exam-status"));
    network::Reply *reply =
        network::send(tracker::makeRequest(url, QStringLiteral("secret-1")), network::policy::trackerJson);
    QSignalSpy finished(reply, &network::Reply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    const QJsonObject answer = tracker::replyObject(reply->readAll());
    // The default is true on purpose: if "active" were missing or not a boolean, toBool(true)
    // would give true and the comparison would fail. Only a real false in the answer passes.
    QCOMPARE(answer.value(QStringLiteral("active")).toBool(true), false);
    const auto requests = testsupport::recordedRequests(*server, QStringLiteral("/actions/exam-status"));
    // Holds without clearing the record because the tests declared earlier ask this server only
    // for /actions/profile. An earlier request for this path would raise the count.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().value(QStringLiteral("authorization")).toString(),
             QStringLiteral("Bearer secret-1"));
    reply->deleteLater();
}

// The body makes this a POST carrying both a token and data over plain http to a remote host, the
// case mayCarryCredentials() rejects.
void TrackerRequestTest::insecureRemoteIsRefusedWithoutNetwork()
{
    network::Reply *reply = network::send(
        tracker::makeRequest(QUrl(QStringLiteral("http://tracker.example.org/actions/focus-sessions")),
                             QStringLiteral("secret")),
        network::policy::trackerJson, "{}");
    QSignalSpy finished(reply, &network::Reply::finished);
    // The refusal is decided at once but reported later through the event loop. If the reply were
    // already finished when send() returned, a caller connecting to finished afterwards would
    // never hear of it.
    QVERIFY(!reply->isFinished());
    QVERIFY(finished.wait(2000));
    QVERIFY(reply->error() != QNetworkReply::NoError);
    QCOMPARE(reply->errorText(), QStringLiteral("Refusing to send credentials over an insecure connection"));
    reply->deleteLater();
}

// `target` is a keyword that the test turns into a Location. Two URLs share an origin only if
// scheme, host and port all agree, so "port", "host" and "downgrade" each break one of the three
// while "same" and "relative" break none.
void TrackerRequestTest::redirectWithCredentials_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("post");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("followed");
    QTest::newRow("301 get other port") << QByteArray("301 Moved Permanently") << false << "port" << false;
    QTest::newRow("302 get other host") << QByteArray("302 Found") << false << "host" << false;
    QTest::newRow("303 post other port") << QByteArray("303 See Other") << true << "port" << false;
    QTest::newRow("307 post other port") << QByteArray("307 Temporary Redirect") << true << "port" << false;
    QTest::newRow("308 post other host") << QByteArray("308 Permanent Redirect") << true << "host" << false;
    QTest::newRow("302 get to http") << QByteArray("302 Found") << false << "downgrade" << false;
    QTest::newRow("307 post to http") << QByteArray("307 Temporary Redirect") << true << "downgrade" << false;
    QTest::newRow("302 get same origin") << QByteArray("302 Found") << false << "same" << true;
    QTest::newRow("307 post same origin") << QByteArray("307 Temporary Redirect") << true << "same" << true;
    QTest::newRow("301 get relative") << QByteArray("301 Moved Permanently") << false << "relative" << true;
}

// The token, and for a report its body, reach only the origin they were configured for.
void TrackerRequestTest::redirectWithCredentials()
{
    QFETCH(QByteArray, status);
    QFETCH(bool, post);
    QFETCH(QString, target);
    QFETCH(bool, followed);
    // Used by both servers: as the whole behaviour of the second, and for the first one's /moved,
    // so a redirect that is followed ends in a normal answer wherever it leads.
    auto answerJson = [](QSslSocket *socket, const QByteArray &) {
        RawHttpsServer::respond(socket, "200 OK", "Content-Type: application/json\r\n",
                                R"({"active":false})");
    };
    RawHttpsServer other(answerJson);
    // Declared before the server whose handler captures it by reference, and filled in after it,
    // because most targets need a port that is known only once the server exists. It must be set
    // before the request is sent.
    QUrl location;
    RawHttpsServer first([&](QSslSocket *socket, const QByteArray &request) {
        // The spaces on both sides match the path within the request line, as in "GET /moved
        // HTTP/1.1", and so tell the redirected request from the first one.
        if (request.contains(" /moved "))
            answerJson(socket, request);
        else
            RawHttpsServer::respond(socket, status, "Location: " + location.toEncoded() + "\r\n", {});
    });
    if (target == QLatin1String("port"))
        location = other.url(QStringLiteral("/moved"));
    else if (target == QLatin1String("host"))
        location = first.url(QStringLiteral("/moved"), QStringLiteral("localhost"));
    else if (target == QLatin1String("downgrade"))
        location = QUrl(QStringLiteral("http://127.0.0.1:%1/moved").arg(first.port()));
    else if (target == QLatin1String("same"))
        location = first.url(QStringLiteral("/moved"));
    else
        location = QUrl(QStringLiteral("/moved"));

    QNetworkRequest request =
        tracker::makeRequest(first.url(QStringLiteral("/actions/exam-status")), QStringLiteral("secret-r"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    network::Reply *reply = post ? network::send(request, network::policy::trackerJson, R"({"report":1})")
                                 : network::send(request, network::policy::trackerJson);
    QSignalSpy finished(reply, &network::Reply::finished);
    // The policy's 8000 ms deadline plus 5000 makes 13000 ms, so a reply that hangs is ended by
    // its own deadline and shows up as a wrong error, not as a timed-out wait.
    QVERIFY(finished.wait(network::policy::trackerJson.deadlineMs + 5000));
    // Holds for every row: only "port" points at this server, and that redirect must not be
    // followed.
    QVERIFY(other.requests.isEmpty());
    if (followed) {
        QVERIFY2(reply->error() == QNetworkReply::NoError, qPrintable(reply->errorText()));
        // The followed request is the last one the first server sees, and within the same origin
        // it must still carry the token.
        QVERIFY(first.requests.last().contains(" /moved "));
        QVERIFY(first.requests.last().contains("Authorization: Bearer secret-r"));
    } else {
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        // Built from the same Location the server sent, so the reason is expected to depend on the
        // refused target. The next check makes sure that the token, "secret-r", does not slip into
        // text that may be shown or logged.
        QCOMPARE(reply->errorText(), network::redirectReason(location));
        QCOMPARE(reply->errorText().contains(QLatin1String("secret")), false);
        // The "host" row redirects to this same server under another name, so the empty list of
        // the other server proves nothing there; the refused request would turn up here.
        for (const QByteArray &seen : std::as_const(first.requests))
            QVERIFY(!seen.contains(" /moved "));
    }
    delete reply;
}

// The row without a token shows that the deadline belongs to the policy and does not depend on
// credentials being sent.
void TrackerRequestTest::trickleEndsAtDeadline_data()
{
    QTest::addColumn<bool>("post");
    QTest::addColumn<QString>("token");
    QTest::newRow("get with token") << false << "tok";
    QTest::newRow("post with token") << true << "tok";
    QTest::newRow("get without token") << false << "";
}

// One byte a second never trips the transfer timeout; the total deadline ends the reply and its
// connection all the same.
void TrackerRequestTest::trickleEndsAtDeadline()
{
    QFETCH(bool, post);
    QFETCH(QString, token);
    RawHttpsServer slow([](QSslSocket *socket, const QByteArray &) { RawHttpsServer::trickle(socket); });
    QNetworkRequest request = tracker::makeRequest(slow.url(QStringLiteral("/actions/exam-status")), token);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    network::Reply *reply = post ? network::send(request, network::policy::trackerJson, "{}")
                                 : network::send(request, network::policy::trackerJson);
    QSignalSpy finished(reply, &network::Reply::finished);
    // Longer than the deadline by 5000 ms, so the error checked next is the deadline's doing and
    // not the end of the wait.
    QVERIFY(finished.wait(network::policy::trackerJson.deadlineMs + 5000));
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    QCOMPARE(reply->errorText(), QStringLiteral("No complete answer within 8000 ms"));
    // Polled because the server learns that the client closed the connection only some time after
    // the reply has finished.
    QVERIFY(testsupport::waitFor([&] { return slow.open == 0; }, 5000));
    // One accepted connection shows that the ended request was not tried again on a new one.
    QCOMPARE(slow.accepted, 1);
    delete reply;
}

// A transfer timeout counts the time without progress, the deadline the time in total: the problem
// list may take 180000 ms, three minutes, as long as it never stalls for 10000 ms. Zero means no
// such limit.
void TrackerRequestTest::policyShapesTheRequest_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("transferTimeoutMs");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<qint64>("maxBytes");
    QTest::newRow("tracker JSON") << "trackerJson" << 8000 << 8000 << qint64(8 * 1024 * 1024);
    QTest::newRow("problem list") << "problemList" << 10000 << 180000 << qint64(16 * 1024 * 1024);
    QTest::newRow("update description") << "updateDescription" << 5000 << 8000 << qint64(1024 * 1024);
    QTest::newRow("update signature") << "updateSignature" << 5000 << 8000 << qint64(4096);
    QTest::newRow("installer download") << "installerDownload" << 0 << 0 << qint64(0);
}

// Each kind of request goes out with its policy's figures, and its deadline, when it has one,
// ends a waiting reply with the deadline's own reason.
void TrackerRequestTest::policyShapesTheRequest()
{
    QFETCH(QString, name);
    QFETCH(int, transferTimeoutMs);
    QFETCH(int, deadlineMs);
    QFETCH(qint64, maxBytes);
    // The rows carry names that are looked up here. value() returns a default-made policy for an
    // unknown name, so a new row needs its entry in this table as well.
    const QHash<QString, network::Policy> policies{
        {QStringLiteral("trackerJson"), network::policy::trackerJson},
        {QStringLiteral("problemList"), network::policy::problemList},
        {QStringLiteral("updateDescription"), network::policy::updateDescription},
        {QStringLiteral("updateSignature"), network::policy::updateSignature},
        {QStringLiteral("installerDownload"), network::policy::installerDownload},
    };
    // Takes the request and never answers.
    RawHttpsServer slow([](QSslSocket *, const QByteArray &) {});
    network::Reply *reply =
        network::send(QNetworkRequest(slow.url(QStringLiteral("/list"))), policies.value(name));
    QNetworkReply *sent = reply->networkReply();
    QCOMPARE(sent->request().transferTimeout(), transferTimeoutMs);
    // One byte more than allowed: for the signature 4096 gives 4097, so an answer of exactly the
    // limit fits and one beyond it can be noticed without buffering the rest. To Qt a size of 0
    // means unlimited.
    QCOMPARE(sent->readBufferSize(), maxBytes > 0 ? maxBytes + 1 : 0);
    // The timer is a direct child of the Qt reply and is found by its object name, so it is
    // destroyed together with the transfer it guards.
    auto *deadline =
        sent->findChild<QTimer *>(QLatin1String(network::deadlineTimerName), Qt::FindDirectChildrenOnly);
    QCOMPARE(deadline != nullptr, deadlineMs > 0);
    // Waits for the connection to exist. Without this, the check at the end that none is open
    // could pass before one had ever been made.
    QVERIFY(testsupport::waitFor([&] { return slow.accepted == 1; }, 10000));
    if (deadline) {
        QCOMPARE(deadline->interval(), deadlineMs);
        QVERIFY(deadline->isActive());
        QSignalSpy finished(reply, &network::Reply::finished);
        // Run out now rather than after minutes: what it does is the point, not when.
        deadline->start(0);
        QVERIFY(finished.wait(5000));
        QVERIFY(reply->failed());
        QCOMPARE(reply->failure(), network::Reply::Failure::Deadline);
        QCOMPARE(reply->errorText(), network::deadlineReason(deadlineMs));
    } else {
        // Without a deadline nothing has ended the reply although the server stays silent; it is
        // still waiting when it is deleted below.
        QVERIFY(!reply->isFinished());
        QVERIFY(!reply->failed());
    }
    // Deleting the reply ends the transfer and its connection.
    const QPointer<QNetworkReply> transfer = sent;
    delete reply;
    // QPointer turns null when its object is destroyed, so this requires that deleting the wrapper
    // destroys the Qt reply at once, not on a later turn of the event loop.
    QVERIFY(!transfer);
    QVERIFY(testsupport::waitFor([&] { return slow.open == 0; }, 5000));
}

void TrackerRequestTest::trackerBaseUrl_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("base");
    QTest::newRow("default") << "https://tracker.veltrana.app/actions/focus-sessions"
                             << "https://tracker.veltrana.app";
    QTest::newRow("port and query") << "https://127.0.0.1:8443/a/b?x=1"
                                    << "https://127.0.0.1:8443";
    QTest::newRow("no path") << "https://t.example.org"
                             << "https://t.example.org";
}

// The info panel's requests and the configuration check both start from this address.
void TrackerRequestTest::trackerBaseUrl()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, base);
    QCOMPARE(tracker::baseUrl(QUrl(endpoint)).toString(), base);
}

// "get" and "post" go through makeRequest() with a token; any other kind is sent as a bare
// QNetworkRequest, so the name has to be added by send() or below it.
void TrackerRequestTest::programNamesItself_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("kind");
    QTest::newRow("tracker GET") << "/actions/exam-status"
                                 << "get";
    QTest::newRow("tracker POST") << "/actions/focus-sessions"
                                  << "post";
    // The update checker, the installer download and the problem list send without a token.
    QTest::newRow("plain GET") << "/veltrana/version.json"
                               << "plain";
}

// Whichever way a request of the program is built, the server sees the product and its version.
void TrackerRequestTest::programNamesItself()
{
    QFETCH(QString, path);
    QFETCH(QString, kind);
    // Emptied for each row because /actions/exam-status was already asked for by an earlier test,
    // and exactly one request is expected below.
    server->recorded = QJsonArray();
    QUrl url = server->baseUrl();
    url.setPath(path);
    network::Reply *reply = nullptr;
    if (kind == QLatin1String("get"))
        reply = network::send(tracker::makeRequest(url, QStringLiteral("t")), network::policy::trackerJson);
    else if (kind == QLatin1String("post"))
        reply =
            network::send(tracker::makeRequest(url, QStringLiteral("t")), network::policy::trackerJson, "{}");
    else
        reply = network::send(QNetworkRequest(url), network::policy::updateDescription);
    QSignalSpy finished(reply, &network::Reply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    reply->deleteLater();
    const auto requests = testsupport::recordedRequests(*server, path);
    QCOMPARE(requests.size(), 1);
    // The version macro has to be a string literal, since it is joined to its neighbours as
    // adjacent literals at compile time.
    QCOMPARE(requests.first().value(QStringLiteral("userAgent")).toString(),
             QStringLiteral("Veltrana/" VELTRANA_VERSION " (Linux)"));
    QCOMPARE(network::userAgent(), QByteArray("Veltrana/" VELTRANA_VERSION " (Linux)"));
}

// Two different failures with their own messages: a file that cannot be read, and one that can be
// read but holds no certificate. QFAIL returns from the test, so a call that does not throw is
// reported at once.
void TrackerRequestTest::trustFileErrors()
{
    try {
        installTrustedCaCertificates({QStringLiteral("/nonexistent/ca.pem")});
        QFAIL("no exception");
    } catch (const std::runtime_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("Cannot read trusted CA certificate: /nonexistent/ca.pem"));
    }
    QTemporaryFile empty;
    // Opening is what creates the file; until then a QTemporaryFile has an empty name and there
    // would be no path to pass on.
    QVERIFY(empty.open());
    try {
        installTrustedCaCertificates({empty.fileName()});
        QFAIL("no exception");
    } catch (const std::runtime_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("No certificate found in trusted CA file: ") + empty.fileName());
    }
}

// Runs on a QCoreApplication, which provides the event loop the replies and timers need without a
// display.
QTEST_GUILESS_MAIN(TrackerRequestTest)
#include "tst_trackerrequest.moc"
