// Request attestation through the real web engine against the demo tracker: which requests carry
// the configuration and request hashes, with which values, and what a server that insists on them
// lets through.
#include "browser/RequestAttestation.h"
#include "core/ConfigLoader.h"
#include "core/TlsTrust.h"
#include "DemoServer.h"
#include "PageScript.h"
#include "session/MainWindow.h"
#include "session/SessionEnd.h"
#include "SessionFixture.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QtTest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// Lower-case hex, 64 characters; the comparisons with the headers depend on that spelling.
QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A script result without a text form, such as undefined, comes back as an empty string.
QString pageText(QWebEnginePage *page, const QString &script)
{
    return testsupport::evaluateJavaScript(page, script, 10000).toString();
}

const QStringList attestedPaths = {
    QStringLiteral("/integrity"),           QStringLiteral("/integrity/script.js"),
    QStringLiteral("/integrity/pixel.png"), QStringLiteral("/integrity/fetch"),
    QStringLiteral("/integrity/xhr"),
};
const QString foreignPath = QStringLiteral("/integrity/foreign.png");

} // namespace

class RequestAttestationTest : public testsupport::SessionFixture
{
    Q_OBJECT
private slots:
    void headersFor_data();
    void headersFor();
    void engineRequestsCarryHeaders();
    void serverRefusesWithoutExpectedValue_data();
    void serverRefusesWithoutExpectedValue();
    void absentKeysChangeNothing();

private:
    // Writes the configuration to a file and loads it the way the program does.
    AppConfig loadFrom(const QJsonObject &object, QByteArray *bytes = nullptr) const;
    // Tells by the page's title whether the expected page came up; false means it did not do so in
    // time. A refusal has a title of its own, so it can be waited for in the same way.
    bool loadIntegrityPage(MainWindow &window, const QString &title);
    // Every request the page makes by itself has reached the server.
    bool allIntegrityRequestsSeen() const;
};

AppConfig RequestAttestationTest::loadFrom(const QJsonObject &object, QByteArray *bytes) const
{
    // `bytes` receives exactly what is written to the file. The configuration hash covers those
    // bytes, so a test has to hash them and not a second serialisation, which could differ in
    // white space.
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    if (bytes)
        *bytes = text;
    return loadConfig(testsupport::writeFile(QStringLiteral("attestation.json"), text));
}

bool RequestAttestationTest::loadIntegrityPage(MainWindow &window, const QString &title)
{
    QWebEngineView *view = testsupport::sessionView(window);
    view->load(QUrl(server->baseUrl().toString() + QStringLiteral("/integrity")));
    // Waiting for the title leaves time for the page's script to change it and also works for the
    // server's refusal page.
    return testsupport::waitFor([&] { return view->title() == title; }, 20000);
}

bool RequestAttestationTest::allIntegrityRequestsSeen() const
{
    // Includes the foreign image, so a true result covers the page's requests to both hosts.
    const QStringList paths = attestedPaths + QStringList{foreignPath};
    return std::all_of(paths.begin(), paths.end(), [this](const QString &path) {
        return !testsupport::recordedRequests(*server, path).isEmpty();
    });
}

// Headers go to https addresses on an allowed host or one of its subdomains, and only when there
// is a configuration hash. The other rows each break one of these conditions.
void RequestAttestationTest::headersFor_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("configHash");
    QTest::addColumn<bool>("attested");

    const QString hash = sha256Hex("{}");
    QTest::newRow("allowed host") << "https://localhost:8443/a?b=c" << hash << true;
    QTest::newRow("subdomain") << "https://app.localhost/x" << hash << true;
    QTest::newRow("scheme in capitals") << "HTTPS://localhost/x" << hash << true;
    QTest::newRow("fragment") << "https://localhost/a?b=c#part" << hash << true;
    QTest::newRow("plain http") << "http://localhost/x" << hash << false;
    QTest::newRow("websocket") << "wss://localhost/x" << hash << false;
    QTest::newRow("foreign host") << "https://evil.test/x" << hash << false;
    // The allowed name has to match at the end of the host, on a dot boundary; a mere prefix
    // comparison would let this host through.
    QTest::newRow("allowed name as prefix") << "https://localhost.evil.test/x" << hash << false;
    // The address reaches the same machine, but hosts are compared by name.
    QTest::newRow("loopback address") << "https://127.0.0.1/x" << hash << false;
    QTest::newRow("no configuration hash") << "https://localhost/x" << QString() << false;
}

void RequestAttestationTest::headersFor()
{
    QFETCH(QString, url);
    QFETCH(QString, configHash);
    QFETCH(bool, attested);
    const QUrl address(url);
    const auto headers = attestation::headersFor(address, {QStringLiteral("localhost")}, configHash);
    // Not attested means no headers at all, not headers with empty values.
    if (!attested) {
        QVERIFY(headers.isEmpty());
        return;
    }
    // The order is part of the check: configuration hash first, request hash second.
    QCOMPARE(headers.size(), 2);
    QCOMPARE(headers.at(0).first, QByteArray("X-Veltrana-Config-Hash"));
    QCOMPARE(headers.at(0).second, configHash.toLatin1());
    QCOMPARE(headers.at(1).first, QByteArray("X-Veltrana-Request-Hash"));
    const QByteArray withoutFragment = url.section(QLatin1Char('#'), 0, 0).toLatin1();
    const QByteArray canonical = QUrl(QString::fromLatin1(withoutFragment)).toEncoded();
    QCOMPARE(headers.at(1).second, sha256Hex(canonical + configHash.toLatin1()).toLatin1());
}

void RequestAttestationTest::engineRequestsCarryHeaders()
{
    QJsonObject object = testsupport::baseConfig(*server);
    object.insert(QStringLiteral("sendIntegrityHeaders"), true);
    object.insert(QStringLiteral("enableWatermark"), false);
    object.insert(QStringLiteral("resourceHosts"), QJsonArray{QStringLiteral("127.0.0.1")});
    QByteArray bytes;
    MainWindow window(loadFrom(object, &bytes), QStringLiteral("cand"));
    // `bytes` is filled while the window's first argument is evaluated, so the hash cannot be
    // taken any earlier.
    const QString expected = sha256Hex(bytes);
    QVERIFY(loadIntegrityPage(window, QStringLiteral("Integrity")));

    auto seen = [&](const QString &path) {
        return !testsupport::recordedRequests(*server, path).isEmpty();
    };
    // The title says nothing about the requests the page makes by itself, so each path is waited
    // for before the records are read.
    QVERIFY(testsupport::waitFor(
        [&] { return std::all_of(attestedPaths.begin(), attestedPaths.end(), seen) && seen(foreignPath); },
        20000));
    // A popup shares the session's profile, and with it the attestation.
    pageText(testsupport::sessionView(window)->page(),
             QStringLiteral("window.open('/integrity/popup?from=page'); 'opened'"));
    QVERIFY(testsupport::waitFor([&] { return seen(QStringLiteral("/integrity/popup")); }, 20000));

    for (const QString &path : attestedPaths + QStringList{QStringLiteral("/integrity/popup")}) {
        const QList<QJsonObject> requests = testsupport::recordedRequests(*server, path);
        QVERIFY2(!requests.isEmpty(), qPrintable(path));
        // Goes through every record of a path, not just the first, so that a repeated fetch
        // without the right hashes would fail as well.
        for (const QJsonObject &request : requests) {
            QCOMPARE(request.value(QStringLiteral("configHash")).toString(), expected);
            // The server's own verdict after working out the hash for the URL it received.
            QVERIFY2(request.value(QStringLiteral("requestHashValid")).toBool(), qPrintable(path));
        }
    }
    // Each request hash names its own URL.
    QVERIFY(
        testsupport::recordedRequests(*server, QStringLiteral("/integrity")).first().value("requestHash") !=
        testsupport::recordedRequests(*server, QStringLiteral("/integrity/xhr"))
            .first()
            .value("requestHash"));
    // 127.0.0.1 is only a resource host: the image went there, without the headers.
    const QList<QJsonObject> foreign = testsupport::recordedRequests(*server, foreignPath);
    // Shows that the image was really requested; without a record the missing hashes below would
    // prove nothing.
    QCOMPARE(foreign.size(), 1);
    QVERIFY(foreign.first().value(QStringLiteral("host")).toString().startsWith(QLatin1String("127.0.0.1:")));
    // Looks for the key itself, since an empty value would already mean that a header had been
    // sent.
    QVERIFY(!foreign.first().contains(QStringLiteral("configHash")));
    QVERIFY(!foreign.first().contains(QStringLiteral("requestHash")));

    // What the page shows is what the server received and checked.
    QWebEnginePage *page = testsupport::sessionView(window)->page();
    QCOMPARE(pageText(page, QStringLiteral("document.getElementById('config').textContent")),
             QStringLiteral("Config hash: ") + expected);
    QVERIFY(pageText(page, QStringLiteral("document.getElementById('request').textContent"))
                .endsWith(QLatin1String("(valid)")));

    // The popup shares the window's profile and goes first.
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    // Picks out the popups: they are web views at the top level, while the session's own view sits
    // inside its window and is not in this list.
    for (QWidget *widget : windows) {
        if (qobject_cast<QWebEngineView *>(widget))
            widget->close();
    }
    // Carries out deletions that close() has only scheduled, so the popups are gone before
    // `window` leaves its scope.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The server lets the page through when the headers are sent and name the configuration it
// expects. Each of the other rows breaks one of these two conditions and must end at the refusal
// page.
void RequestAttestationTest::serverRefusesWithoutExpectedValue_data()
{
    QTest::addColumn<bool>("send");
    QTest::addColumn<bool>("expectThisFile");
    QTest::addColumn<QString>("title");
    QTest::newRow("headers sent, this configuration expected") << true << true << "Integrity";
    QTest::newRow("headers not sent") << false << true << "Refused";
    QTest::newRow("another configuration expected") << true << false << "Refused";
}

void RequestAttestationTest::serverRefusesWithoutExpectedValue()
{
    QFETCH(bool, send);
    QFETCH(bool, expectThisFile);
    QFETCH(QString, title);
    QJsonObject object = testsupport::baseConfig(*server);
    object.insert(QStringLiteral("sendIntegrityHeaders"), send);
    object.insert(QStringLiteral("enableWatermark"), false);
    QByteArray bytes;
    // Loaded in a statement of its own, so that `bytes` is ready for the server's expected value
    // and that value is in place before the window exists.
    const AppConfig config = loadFrom(object, &bytes);
    // One extra newline is enough for another hash: the expectation is bound to the file's bytes,
    // not to what the JSON means.
    server->state.insert(QStringLiteral("requireIntegrity"),
                         expectThisFile ? sha256Hex(bytes) : sha256Hex(bytes + "\n"));
    MainWindow window(config, QStringLiteral("cand"));
    // A failure prints the title that did come up, which tells a refusal from a page that never
    // loaded.
    QVERIFY2(loadIntegrityPage(window, title), qPrintable(testsupport::sessionView(window)->title()));
    if (title == QLatin1String("Refused"))
        QCOMPARE(
            pageText(testsupport::sessionView(window)->page(), QStringLiteral("document.body.textContent")),
            QStringLiteral("Integrity check failed"));
}

void RequestAttestationTest::absentKeysChangeNothing()
{
    // The same session with the new keys left out and with their defaults written out: the same
    // events in the log and the same requests, none of them attested.
    QJsonObject plain = testsupport::baseConfig(*server);
    plain.insert(QStringLiteral("enableWatermark"), false);
    plain.insert(QStringLiteral("enablePomodoro"), false);
    plain.insert(QStringLiteral("resourceHosts"), QJsonArray{QStringLiteral("127.0.0.1")});
    // A copy taken before the new keys go in, so the two objects differ in these three keys and
    // nothing else.
    QJsonObject explicitDefaults = plain;
    explicitDefaults.insert(QStringLiteral("sendIntegrityHeaders"), false);
    explicitDefaults.insert(QStringLiteral("updateSigningKey"), QString());
    explicitDefaults.insert(QStringLiteral("excludeFromCapture"), false);

    QList<QStringList> logs;
    QList<QStringList> requests;
    for (const QJsonObject &object : {plain, explicitDefaults}) {
        // Called by hand for each round, on top of the call Qt Test makes before the test. The
        // comparisons below need a log and a request record that hold one round each.
        init();
        {
            // The inner block destroys the window before the log is read, so whatever it logs on
            // closing is part of the comparison.
            MainWindow window(loadFrom(object), QStringLiteral("cand"));
            QVERIFY(testsupport::startSession(window));
            QVERIFY(loadIntegrityPage(window, QStringLiteral("Integrity")));
            QVERIFY(testsupport::waitFor([&] { return allIntegrityRequestsSeen(); }, 20000));
            // In place before the session is asked to end, because a modal question would
            // otherwise wait there for an answer.
            testsupport::ModalAnswerer answerer;
            window.sessionEnd().requestEndSession();
        }
        logs.append(testsupport::logTypes());
        QStringList seen;
        for (const QJsonValue &value : std::as_const(server->recorded)) {
            const QJsonObject request = value.toObject();
            // Only this window's page: a favicon fetch of the window before may still come in.
            if (!request.value(QStringLiteral("path")).toString().startsWith(QLatin1String("/integrity")))
                continue;
            QVERIFY(!request.contains(QStringLiteral("configHash")));
            QVERIFY(!request.contains(QStringLiteral("requestHash")));
            // The whole record goes in as text, so a difference in any recorded field shows up,
            // not just one in the path.
            seen.append(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
        }
        // Parallel fetches may arrive in a different order each time; sorting leaves their content
        // as the one thing compared.
        seen.sort();
        requests.append(seen);
    }
    // Makes sure that the first log has content, as two empty logs would also be equal. value(0)
    // gives an empty string instead of aborting when there is no entry.
    QCOMPARE(logs.at(0).value(0), QStringLiteral("capture_protection_disabled"));
    QCOMPARE(logs.at(1), logs.at(0));
    // The five paths on the page's own host and the foreign image, six in all, each requested
    // once.
    QCOMPARE(requests.at(0).size(), attestedPaths.size() + 1);
    QCOMPARE(requests.at(1), requests.at(0));
}

VELTRANA_WEBENGINE_TEST_MAIN(RequestAttestationTest)

#include "tst_requestattestation.moc"
