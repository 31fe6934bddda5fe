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
    void programNamesItself_data();
    void programNamesItself();

private:
    std::unique_ptr<DemoServer> server;
};

void TrackerRequestTest::initTestCase()
{
    installTrustedCaCertificates({testsupport::caCertificatePath()});
    server = testsupport::startDemoServer();
}

// Each row's loopback servers may get a port an earlier row's closed server had: a connection the
// shared manager kept for that port would be reused and fail.
void TrackerRequestTest::init()
{
    network::manager().clearConnectionCache();
}

void TrackerRequestTest::requestShape()
{
    const QNetworkRequest request =
        tracker::makeRequest(QUrl(QStringLiteral("https://t.example.org/x")), QStringLiteral("tok en"));
    QCOMPARE(request.rawHeader("Authorization"), QByteArray("Bearer tok en"));
    QCOMPARE(request.transferTimeout(), 8000);
}

// Every request of the program shares this manager, so it carries no settings of its own: what a
// request needs is set on the request, and no request's settings leak into another's.
void TrackerRequestTest::oneManagerLeftAsQtMakesIt()
{
    QNetworkAccessManager &manager = network::manager();
    QCOMPARE(manager.redirectPolicy(), QNetworkRequest::NoLessSafeRedirectPolicy);
    QCOMPARE(manager.transferTimeout(), 0);
    QVERIFY(!manager.cache());
    QVERIFY(!manager.isStrictTransportSecurityEnabled());
    QCOMPARE(manager.proxy().type(), QNetworkProxy::DefaultProxy);
    QVERIFY(!manager.autoDeleteReplies());
}

void TrackerRequestTest::mayCarryCredentials_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://t.example.org/a" << true;
    QTest::newRow("HTTPS caps") << "HTTPS://t.example.org/a" << true;
    QTest::newRow("http remote") << "http://t.example.org/a" << false;
    QTest::newRow("http localhost") << "http://localhost:8080/a" << true;
    QTest::newRow("http 127.0.0.1") << "http://127.0.0.1/a" << true;
    QTest::newRow("http 127.5.6.7") << "http://127.5.6.7/a" << true;
    QTest::newRow("http ::1") << "http://[::1]:9/a" << true;
    QTest::newRow("http lookalike") << "http://localhost.evil.test/a" << false;
    QTest::newRow("http 128.0.0.1") << "http://128.0.0.1/a" << false;
    QTest::newRow("ftp") << "ftp://t.example.org/a" << false;
}

void TrackerRequestTest::mayCarryCredentials()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(tracker::mayCarryCredentials(QUrl(url)), allowed);
}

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
    QNetworkAccessManager manager;
    QUrl url = server->baseUrl();
    url.setPath(QStringLiteral("/actions/exam-status"));
    QNetworkReply *reply = tracker::get(manager, tracker::makeRequest(url, QStringLiteral("secret-1")));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    const QJsonObject answer = tracker::replyObject(reply->readAll());
    QCOMPARE(answer.value(QStringLiteral("active")).toBool(true), false);
    const auto requests = testsupport::recordedRequests(*server, QStringLiteral("/actions/exam-status"));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().value(QStringLiteral("authorization")).toString(),
             QStringLiteral("Bearer secret-1"));
    reply->deleteLater();
}

void TrackerRequestTest::insecureRemoteIsRefusedWithoutNetwork()
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = tracker::post(
        manager,
        tracker::makeRequest(QUrl(QStringLiteral("http://tracker.example.org/actions/focus-sessions")),
                             QStringLiteral("secret")),
        "{}");
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(!reply->isFinished());
    QVERIFY(finished.wait(2000));
    QVERIFY(reply->error() != QNetworkReply::NoError);
    QCOMPARE(reply->errorString(),
             QStringLiteral("Refusing to send credentials over an insecure connection"));
    reply->deleteLater();
}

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
    auto answerJson = [](QSslSocket *socket, const QByteArray &) {
        RawHttpsServer::respond(socket, "200 OK", "Content-Type: application/json\r\n",
                                R"({"active":false})");
    };
    RawHttpsServer other(answerJson);
    QUrl location;
    RawHttpsServer first([&](QSslSocket *socket, const QByteArray &request) {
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
    QNetworkReply *reply = post ? tracker::post(network::manager(), request, R"({"report":1})")
                                : tracker::get(network::manager(), request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(tracker::deadlineMs + 5000));
    QVERIFY(other.requests.isEmpty());
    if (followed) {
        QVERIFY2(reply->error() == QNetworkReply::NoError, qPrintable(reply->errorString()));
        QVERIFY(first.requests.last().contains(" /moved "));
        QVERIFY(first.requests.last().contains("Authorization: Bearer secret-r"));
    } else {
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        QCOMPARE(tracker::errorText(reply), tracker::redirectReason(location));
        QCOMPARE(tracker::errorText(reply).contains(QLatin1String("secret")), false);
        for (const QByteArray &seen : std::as_const(first.requests))
            QVERIFY(!seen.contains(" /moved "));
    }
    delete reply;
}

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
    QNetworkReply *reply =
        post ? tracker::post(network::manager(), request, "{}") : tracker::get(network::manager(), request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(tracker::deadlineMs + 5000));
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    QCOMPARE(tracker::errorText(reply), QStringLiteral("No complete answer within 8000 ms"));
    QVERIFY(testsupport::waitFor([&] { return slow.open == 0; }, 5000));
    QCOMPARE(slow.accepted, 1);
    delete reply;
}

void TrackerRequestTest::programNamesItself_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("kind");
    QTest::newRow("tracker GET") << "/actions/exam-status"
                                 << "get";
    QTest::newRow("tracker POST") << "/actions/focus-sessions"
                                  << "post";
    // The update checker, the installer download and the problem list ask the manager directly.
    QTest::newRow("plain GET") << "/veltrana/version.json"
                               << "plain";
}

// Whichever way a request of the program is built, the server sees the product and its version.
void TrackerRequestTest::programNamesItself()
{
    QFETCH(QString, path);
    QFETCH(QString, kind);
    server->recorded = QJsonArray();
    QUrl url = server->baseUrl();
    url.setPath(path);
    QNetworkReply *reply = nullptr;
    if (kind == QLatin1String("get"))
        reply = tracker::get(network::manager(), tracker::makeRequest(url, QStringLiteral("t")));
    else if (kind == QLatin1String("post"))
        reply = tracker::post(network::manager(), tracker::makeRequest(url, QStringLiteral("t")), "{}");
    else
        reply = network::manager().get(QNetworkRequest(url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    reply->deleteLater();
    const auto requests = testsupport::recordedRequests(*server, path);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().value(QStringLiteral("userAgent")).toString(),
             QStringLiteral("Veltrana/" VELTRANA_VERSION " (Linux)"));
    QCOMPARE(network::userAgent(), QByteArray("Veltrana/" VELTRANA_VERSION " (Linux)"));
}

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
    QVERIFY(empty.open());
    try {
        installTrustedCaCertificates({empty.fileName()});
        QFAIL("no exception");
    } catch (const std::runtime_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("No certificate found in trusted CA file: ") + empty.fileName());
    }
}

QTEST_GUILESS_MAIN(TrackerRequestTest)
#include "tst_trackerrequest.moc"
