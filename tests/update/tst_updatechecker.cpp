#include "core/TlsTrust.h"
#include "DemoServer.h"
#include "TestSupport.h"
#include "update/UpdateChecker.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

const QString abortTimerName = QStringLiteral("updateCheckAbortTimer");

// What one check produced: which signal, and its arguments.
struct CheckResult
{
    int available = 0;
    int upToDate = 0;
    int failed = 0;
    QString version;
    QUrl url;
    QString sha256;
    QString notes;
    QString reason;
    int total() const { return available + upToDate + failed; }
};

class UpdateCheckerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void plainHttpFailsAtOnceWithoutRequest_data();
    void plainHttpFailsAtOnceWithoutRequest();
    void capitalSchemeIsAccepted();
    void outcome_data();
    void outcome();
    void availableCarriesDescription();
    void abortTimerBelongsToTheReply();
    void silentServerEndsOnTransferTimeout();
    void tricklingServerIsCutOffByAbortTimer();
    void checksAreNotSerialised();
    void checkerDeletedDuringCheck();

private:
    QUrl url(const QString &path) const;
    CheckResult run(UpdateChecker &checker);
    std::unique_ptr<DemoServer> server;
};

QUrl UpdateCheckerTest::url(const QString &path) const
{
    QUrl u = server->baseUrl();
    u.setPath(path);
    return u;
}

CheckResult UpdateCheckerTest::run(UpdateChecker &checker)
{
    CheckResult result;
    QObject context;
    connect(&checker, &UpdateChecker::updateAvailable, &context,
            [&](const QString &v, const QUrl &u, const QString &s, const QString &n) {
                ++result.available;
                result.version = v;
                result.url = u;
                result.sha256 = s;
                result.notes = n;
            });
    connect(&checker, &UpdateChecker::upToDate, &context, [&] { ++result.upToDate; });
    connect(&checker, &UpdateChecker::checkFailed, &context, [&](const QString &r) {
        ++result.failed;
        result.reason = r;
    });
    checker.check();
    return result;
}

void UpdateCheckerTest::initTestCase()
{
    installTrustedCaCertificates({testsupport::caCertificatePath()});
    server = testsupport::startDemoServer();
}

void UpdateCheckerTest::init()
{
    server->recorded = QJsonArray();
    server->state = QJsonObject();
}

void UpdateCheckerTest::plainHttpFailsAtOnceWithoutRequest_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("http") << QStringLiteral("http://localhost:%1/veltrana/version.json").arg(server->port());
    QTest::newRow("ftp") << QStringLiteral("ftp://localhost:%1/veltrana/version.json").arg(server->port());
    QTest::newRow("empty") << QString();
    QTest::newRow("relative") << QStringLiteral("/veltrana/version.json");
}

void UpdateCheckerTest::plainHttpFailsAtOnceWithoutRequest()
{
    QFETCH(QString, address);
    UpdateChecker checker(QStringLiteral("2.5.3"), QUrl(address), nullptr);
    QSignalSpy failed(&checker, &UpdateChecker::checkFailed);
    checker.check();
    // Emitted inside check itself, before any event is processed.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Update check URL is not a valid HTTPS URL"));
    QTest::qWait(100);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(server->recorded.size(), 0);
}

void UpdateCheckerTest::capitalSchemeIsAccepted()
{
    QUrl address = url(QStringLiteral("/veltrana/version.json"));
    address.setScheme(QStringLiteral("HTTPS"));
    server->state.insert(QStringLiteral("updateVersion"), QStringLiteral("2.5.3"));
    UpdateChecker checker(QStringLiteral("2.5.3"), address, nullptr);
    const CheckResult result = run(checker);
    QCOMPARE(result.upToDate, 1);
    QCOMPARE(result.total(), 1);
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/veltrana/version.json")).size(), 1);
}

void UpdateCheckerTest::outcome_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("expected"); // available | upToDate | failed
    QTest::addColumn<QString>("reason");

    QTest::newRow("newer") << "ok"
                           << "2.6.0"
                           << "available"
                           << "";
    QTest::newRow("numerically newer") << "ok"
                                       << "2.5.10"
                                       << "available"
                                       << "";
    QTest::newRow("same") << "ok"
                          << "2.5.3"
                          << "upToDate"
                          << "";
    QTest::newRow("same with trailing zero") << "ok"
                                             << "2.5.3.0"
                                             << "upToDate"
                                             << "";
    QTest::newRow("beta suffix") << "ok"
                                 << "2.5.3-beta"
                                 << "upToDate"
                                 << "";
    QTest::newRow("leading v") << "ok"
                               << "v2.6.0"
                               << "upToDate"
                               << "";
    QTest::newRow("older") << "ok"
                           << "2.4.9"
                           << "upToDate"
                           << "";
    QTest::newRow("html page") << "html"
                               << ""
                               << "failed"
                               << "Malformed update info: illegal value";
    QTest::newRow("json array") << "array"
                                << ""
                                << "failed"
                                << "Malformed update info: no error occurred";
    QTest::newRow("missing version") << "noVersion"
                                     << ""
                                     << "failed"
                                     << "Update info missing 'version' field";
    QTest::newRow("oversized body") << "huge"
                                    << ""
                                    << "failed"
                                    << "Update info is larger than 1048576 bytes";
}

void UpdateCheckerTest::outcome()
{
    QFETCH(QString, scenario);
    QFETCH(QString, version);
    QFETCH(QString, expected);
    QFETCH(QString, reason);
    server->state.insert(QStringLiteral("updateScenario"), scenario);
    if (!version.isEmpty())
        server->state.insert(QStringLiteral("updateVersion"), version);

    UpdateChecker checker(QStringLiteral("2.5.3"), url(QStringLiteral("/veltrana/version.json")), nullptr);
    const CheckResult result = run(checker);
    // Synchronous: the one outcome is there when check returns, and no second one follows.
    QCOMPARE(result.total(), 1);
    QTest::qWait(50);
    QCOMPARE(result.total(), 1);
    if (expected == QLatin1String("available")) {
        QCOMPARE(result.available, 1);
        QCOMPARE(result.version, version);
    } else if (expected == QLatin1String("upToDate")) {
        QCOMPARE(result.upToDate, 1);
    } else {
        QCOMPARE(result.failed, 1);
        QCOMPARE(result.reason, reason);
    }
}

void UpdateCheckerTest::availableCarriesDescription()
{
    server->state.insert(QStringLiteral("updateNotes"), QStringLiteral("Line one\nLine %1 two"));
    UpdateChecker checker(QStringLiteral("2.5.3"), url(QStringLiteral("/veltrana/version.json")), nullptr);
    const CheckResult result = run(checker);
    QCOMPARE(result.available, 1);
    QCOMPARE(result.version, QStringLiteral("2.6.0"));
    QCOMPARE(result.url, url(QStringLiteral("/veltrana/installer")));
    QCOMPARE(result.notes, QStringLiteral("Line one\nLine %1 two"));

    // The digest is the installer's real one, passed on unchanged.
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(result.url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(
        result.sha256,
        QString::fromLatin1(QCryptographicHash::hash(reply->readAll(), QCryptographicHash::Sha256).toHex()));
    reply->deleteLater();

    server->state.insert(QStringLiteral("updateDigest"), QStringLiteral("upper"));
    const CheckResult upper = run(checker);
    QCOMPARE(upper.sha256, result.sha256.toUpper());
}

void UpdateCheckerTest::abortTimerBelongsToTheReply()
{
    server->state.insert(QStringLiteral("updateScenario"), QStringLiteral("silent"));
    UpdateChecker checker(QStringLiteral("2.5.3"), url(QStringLiteral("/veltrana/version.json")), nullptr);

    QPointer<QNetworkReply> seenReply;
    QPointer<QTimer> seenTimer;
    int timerInterval = 0;
    bool timerSingleShot = false;
    bool timerActive = false;
    int transferTimeout = -1;
    // Runs inside check's own event loop while the request is outstanding.
    QTimer::singleShot(200, &checker, [&] {
        seenReply = checker.findChild<QNetworkReply *>();
        if (!seenReply)
            return;
        transferTimeout = seenReply->request().transferTimeout();
        seenTimer = seenReply->findChild<QTimer *>(abortTimerName, Qt::FindDirectChildrenOnly);
        if (!seenTimer)
            return;
        timerInterval = seenTimer->interval();
        timerSingleShot = seenTimer->isSingleShot();
        timerActive = seenTimer->isActive();
        // Fire it now instead of waiting eight seconds: its timeout must abort the reply.
        seenTimer->start(0);
    });
    const CheckResult result = run(checker);

    QVERIFY(seenReply);
    QCOMPARE(transferTimeout, 5000);
    QVERIFY(seenTimer);
    QCOMPARE(timerInterval, 8000);
    QVERIFY(timerSingleShot);
    QVERIFY(timerActive);
    QCOMPARE(result.failed, 1);
    QCOMPARE(result.total(), 1);
    QCOMPARE(result.reason, QStringLiteral("Operation canceled"));
    // The reply is scheduled for deletion and takes its timer with it.
    QTRY_VERIFY(!seenReply);
    QVERIFY(!seenTimer);
}

void UpdateCheckerTest::silentServerEndsOnTransferTimeout()
{
    server->state.insert(QStringLiteral("updateScenario"), QStringLiteral("silent"));
    UpdateChecker checker(QStringLiteral("2.5.3"), url(QStringLiteral("/veltrana/version.json")), nullptr);
    bool abortTimerFired = false;
    QTimer::singleShot(200, &checker, [&] {
        if (auto *reply = checker.findChild<QNetworkReply *>()) {
            if (auto *timer = reply->findChild<QTimer *>(abortTimerName, Qt::FindDirectChildrenOnly))
                connect(timer, &QTimer::timeout, [&] { abortTimerFired = true; });
        }
    });
    QElapsedTimer elapsed;
    elapsed.start();
    const CheckResult result = run(checker);
    qInfo("silent server: checkFailed after %lld ms: %s", elapsed.elapsed(), qPrintable(result.reason));
    QCOMPARE(result.failed, 1);
    QCOMPARE(result.total(), 1);
    QVERIFY(!result.reason.isEmpty());
    // Nothing moved at all, so the transfer timeout ended it before the abort timer could.
    QVERIFY(!abortTimerFired);
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/veltrana/version.json")).size(), 1);
}

void UpdateCheckerTest::tricklingServerIsCutOffByAbortTimer()
{
    server->state.insert(QStringLiteral("updateScenario"), QStringLiteral("trickle"));
    server->state.insert(QStringLiteral("trickleIntervalMs"), 1000);
    UpdateChecker checker(QStringLiteral("2.5.3"), url(QStringLiteral("/veltrana/version.json")), nullptr);
    bool abortTimerFired = false;
    qint64 receivedBytes = 0;
    QTimer::singleShot(200, &checker, [&] {
        if (auto *reply = checker.findChild<QNetworkReply *>()) {
            connect(reply, &QNetworkReply::downloadProgress,
                    [&](qint64 received, qint64) { receivedBytes = received; });
            if (auto *timer = reply->findChild<QTimer *>(abortTimerName, Qt::FindDirectChildrenOnly))
                connect(timer, &QTimer::timeout, [&] { abortTimerFired = true; });
        }
    });
    QElapsedTimer elapsed;
    elapsed.start();
    const CheckResult result = run(checker);
    qInfo("trickling server: checkFailed after %lld ms, %lld bytes received: %s", elapsed.elapsed(),
          receivedBytes, qPrintable(result.reason));
    // Bytes kept moving, so the transfer timeout never fired; the abort timer ended it.
    QVERIFY(receivedBytes > 0);
    QVERIFY(abortTimerFired);
    QCOMPARE(result.failed, 1);
    QCOMPARE(result.total(), 1);
    QCOMPARE(result.reason, QStringLiteral("Operation canceled"));
}

void UpdateCheckerTest::checksAreNotSerialised()
{
    // A second check started while the first waits sends its own request and gets its own signal.
    server->state.insert(QStringLiteral("updateScenario"), QStringLiteral("silent"));
    UpdateChecker checker(QStringLiteral("2.5.3"), url(QStringLiteral("/veltrana/version.json")), nullptr);
    CheckResult inner;
    QTimer::singleShot(200, &checker, [&] {
        server->state.insert(QStringLiteral("updateScenario"), QStringLiteral("ok"));
        inner = run(checker);
        // Let the outer one end quickly too.
        if (auto *reply = checker.findChild<QNetworkReply *>())
            reply->abort();
    });
    const CheckResult outer = run(checker);
    QCOMPARE(inner.available, 1);
    QCOMPARE(inner.total(), 1);
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/veltrana/version.json")).size(), 2);
    // The outer run also sees the inner signal (same checker); its own outcome is the failure.
    QCOMPARE(outer.failed, 1);
    QCOMPARE(outer.reason, QStringLiteral("Operation canceled"));
}

void UpdateCheckerTest::checkerDeletedDuringCheck()
{
    server->state.insert(QStringLiteral("updateScenario"), QStringLiteral("silent"));
    QPointer<UpdateChecker> checker =
        new UpdateChecker(QStringLiteral("2.5.3"), url(QStringLiteral("/veltrana/version.json")), nullptr);
    QSignalSpy failed(checker.data(), &UpdateChecker::checkFailed);
    QTimer::singleShot(200, [&] { delete checker.data(); });
    checker->check();
    QVERIFY(!checker);
    QCOMPARE(failed.count(), 0);
}

QTEST_GUILESS_MAIN(UpdateCheckerTest)
#include "tst_updatechecker.moc"
