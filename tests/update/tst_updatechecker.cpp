/*
 * Runs UpdateChecker against a demo server whose state switches make it answer well, badly, slowly
 * or not at all. A typical test sets the switches, builds a checker for version 2.5.3 and hands it
 * to run(), which starts a check and records the signals in a CheckResult. Tests about timeouts,
 * overlap and deletion look up the pending replies through network::repliesOf() and act on them
 * while the request waits. The server reads its switches per request, so they have to be set
 * before check() is called; init() clears them between tests.
 */
#include "core/NetworkRequest.h"
#include "core/TlsTrust.h"
#include "DemoServer.h"
#include "TestSupport.h"
#include "update/SignatureKey.h"
#include "update/UpdateChecker.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

// The timer is looked up by object name, taken from the constant the network code declares, so a
// renamed timer is still found.
const QString abortTimerName = QLatin1String(network::deadlineTimerName);

// What one check produced: which signal, and its arguments.
struct CheckResult
{
    // Counters and not flags, so that a signal sent twice shows as 2.
    int available = 0;
    int upToDate = 0;
    int failed = 0;
    QString version;
    QUrl url;
    QString sha256;
    QString notes;
    QString reason;
    // Zero while the check is pending and one after a proper outcome; anything higher means that a
    // check reported more than once.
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
    void overlappingChecksReportInFinishingOrder();
    void checkerDeletedDuringCheck();
    void shutDownDropsWaitingChecks();
    void signedDescription_data();
    void signedDescription();
    void keyThatDidNotLoadRefusesAll();

private:
    QUrl url(const QString &path) const;
    // Starts one check and waits for its outcome; `returnedEmpty` tells whether check returned
    // before any signal.
    CheckResult run(UpdateChecker &checker, bool *returnedEmpty = nullptr);
    std::unique_ptr<DemoServer> server;
};

QUrl UpdateCheckerTest::url(const QString &path) const
{
    QUrl u = server->baseUrl();
    u.setPath(path);
    return u;
}

// The lambdas write to a local result by reference. They are tied to a local context object, so
// the connections end when the function returns and none can touch a dead variable. That also lets
// a test call it twice on one checker without mixing the results.
CheckResult UpdateCheckerTest::run(UpdateChecker &checker, bool *returnedEmpty)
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
    // Connected first, started second: an unusable address is reported inside check() itself and
    // would otherwise be missed.
    checker.check();
    // Read before any event is processed, so a total of zero here proves that the outcome did not
    // come from within the call.
    if (returnedEmpty)
        *returnedEmpty = result.total() == 0;
    // Twenty seconds is well above the eight-second limit on a single request. If nothing arrives,
    // the result keeps a total of zero and the caller's comparisons fail.
    testsupport::waitFor([&] { return result.total() > 0; }, 20000);
    return result;
}

void UpdateCheckerTest::initTestCase()
{
    installTrustedCaCertificates({testsupport::caCertificatePath()});
    server = testsupport::startDemoServer();
}

// The server is shared by all tests, so its record of requests and its switches are emptied before
// each one.
void UpdateCheckerTest::init()
{
    server->recorded = QJsonArray();
    server->state = QJsonObject();
}

// The port is known only once the server runs, which initTestCase() has seen to by the time the
// rows are built.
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
    // Gives a second signal or a stray request a moment to show up before both counts are checked.
    QTest::qWait(100);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(server->recorded.size(), 0);
}

void UpdateCheckerTest::capitalSchemeIsAccepted()
{
    QUrl address = url(QStringLiteral("/veltrana/version.json"));
    address.setScheme(QStringLiteral("HTTPS"));
    // The server offers the running version, so an accepted address ends in "up to date" and not
    // in a URL failure.
    server->state.insert(QStringLiteral("updateVersion"), QStringLiteral("2.5.3"));
    UpdateChecker checker(QStringLiteral("2.5.3"), address, nullptr);
    const CheckResult result = run(checker);
    QCOMPARE(result.upToDate, 1);
    QCOMPARE(result.total(), 1);
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/veltrana/version.json")).size(), 1);
}

// Each row is judged against the running version 2.5.3. Version and reason are left empty where
// the expected outcome does not use them.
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
    // As text "2.5.10" sorts before "2.5.3"; it is newer only when the third parts are compared as
    // numbers, 10 against 3.
    QTest::newRow("numerically newer") << "ok"
                                       << "2.5.10"
                                       << "available"
                                       << "";
    QTest::newRow("same") << "ok"
                          << "2.5.3"
                          << "upToDate"
                          << "";
    // An extra zero part must not make an equal version look newer.
    QTest::newRow("same with trailing zero") << "ok"
                                             << "2.5.3.0"
                                             << "upToDate"
                                             << "";
    // The suffix does not raise the version above the plain 2.5.3.
    QTest::newRow("beta suffix") << "ok"
                                 << "2.5.3-beta"
                                 << "upToDate"
                                 << "";
    // 2.6.0 would be newer, but with a letter in front the version is not taken as such, and
    // nothing is offered.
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
    // An array is valid JSON, so the parser has no error to name; the check fails because the top
    // level is not an object.
    QTest::newRow("json array") << "array"
                                << ""
                                << "failed"
                                << "Malformed update info: no error occurred";
    QTest::newRow("missing version") << "noVersion"
                                     << ""
                                     << "failed"
                                     << "Update info missing 'version' field";
    // The limit is 1024 * 1024 bytes. The body is refused for its size, before anything is said
    // about its content.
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
    // An empty version leaves the server's default in place, which is 2.6.0, instead of publishing
    // an empty text.
    if (!version.isEmpty())
        server->state.insert(QStringLiteral("updateVersion"), version);

    UpdateChecker checker(QStringLiteral("2.5.3"), url(QStringLiteral("/veltrana/version.json")), nullptr);
    bool returnedEmpty = false;
    const CheckResult result = run(checker, &returnedEmpty);
    // Asynchronous: check returns before the outcome, which then comes once and only once.
    QVERIFY(returnedEmpty);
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
    // The line break and the "%1" must come through untouched; the latter would be lost if the
    // notes were used as a format string along the way.
    server->state.insert(QStringLiteral("updateNotes"), QStringLiteral("Line one\nLine %1 two"));
    UpdateChecker checker(QStringLiteral("2.5.3"), url(QStringLiteral("/veltrana/version.json")), nullptr);
    const CheckResult result = run(checker);
    QCOMPARE(result.available, 1);
    QCOMPARE(result.version, QStringLiteral("2.6.0"));
    QCOMPARE(result.url, url(QStringLiteral("/veltrana/installer")));
    QCOMPARE(result.notes, QStringLiteral("Line one\nLine %1 two"));

    // The digest is the installer's real one, passed on unchanged.
    QNetworkAccessManager manager;
    // Downloads from the address the signal carried, which tests that address as well as the
    // digest.
    QNetworkReply *reply = manager.get(QNetworkRequest(result.url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(
        result.sha256,
        QString::fromLatin1(QCryptographicHash::hash(reply->readAll(), QCryptographicHash::Sha256).toHex()));
    reply->deleteLater();

    // With the digest published in capitals the checker must hand on capitals: it does not
    // normalise the text, and the comparison that ignores case belongs to InstallerDownload.
    server->state.insert(QStringLiteral("updateDigest"), QStringLiteral("upper"));
    const CheckResult upper = run(checker);
    QCOMPARE(upper.sha256, result.sha256.toUpper());
}

void UpdateCheckerTest::abortTimerBelongsToTheReply()
{
    server->state.insert(QStringLiteral("updateScenario"), QStringLiteral("silent"));
    UpdateChecker checker(QStringLiteral("2.5.3"), url(QStringLiteral("/veltrana/version.json")), nullptr);

    // These pointers turn null when their objects are destroyed, which is how the end of the test
    // sees that reply and timer are gone.
    QPointer<QNetworkReply> seenReply;
    QPointer<QTimer> seenTimer;
    // The values are collected in the callback and checked after run(), because a failing check
    // macro returns only from the function it stands in, here the lambda.
    int timerInterval = 0;
    bool timerSingleShot = false;
    bool timerActive = false;
    int transferTimeout = -1;
    bool sawReply = false;
    bool sawTimer = false;
    // Runs while the request is outstanding.
    QTimer::singleShot(200, &checker, [&] {
        seenReply = network::repliesOf(&checker).value(0);
        if (!seenReply)
            return;
        sawReply = true;
        transferTimeout = seenReply->request().transferTimeout();
        // Only direct children count: the timer has to belong to the reply itself, so that it is
        // destroyed together with it.
        seenTimer = seenReply->findChild<QTimer *>(abortTimerName, Qt::FindDirectChildrenOnly);
        if (!seenTimer)
            return;
        sawTimer = true;
        timerInterval = seenTimer->interval();
        timerSingleShot = seenTimer->isSingleShot();
        timerActive = seenTimer->isActive();
        // Fire it now instead of waiting eight seconds: its timeout must abort the reply.
        seenTimer->start(0);
    });
    // The callback above is merely scheduled; it runs inside this call, whose waiting processes
    // events.
    const CheckResult result = run(checker);

    QVERIFY(sawReply);
    // The two limits differ in kind. The transfer timeout of 5 s ends a request on which nothing
    // moves, while the 8 s timer caps the whole request however much arrives.
    QCOMPARE(transferTimeout, 5000);
    QVERIFY(sawTimer);
    QCOMPARE(timerInterval, 8000);
    QVERIFY(timerSingleShot);
    QVERIFY(timerActive);
    QCOMPARE(result.failed, 1);
    QCOMPARE(result.total(), 1);
    // Qt's own text for an aborted reply, passed on as the reason.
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
    // By 200 ms the request is out and its reply can be found, yet both limits are still far off,
    // so the connection is made in time to see the timer fire.
    QTimer::singleShot(200, &checker, [&] {
        if (auto *reply = network::repliesOf(&checker).value(0)) {
            if (auto *timer = reply->findChild<QTimer *>(abortTimerName, Qt::FindDirectChildrenOnly))
                connect(timer, &QTimer::timeout, [&] { abortTimerFired = true; });
        }
    });
    QElapsedTimer elapsed;
    elapsed.start();
    const CheckResult result = run(checker);
    // The duration is only logged; which limit ended the request is decided by the flag checked
    // below.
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
    // One second between pieces stays under the 5 s transfer timeout, which starts over whenever
    // data moves. The 8 s timer does not start over, so it is the one that fires.
    server->state.insert(QStringLiteral("trickleIntervalMs"), 1000);
    UpdateChecker checker(QStringLiteral("2.5.3"), url(QStringLiteral("/veltrana/version.json")), nullptr);
    bool abortTimerFired = false;
    qint64 receivedBytes = 0;
    QTimer::singleShot(200, &checker, [&] {
        if (auto *reply = network::repliesOf(&checker).value(0)) {
            // Progress is recorded to show that data really arrived; without it this case would
            // look like the silent one.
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
    QSignalSpy available(&checker, &UpdateChecker::updateAvailable);
    QSignalSpy failed(&checker, &UpdateChecker::checkFailed);
    checker.check();
    // Waits until the server has the first request. Switching the scenario earlier could let that
    // request be answered normally too.
    QVERIFY(testsupport::waitFor(
        [&] {
            return testsupport::recordedRequests(*server, QStringLiteral("/veltrana/version.json")).size() ==
                   1;
        },
        10000));
    // Only one check is running, so the first reply in the list is the one to keep hold of.
    QPointer<QNetworkReply> first = network::repliesOf(&checker).value(0);
    QVERIFY(first);
    server->state.insert(QStringLiteral("updateScenario"), QStringLiteral("ok"));
    checker.check();
    QVERIFY(available.wait(10000));
    QCOMPARE(available.size(), 1);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/veltrana/version.json")).size(), 2);
    // The first is still waiting; ended now, it reports its own failure.
    QVERIFY(first);
    // Aborting ends the first check at once, without waiting for its transfer timeout.
    first->abort();
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Operation canceled"));
    QTest::qWait(100);
    // One signal for each of the two checks, and no further one after the pause.
    QCOMPARE(available.size() + failed.size(), 2);
}

void UpdateCheckerTest::overlappingChecksReportInFinishingOrder()
{
    // The first request answers after a pause; the second, sent during that pause, never does. The
    // first outcome comes as soon as its answer is in, not after the second request gives up.
    server->state.insert(QStringLiteral("updateDelayMs"), 1500);
    UpdateChecker checker(QStringLiteral("2.5.3"), url(QStringLiteral("/veltrana/version.json")), nullptr);
    QStringList order;
    connect(&checker, &UpdateChecker::updateAvailable, this,
            [&] { order.append(QStringLiteral("available")); });
    connect(&checker, &UpdateChecker::checkFailed, this,
            [&](const QString &reason) { order.append(QStringLiteral("failed: ") + reason); });
    // At 300 ms the first request is still held by its delay of 1500 ms. The switch therefore
    // affects only the second, which gives up about five seconds after it was sent, long after the
    // first has been answered.
    QTimer::singleShot(300, &checker, [&] {
        server->state.insert(QStringLiteral("updateScenario"), QStringLiteral("silent"));
        checker.check();
    });
    checker.check();
    // Twenty seconds leaves ample room for the second check to run into its timeout.
    QVERIFY(testsupport::waitFor([&] { return order.size() == 2; }, 20000));
    QCOMPARE(order.first(), QStringLiteral("available"));
    QVERIFY2(order.last().startsWith(QLatin1String("failed: ")), qPrintable(order.last()));
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/veltrana/version.json")).size(), 2);
}

void UpdateCheckerTest::checkerDeletedDuringCheck()
{
    server->state.insert(QStringLiteral("updateScenario"), QStringLiteral("silent"));
    QPointer<UpdateChecker> checker =
        new UpdateChecker(QStringLiteral("2.5.3"), url(QStringLiteral("/veltrana/version.json")), nullptr);
    QSignalSpy failed(checker.data(), &UpdateChecker::checkFailed);
    // Filled just before the checker is deleted, so that the fate of its pending reply can be seen
    // afterwards.
    QPointer<QNetworkReply> reply;
    // No context object is given, since the callback itself deletes the object that would
    // otherwise serve as one.
    QTimer::singleShot(200, [&] {
        reply = network::repliesOf(checker.data()).value(0);
        delete checker.data();
    });
    checker->check();
    QVERIFY(testsupport::waitFor([&] { return !checker; }, 10000));
    // The waiting reply went with it and nothing was reported.
    QVERIFY(!reply);
    // The spy keeps its count after the checker is gone, so a failure sent during destruction
    // would be seen here.
    QCOMPARE(failed.count(), 0);
}

void UpdateCheckerTest::shutDownDropsWaitingChecks()
{
    server->state.insert(QStringLiteral("updateScenario"), QStringLiteral("silent"));
    UpdateChecker checker(QStringLiteral("2.5.3"), url(QStringLiteral("/veltrana/version.json")), nullptr);
    QSignalSpy available(&checker, &UpdateChecker::updateAvailable);
    QSignalSpy upToDate(&checker, &UpdateChecker::upToDate);
    QSignalSpy failed(&checker, &UpdateChecker::checkFailed);
    checker.check();
    checker.check();
    // Both requests must have reached the server before the shutdown, so that there are two
    // waiting replies to drop.
    QVERIFY(testsupport::waitFor(
        [&] {
            return testsupport::recordedRequests(*server, QStringLiteral("/veltrana/version.json")).size() ==
                   2;
        },
        10000));
    checker.shutDown();
    // Past the transfer timeout of the waiting replies: none of them reports, and a later check
    // sends nothing.
    checker.check();
    // The limit is taken from the network policy and not written out, so the wait stays long
    // enough if the policy changes. At 5000 ms it comes to six seconds.
    QTest::qWait(network::policy::updateDescription.transferTimeoutMs + 1000);
    QCOMPARE(available.size() + upToDate.size() + failed.size(), 0);
    // Still two: the check started after the shutdown was not sent.
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/veltrana/version.json")).size(), 2);
    // Dropped replies must also be released, not merely kept quiet.
    QTRY_VERIFY(network::repliesOf(&checker).isEmpty());
}

// With a key, each row expects one request for the signature, whether it is good, bad or
// unobtainable. The first switch changes the signature or the body it covers, the second disturbs
// only the transfer of the signature.
void UpdateCheckerTest::signedDescription_data()
{
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QString>("signature"); // the demo server's updateSignature switch
    QTest::addColumn<QString>("fault");     // on the signature's path
    QTest::addColumn<QString>("reason");    // empty: the update is offered; "*" at the end: prefix
    QTest::addColumn<int>("signatureRequests");

    QTest::newRow("good signature") << true << "ok"
                                    << ""
                                    << "" << 1;
    QTest::newRow("tampered body") << true << "tampered"
                                   << ""
                                   << "Update signature does not match the update info" << 1;
    QTest::newRow("signed by another key") << true << "wrongKey"
                                           << ""
                                           << "Update signature does not match the update info" << 1;
    QTest::newRow("missing signature") << true << "missing"
                                       << ""
                                       << "Update signature could not be fetched: *" << 1;
    // Unlike the next row, this one gets past base64 decoding and fails only when the signature is
    // verified, which is why the two reasons differ.
    QTest::newRow("garbage signature") << true << "garbage"
                                       << ""
                                       << "Update signature does not match the update info" << 1;
    QTest::newRow("signature not base64") << true << "notBase64"
                                          << ""
                                          << "Update signature is not valid base64" << 1;
    // The signature has its own limit of 4096 bytes, far below the one for the description.
    QTest::newRow("oversized signature")
        << true << "ok"
        << "huge"
        << "Update signature could not be fetched: larger than 4096 bytes" << 1;
    // An unanswered signature request must end in a failure; the update is not offered without it.
    QTest::newRow("signature never answered") << true << "ok"
                                              << "stall"
                                              << "Update signature could not be fetched: *" << 1;
    QTest::newRow("signature server error") << true << "ok"
                                            << "500"
                                            << "Update signature could not be fetched: *" << 1;
    // Without a key nothing changes: no signature is asked for, and a bad one does not matter.
    QTest::newRow("no key, no signature") << false << "missing"
                                          << ""
                                          << "" << 0;
    // The tampered body is still valid JSON with a newer version, so without a key it is offered.
    QTest::newRow("no key, tampered body") << false << "tampered"
                                           << ""
                                           << "" << 0;
}

void UpdateCheckerTest::signedDescription()
{
    QFETCH(bool, withKey);
    QFETCH(QString, signature);
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QFETCH(int, signatureRequests);
    const QString signaturePath = QStringLiteral("/veltrana/version.json.sig");
    server->state.insert(QStringLiteral("updateSignature"), signature);
    // The key names the signature's path, "fault:/veltrana/version.json.sig", so the description
    // itself is still served normally.
    if (!fault.isEmpty())
        server->state.insert(QStringLiteral("fault:") + signaturePath, fault);

    UpdateChecker checker(QStringLiteral("2.5.3"), url(QStringLiteral("/veltrana/version.json")), nullptr);
    if (withKey) {
        std::shared_ptr<const UpdateSignatureKey> key =
            loadUpdateSigningKey(testsupport::certsDir() + QStringLiteral("/update-signing.pem"));
        // Checked here because a key that failed to load also refuses every update and would make
        // the failure rows pass for the wrong reason.
        QVERIFY(key->isLoaded());
        // Without this call the checker has no key at all and asks for no signature.
        checker.setSigningKey(std::move(key));
    }
    const CheckResult result = run(checker);
    QTest::qWait(50);
    QCOMPARE(result.total(), 1);
    if (reason.isEmpty()) {
        QCOMPARE(result.available, 1);
        QCOMPARE(result.version, QStringLiteral("2.6.0"));
    } else {
        QCOMPARE(result.failed, 1);
        // The star stands for text that comes from the network layer. "Update signature could not
        // be fetched: *" has 40 characters, so the result must begin with the first 39 and be
        // longer than 40, which means that some detail follows the prefix.
        if (reason.endsWith(QLatin1Char('*')))
            QVERIFY2(result.reason.startsWith(reason.chopped(1)) && result.reason.size() > reason.size(),
                     qPrintable(result.reason));
        else
            QCOMPARE(result.reason, reason);
    }
    // Counted on the server, so a row without a key also proves that nothing was fetched and then
    // ignored.
    QCOMPARE(testsupport::recordedRequests(*server, signaturePath).size(), signatureRequests);
}

void UpdateCheckerTest::keyThatDidNotLoadRefusesAll()
{
    UpdateChecker checker(QStringLiteral("2.5.3"), url(QStringLiteral("/veltrana/version.json")), nullptr);
    // A default-built key holds nothing, as after a failed load. It must not be treated like
    // having no key, which would let unsigned updates through: every check fails as if the
    // signature were wrong.
    checker.setSigningKey(std::make_shared<UpdateSignatureKey>());
    const CheckResult result = run(checker);
    QCOMPARE(result.failed, 1);
    QCOMPARE(result.reason, QStringLiteral("Update signature does not match the update info"));
}

QTEST_GUILESS_MAIN(UpdateCheckerTest)
#include "tst_updatechecker.moc"
