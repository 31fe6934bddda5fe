// The program's own requests trust the configured CA from their first request on, while the
// system roots are not read before the program asks for its network manager.
#include "core/NetworkAccess.h"
#include "core/TlsTrust.h"
#include "DemoServer.h"
#include "TestSupport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QtTest>

// The slots run in the order declared, and that order matters: the first needs a process in which
// nobody has asked for the network manager yet, while the second asks for it at once.
class NetworkTrustTest : public QObject
{
    Q_OBJECT
private slots:
    void trustArrivesWithTheFirstRequest();
    void trustAfterTheFirstRequestAppliesAtOnce();
};

namespace {

bool trusted(const QSslCertificate &certificate)
{
    return QSslConfiguration::defaultConfiguration().caCertificates().contains(certificate);
}

// Waits up to 20 seconds for the reply. On a timeout errorText keeps its old value.
QNetworkReply::NetworkError fetch(const QUrl &url, QString *errorText)
{
    QNetworkReply *reply = network::manager().get(QNetworkRequest(url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(20000))
        return QNetworkReply::TimeoutError;
    *errorText = reply->errorString();
    const QNetworkReply::NetworkError error = reply->error();
    reply->deleteLater();
    return error;
}

} // namespace

void NetworkTrustTest::trustArrivesWithTheFirstRequest()
{
    const std::unique_ptr<DemoServer> server = testsupport::startDemoServer();
    QVERIFY(server);
    const QList<QSslCertificate> ca = readTrustedCaCertificates({testsupport::caCertificatePath()});
    QCOMPARE(ca.size(), 1);

    network::trustBeforeFirstRequest(ca);
    QVERIFY2(!trusted(ca.first()), "the CA was added before the manager was asked for");

    QString errorText;
    // The very first request has to succeed already. Trust that arrived just after it would fail
    // here.
    QCOMPARE(fetch(server->baseUrl().resolved(QUrl(QStringLiteral("/veltrana/version.json"))), &errorText),
             QNetworkReply::NoError);
    QVERIFY(trusted(ca.first()));
}

void NetworkTrustTest::trustAfterTheFirstRequestAppliesAtOnce()
{
    // Makes sure the manager exists, even when this slot is run alone.
    network::manager();
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString certs = directory.filePath(QStringLiteral("other"));
    // A second CA, made here so that nothing else trusts it yet.
    QCOMPARE(
        QProcess::execute(QStringLiteral(VELTRANA_SOURCE_DIR "/tools/demo-tracker/make-certs.sh"), {certs}),
        0);
    const QList<QSslCertificate> other = readTrustedCaCertificates({certs + QStringLiteral("/ca.pem")});
    // Without this check the last one could pass for a CA that had been trusted all along.
    QVERIFY(!trusted(other.first()));
    // With the manager already in use there is no later moment to wait for, so the CA must be in
    // the default configuration when this call returns.
    network::trustBeforeFirstRequest(other);
    QVERIFY(trusted(other.first()));
}

QTEST_GUILESS_MAIN(NetworkTrustTest)
#include "tst_networktrust.moc"
