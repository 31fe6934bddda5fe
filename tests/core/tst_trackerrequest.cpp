#include "core/TlsTrust.h"
#include "core/TrackerRequest.h"
#include "DemoServer.h"
#include "TestSupport.h"

#include <QNetworkAccessManager>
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
    void requestShape();
    void mayCarryCredentials_data();
    void mayCarryCredentials();
    void replyObject_data();
    void replyObject();
    void bearerReachesLoopbackServer();
    void insecureRemoteIsRefusedWithoutNetwork();
    void trustFileErrors();

private:
    std::unique_ptr<DemoServer> server;
};

void TrackerRequestTest::initTestCase()
{
    installTrustedCaCertificates({testsupport::caCertificatePath()});
    server = testsupport::startDemoServer();
}

void TrackerRequestTest::requestShape()
{
    const QNetworkRequest request =
        tracker::makeRequest(QUrl(QStringLiteral("https://t.example.org/x")), QStringLiteral("tok en"));
    QCOMPARE(request.rawHeader("Authorization"), QByteArray("Bearer tok en"));
    QCOMPARE(request.transferTimeout(), 8000);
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
